// A second program with its own ClientConfig and request manager over a shared registry tree,
// for tests of two processes sharing one stored session.
// Usage: session_client <registry root> <context> <requests> <pause ms>
// Opens the configuration, prints "ready", waits for a line on standard input, then makes the
// given number of quota requests with the pause between them and prints "done <successes>".
// Exit code 0 when every request succeeded, 1 otherwise, 2 on bad arguments or no configuration.

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "platform/registry/RegistryStore.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    Nembrik::RegistryStore::setRootPath(argv[1]);
    ClientConfig *config = ClientConfig::getInstance(argv[2], "sapi");
    if (!config)
        return 2;
    const int requests = std::atoi(argv[3]);
    const int pauseMs = std::atoi(argv[4]);

    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);

    int successes = 0;
    {
        Nembrik::DVMediaRequestManager manager(*config);
        for (int i = 0; i < requests; ++i) {
            uint64_t used = 0, groupUsed = 0;
            int64_t quota = 0;
            bool unlimited = false;
            if (manager.getQuotaInfo(used, groupUsed, quota, unlimited)
                == Nembrik::DVRequestStatus::Success)
                ++successes;
            QThread::msleep(static_cast<unsigned long>(pauseMs));
        }
    }
    std::cout << "done " << successes << std::endl;
    delete config;
    return successes == requests ? 0 : 1;
}
