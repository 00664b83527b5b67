// A peer of another user (nobody, 65534) on a local socket, for tests of the peer check. Needs
// root. The socket's folder and the test home are opened for the other user while it runs, so
// only the peer check can stand in its way.
#pragma once

#include "TestEnvironment.h"
#include "WaitUntil.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ForeignPeer {

/// In a forked child: becomes nobody and makes a stream socket and its address for path; exits
/// with 10 when it cannot become nobody.
inline int socketAsNobody(const QByteArray &path, sockaddr_un &address)
{
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(10);
    address = sockaddr_un {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    return ::socket(AF_UNIX, SOCK_STREAM, 0);
}

/// A listener of nobody on path (in a folder nobody may write to): the child's pid once it
/// listens, -1 when it could not. The caller kills and reaps the child.
inline pid_t listenAsNobody(const QByteArray &path)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        sockaddr_un address;
        const int fd = socketAsNobody(path, address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
            ::_exit(11);
        if (::write(ready[1], "1", 1) != 1)
            ::_exit(12);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening || child <= 0)
        return listening ? child : -1;
    ::waitpid(child, nullptr, 0);
    return -1;
}

/// Connects as nobody, sends request and reads until the listener closes. Returns 0 when the
/// listener closed without sending a byte, 12 when it answered, 10/11 when the peer could not
/// become nobody or connect, -1 when the set-up failed.
inline int sendAndExpectSilence(const QString &socketPath, const QByteArray &request)
{
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(socketPath).path());
    const QByteArray home = QFile::encodeName(QString::fromStdString(TestEnvironment::homeDir()));
    if (!folder.startsWith(home + "/") || ::chmod(home.constData(), 0711) != 0 ||
        ::chmod(folder.constData(), 0777) != 0 || ::chmod(path.constData(), 0777) != 0)
        return -1;

    const pid_t child = ::fork();
    if (child == 0) {
        sockaddr_un address;
        const int fd = socketAsNobody(path, address);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(11);
        (void)!::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL); // may be closed already
        char reply[64];
        ::_exit(::read(fd, reply, sizeof(reply)) <= 0 ? 0 : 12);
    }
    int status = 0;
    const bool ended = child > 0 && TestWait::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    ::chmod(folder.constData(), 0700);
    ::chmod(home.constData(), 0700);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace ForeignPeer
