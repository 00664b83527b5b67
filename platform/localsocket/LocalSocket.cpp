#include "platform/localsocket/LocalSocket.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>

namespace Nembrik {
namespace LocalSocket {

namespace {
const QString kPipePrefix = QStringLiteral("\\\\.\\pipe\\");
constexpr int kProbeTimeoutMs = 1000;

bool isSocketFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool pathExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}
} // namespace

QString localServerPath(const QString &name)
{
    QString stripped = name;
    if (stripped.startsWith(kPipePrefix))
        stripped = stripped.mid(kPipePrefix.size());
    if (stripped.isEmpty())
        return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + stripped;
}

bool listen(QLocalServer &server, const QString &name, QString *errorText)
{
    auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    const QString path = localServerPath(name);
    if (path.isEmpty())
        return fail(QStringLiteral("invalid empty name"));
    if (QFile::encodeName(path).size() > maxPathLength)
        return fail(QStringLiteral("socket path too long (%1 bytes, at most %2): %3")
                        .arg(QFile::encodeName(path).size()).arg(maxPathLength).arg(path));

    // Qt binds owner-only sockets beside the target and renames them over it, which would take
    // the name of a live listener silently; so a file already there is probed first.
    if (pathExists(path)) {
        if (!isSocketFile(path))
            return fail(QStringLiteral("a file that is not a socket is in the way: ") + path);
        QLocalSocket probe;
        probe.connectToServer(path, QIODevice::WriteOnly);
        if (probe.waitForConnected(kProbeTimeoutMs) || probe.state() == QLocalSocket::ConnectingState) {
            probe.abort();
            return fail(QStringLiteral("address in use by a running listener: ") + path);
        }
        // Refused: the listener of that file is gone.
        if (!QLocalServer::removeServer(path))
            return fail(QStringLiteral("could not remove stale socket file: ") + path);
    }
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(path))
        return fail(server.errorString());
    return true;
}

bool peerHasUid(int descriptor, uid_t expectedUid, uid_t *peerUid)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return false;
    if (peerUid)
        *peerUid = credentials.uid;
    return credentials.uid == expectedUid;
}

} // namespace LocalSocket
} // namespace Nembrik
