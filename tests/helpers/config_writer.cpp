// A second program holding its own ClientConfig over the same registry tree, for tests of two
// processes saving one configuration.
// Usage: config_writer <registry root> <context> <name>=<value>...
//   names: sessionId, validationKey, refreshToken, lastFsSyncTime, syncUrl
// Reads the configuration, sets the values, saves. Exit code 0 on success, 1 when the
// configuration could not be opened or saved, 2 on bad arguments.

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "platform/registry/RegistryStore.h"

#include <QCoreApplication>

#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    Nembrik::RegistryStore::setRootPath(argv[1]);
    ClientConfig *config = ClientConfig::getInstance(argv[2], "sapi");
    if (!config)
        return 1;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string::size_type equals = argument.find('=');
        if (equals == std::string::npos)
            return 2;
        const std::string name = argument.substr(0, equals);
        const std::string value = argument.substr(equals + 1);
        if (name == "sessionId")
            config->setSessionId(value);
        else if (name == "validationKey")
            config->setValidationKey(value);
        else if (name == "refreshToken")
            config->setOAuth2RefreshToken(value);
        else if (name == "lastFsSyncTime")
            config->setLastFsSyncTime(std::strtoll(value.c_str(), nullptr, 10));
        else if (name == "syncUrl")
            config->setSyncUrl(value);
        else
            return 2;
    }
    const bool saved = config->save();
    delete config;
    return saved ? 0 : 1;
}
