#pragma once

// Application context of the SDK with its folders, and the identity of this machine and user.

#include <string>

namespace Nembrik {

/// Process-wide application context ("Org/App", default "Nembrik/SDK") and the folders derived
/// from it. init runs once on the main thread before other threads start; the getters may be
/// called from any thread.
class PlatformAdapter
{
public:
    /// Sets the context and clears the folder caches. Once initialised, a call without force logs
    /// a Warning and changes nothing; with force it logs a Debug line and replaces the context.
    static void init(const std::string &context, bool force = false);
    static std::string getAppContext();
    /// First standard home location (UTF-8); "" with an Error line when there is none.
    static std::string getHomeFolder();
    /// Home + "/.config/" + context, every "\" turned into "/". Not created here.
    static std::string getConfigFolder();
    /// Back to the state at process start: default context, not initialised (tests).
    static void reset();
};

/// "kez-" + Base64(MD5(machine id)): 28 characters, the same for every user of the machine. A
/// machine without an id hashes the current time in seconds + ":" + user name instead.
std::string getDeviceIdentifier();
/// The host name; "" when unreadable.
std::string getLocalComputerName();
/// The machine id text (32 hex digits); "" when the machine has none. The view flag of the
/// Windows registry has no meaning here.
std::string readMachineGuid(bool use64BitView = false);
/// User name + "+" + machine id: key material for secrets kept in memory; never shown or stored.
std::string getMachineId();

/// True when the login autostart entry of the context's application starts the program of
/// getInstallDir (an XDG autostart desktop file named after the application).
bool isAutostartRegistered(const std::string &context);
/// Writes (enable) or removes the autostart entry. False when the entry could not be made so.
bool registerAutostart(const std::string &context, bool enable);
/// The recorded installation folder (HKEY_LOCAL_MACHINE\Software\<context>_inst, "installDir"),
/// else the folder of the running program.
std::string getInstallDir(const std::string &context);
/// Private memory (anonymous resident plus swapped) of this process in MiB, truncated.
int getProcessMemoryUsageMb();

} // namespace Nembrik
