/*
 * Supplies the application context, the home folder and a configuration folder below it, a device
 * identifier, autostart registration, the install folder and the memory use of the process. The
 * context and the two cached folders are globals guarded by g_adapterMutex: init sets the context
 * and drops the caches, and the getters fill them again on first use. The functions outside the
 * class leave that state alone and work from their arguments and from what the system reports.
 */
#include "client/PlatformAdapter.h"

#include "platform/device/LinuxDevice.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <QStringList>

#include <ctime>
#include <mutex>

namespace Nembrik {

namespace {

std::mutex g_adapterMutex;
std::string g_context = "Nembrik/SDK";
std::string g_homeFolder;
std::string g_configFolder;
bool g_initialised = false;

// The caller must hold g_adapterMutex. A std::mutex cannot be locked twice by one thread, which is
// why getConfigFolder calls this and not getHomeFolder. An empty result is not kept, so the next
// call looks again.
std::string homeFolderLocked()
{
    if (g_homeFolder.empty()) {
        const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
        if (!homes.isEmpty())
            g_homeFolder = homes.first().toStdString();
        if (g_homeFolder.empty())
            LOG(ERROR) << "Home directory not defined";
    }
    return g_homeFolder;
}

/// The second "/"-separated part of the context; the whole context when it has no "/".
std::string applicationName(const std::string &context)
{
    const std::string::size_type slash = context.find('/');
    if (slash == std::string::npos)
        return context;
    const std::string::size_type end = context.find('/', slash + 1);
    return context.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
}

std::string programFileName()
{
    const std::string path = LinuxDevice::programPath();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

/// The program that autostart runs: the running program's file in the install folder.
std::string autostartProgram(const std::string &context)
{
    return getInstallDir(context) + "/" + programFileName();
}

} // namespace

void PlatformAdapter::init(const std::string &context, bool force)
{
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    if (g_initialised) {
        if (!force) {
            LOG(WARNING) << "PlatformAdapter::init(): already initialized.";
            return;
        }
        LOG(DEBUG) << "PlatformAdapter::init(): forcing to a new initialization.";
    }
    g_context = context;
    g_homeFolder.clear();
    // The cached folder has the context in its path, so keeping it would still lead to the
    // previous context.
    g_configFolder.clear();
    g_initialised = true;
}

void PlatformAdapter::reset()
{
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    g_context = "Nembrik/SDK";
    g_homeFolder.clear();
    g_configFolder.clear();
    g_initialised = false;
}

std::string PlatformAdapter::getAppContext()
{
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    return g_context;
}

std::string PlatformAdapter::getHomeFolder()
{
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    return homeFolderLocked();
}

std::string PlatformAdapter::getConfigFolder()
{
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    if (g_configFolder.empty()) {
        g_configFolder = homeFolderLocked() + "/.config/" + g_context;
        StringUtils::replaceAll(g_configFolder, "\\", "/");
    }
    return g_configFolder;
}

std::string getDeviceIdentifier()
{
    std::string text = readMachineGuid(false);
    // The fallback text contains the current second, so later calls can give other identifiers;
    // whoever needs a lasting one must keep the first.
    if (text.empty())
        text = std::to_string(static_cast<long long>(std::time(nullptr))) + ":"
               + LinuxDevice::userName();
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text),
                                                       QCryptographicHash::Md5);
    // An MD5 digest has 16 bytes, which are 24 characters in Base64, so the identifier is 28
    // characters long.
    return "kez-" + digest.toBase64().toStdString();
}

std::string getLocalComputerName()
{
    return LinuxDevice::hostName();
}

std::string readMachineGuid(bool)
{
    return LinuxDevice::machineId();
}

std::string getMachineId()
{
    return LinuxDevice::userName() + "+" + readMachineGuid(false);
}

bool isAutostartRegistered(const std::string &context)
{
    return XdgAutostart::isRegistered(applicationName(context), autostartProgram(context));
}

bool registerAutostart(const std::string &context, bool enable)
{
    return XdgAutostart::setRegistered(applicationName(context), autostartProgram(context), enable);
}

std::string getInstallDir(const std::string &context)
{
    // Context "Nembrik/SDK" gives the key "Software\Nembrik\SDK_inst".
    std::string key = "Software/" + context + "_inst";
    StringUtils::replaceAll(key, "/", "\\");
    std::string installDir;
    if (RegistryStore::forHive(RegistryHive::LocalMachine).getValue(key, "installDir", installDir)
        && !installDir.empty())
        return installDir;
    // With no installDir stored, the folder of the running program is used: "/opt/x/app" gives
    // "/opt/x", "/app" gives "/", and a bare name gives ".".
    const std::string program = LinuxDevice::programPath();
    const std::string::size_type slash = program.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : program.substr(0, slash);
}

int getProcessMemoryUsageMb()
{
    // Whole megabytes, rounded down: 2047 KB gives 1.
    return static_cast<int>(LinuxDevice::processMemoryKb() / 1024);
}

} // namespace Nembrik
