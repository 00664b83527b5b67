// Client side of the local channels, for tests that need a second process.
// Usage:
//   relay_client seq <server> <count> <reconnect every>   numbered messages through the channel
//   relay_client stream <server> <stop file>               numbered messages until the stop file
//                                                          exists, then one more with "last":true
//   relay_client send <server> <message>...                each message through the channel
//   relay_client raw <server> <bytes>                      the bytes as they are ("\0" = NUL), then close
//   relay_client query <server> <message>                  one frame, then prints the reply
// In messages and bytes "\0" stands for a NUL byte. Exit code 0 on success, 1 on failure,
// 2 on bad arguments.

#include "external/actionlink/ToolsActionNotificationsClient.h"
#include "platform/localsocket/LocalSocket.h"
#include "syncproc/QNotificationChannel.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

std::string unescape(const std::string &text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
            result += '\0';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::string numbered(int n, bool last = false)
{
    // Sizes vary so that frames straddle the 2048-byte chunks and the reader's reads.
    const std::string pad(static_cast<std::size_t>((n * 769) % 6000), 'p');
    return "{\"x-body\":{\"last\":" + std::string(last ? "true" : "false") + ",\"n\":" + std::to_string(n)
        + ",\"pad\":\"" + pad + "\"},\"x-category\":\"SEQ\"}";
}

// Runs work on a second thread that sends through the channel, as the sync process does.
int runWithChannel(QCoreApplication &app, const std::string &server,
                   const std::function<void(Nembrik::QNotificationChannel &)> &work)
{
    Nembrik::QNotificationChannel channel(server);
    QThread *sender = QThread::create([&] {
        work(channel);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    sender->start();
    app.exec();
    sender->wait();
    delete sender;
    return 0;
}

void reconnect(Nembrik::QNotificationChannel &channel)
{
    QMetaObject::invokeMethod(&channel, [&channel] { channel.closePipeChannel(); }, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *logFile = std::getenv("RELAY_CLIENT_LOG");
    configureLogging(logFile ? logFile : "/dev/null");
    setLogDebugEnabled(logFile != nullptr);
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string server = argv[2];

    if (mode == "seq" && argc == 5) {
        const int count = std::stoi(argv[3]);
        const int every = std::stoi(argv[4]);
        return runWithChannel(app, server, [&](Nembrik::QNotificationChannel &channel) {
            for (int i = 0; i < count; ++i) {
                if (every > 0 && i > 0 && i % every == 0)
                    reconnect(channel);
                emit channel.postOnPipe(numbered(i));
            }
        });
    }
    if (mode == "stream" && argc == 4) {
        const QString stopFile = QString::fromLocal8Bit(argv[3]);
        return runWithChannel(app, server, [&](Nembrik::QNotificationChannel &channel) {
            int n = 0;
            while (!QFileInfo::exists(stopFile))
                emit channel.postOnPipe(numbered(n++));
            emit channel.postOnPipe(numbered(n, true));
        });
    }
    if (mode == "send" && argc >= 4) {
        return runWithChannel(app, server, [&](Nembrik::QNotificationChannel &channel) {
            for (int i = 3; i < argc; ++i)
                emit channel.postOnPipe(unescape(argv[i]));
        });
    }
    if (mode == "raw" && argc == 4) {
        QLocalSocket socket;
        socket.connectToServer(Nembrik::LocalSocket::localServerPath(QString::fromStdString(server)));
        if (!socket.waitForConnected(5000))
            return 1;
        const std::string bytes = unescape(argv[3]);
        socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(5000);
        return 0;
    }
    if (mode == "query" && argc == 4) {
        ToolsActionNotificationsClient client(server);
        if (!client.openConnection() || !client.sendMessage(unescape(argv[3])))
            return 1;
        std::string reply;
        const bool read = client.readMessage(reply);
        client.closeConnection();
        std::fwrite(reply.data(), 1, reply.size(), stdout);
        return read ? 0 : 1;
    }
    return 2;
}
