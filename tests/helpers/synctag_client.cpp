// A client of the sync-tag query service, as the file-manager side connects to it.
// Usage: synctag_client <server name> send [request]
//        synctag_client <server name> split <first part> <second part>
// send writes the request (nothing when absent); split writes the first part, waits for the
// reply, then writes the second. Either way everything received until the service closes the
// connection goes to standard output, unchanged.
// Exit code 0 when the service closed the connection, 3 when it stayed open for 30 s,
// 2 on bad arguments or when no connection could be made.

#include "platform/localsocket/LocalSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kLimitMs = 30000;

// Reads until the peer closes; false when it is still open at the limit.
bool readToEnd(QLocalSocket &socket, QByteArray &received)
{
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < kLimitMs) {
        socket.waitForReadyRead(1000);
        received += socket.readAll();
    }
    received += socket.readAll();
    return socket.state() != QLocalSocket::ConnectedState;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN); // the second part of a split request may meet a closed socket
    if (argc < 3)
        return 2;
    const QString name = QString::fromUtf8(argv[1]);
    const bool split = std::strcmp(argv[2], "split") == 0;
    if ((split && argc != 5) || (!split && (std::strcmp(argv[2], "send") != 0 || argc > 4)))
        return 2;

    QLocalSocket socket;
    socket.connectToServer(Nembrik::LocalSocket::localServerPath(name));
    if (!socket.waitForConnected(kLimitMs))
        return 2;

    QByteArray received;
    if (argc >= 4) {
        socket.write(argv[3]);
        socket.flush();
    }
    if (split) {
        QElapsedTimer timer;
        timer.start();
        while (received.isEmpty() && socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < kLimitMs) {
            socket.waitForReadyRead(1000);
            received += socket.readAll();
        }
        socket.write(argv[4]);
        socket.flush();
    }
    const bool closed = readToEnd(socket, received);
    std::fwrite(received.constData(), 1, size_t(received.size()), stdout);
    std::fflush(stdout);
    return closed ? 0 : 3;
}
