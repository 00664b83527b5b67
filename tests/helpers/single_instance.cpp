// One program instance with the single-instance handler, for tests of two instances.
// Usage: single_instance <key> <lock folder> <mode> [<marker file>]
//   hold <marker>: the instance that gets the lock writes "ready" to the marker once it listens,
//     appends "new" to it for every new-instance message, exits 0 on close and 5 on cancel;
//     one that does not get it sends the new-instance message: exit 3 sent, 4 not sent.
//   close / cancel: send that request; exit 0 sent, 1 not sent, 6 when this one got the lock.

#include "modules/singleAppHandler/SingleAppHandler.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>
#include <string>

namespace {
void append(const QString &path, const char *line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(QByteArray(line) + '\n');
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *logFile = std::getenv("RELAY_CLIENT_LOG");
    configureLogging(logFile ? logFile : "/dev/null");
    if (argc < 4)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QString lockFolder = QString::fromLocal8Bit(argv[2]);
    const std::string mode = argv[3];
    SingleAppHandler handler(key, lockFolder);

    if (mode == "hold" && argc == 5) {
        if (handler.isRunning())
            return handler.sendNewAppInstance() ? 3 : 4;
        const QString marker = QString::fromLocal8Bit(argv[4]);
        QObject::connect(&handler, &SingleAppHandler::newAppInstanceReceived, [&] { append(marker, "new"); });
        QObject::connect(&handler, &SingleAppHandler::closeRunningAppReceived, [&] { app.exit(0); });
        QObject::connect(&handler, &SingleAppHandler::cancelRefreshReceived, [&] { app.exit(5); });
        append(marker, "ready");
        return app.exec();
    }
    if (mode == "close" || mode == "cancel") {
        if (!handler.isRunning())
            return 6;
        return (mode == "close" ? handler.sendCloseRunningApp() : handler.sendCancelRefresh()) ? 0 : 1;
    }
    return 2;
}
