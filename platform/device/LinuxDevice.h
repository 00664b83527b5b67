#pragma once

#include <string>
#include <vector>

namespace Nembrik {

/// Identity and resource figures of this Linux machine, user and process.
class LinuxDevice
{
public:
    /// The machine id (32 hex digits) from the first machine-id file that holds one; "" when none.
    static std::string machineId();
    /// Files tried by machineId(); an empty list restores /etc/machine-id and
    /// /var/lib/dbus/machine-id.
    static void setMachineIdFiles(const std::vector<std::string> &files);

    /// Login name of the effective user, else $USER, else the decimal uid; never empty.
    static std::string userName();
    /// The host name; "" when it cannot be read.
    static std::string hostName();
    /// Anonymous resident memory plus swap of this process in KiB (/proc/self/status); 0 when unknown.
    static long long processMemoryKb();
    /// Absolute path of the running program; "" when unknown.
    static std::string programPath();
};

/// Start at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<name>.desktop.
class XdgAutostart
{
public:
    static std::string desktopFilePath(const std::string &appName);
    /// The Exec value that starts program (quoted and escaped as desktop entries require);
    /// "" for a path that no Exec line can hold (relative, or with control characters).
    static std::string execValue(const std::string &programPath);
    /// True when the entry exists and its Exec is exactly execValue(programPath).
    static bool isRegistered(const std::string &appName, const std::string &programPath);
    /// Writes the entry atomically (enable) or removes it; true when the entry is as asked.
    static bool setRegistered(const std::string &appName, const std::string &programPath,
                              bool enable);
};

} // namespace Nembrik
