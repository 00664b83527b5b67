/*
 * Works out the folder of the hive files and hands out one store object per hive. The root is
 * looked up anew on each rootPath call: the override, guarded by a mutex, comes first, then the
 * environment, then a folder below the configuration home.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/registry/SqliteRegistryStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace Nembrik {

namespace {

std::mutex g_rootMutex;
std::string g_rootOverride;

std::string configHome()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts; an empty or relative value falls through to the home folder.
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home;
    if (const char *env = std::getenv("HOME"); env && env[0])
        home = env;
    else if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home + "/.config";
}

} // namespace

RegistryStore &RegistryStore::forHive(RegistryHive hive)
{
    // Built once, on first use, from the hive alone and without a path, so a later setRootPath
    // also reaches references already handed out.
    static SqliteRegistryStore currentUser(RegistryHive::CurrentUser);
    static SqliteRegistryStore localMachine(RegistryHive::LocalMachine);
    return hive == RegistryHive::LocalMachine ? static_cast<RegistryStore &>(localMachine)
                                              : static_cast<RegistryStore &>(currentUser);
}

void RegistryStore::setRootPath(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_rootOverride = path;
}

std::string RegistryStore::rootPath()
{
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (!g_rootOverride.empty())
            return g_rootOverride;
    }
    if (const char *env = std::getenv("NEMBRIK_REGISTRY_ROOT"); env && env[0])
        return env;
    return configHome() + "/nembrik-registry";
}

const char *RegistryStore::hiveName(RegistryHive hive)
{
    return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

} // namespace Nembrik
