// Writes values into one registry key, for tests that need a second writing process.
// Usage: registry_writer <registry root> <key path> <value-name prefix> <count>
// Exit code 0 when every write reported success, 1 when one failed, 2 on bad arguments.

#include "platform/registry/RegistryStore.h"

#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    Nembrik::RegistryStore::setRootPath(argv[1]);
    const std::string key = argv[2];
    const std::string prefix = argv[3];
    const int count = std::atoi(argv[4]);
    Nembrik::RegistryStore &store = Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::CurrentUser);
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        if (!store.setValue(key, name, "value of " + name))
            result = 1;
    }
    return result;
}
