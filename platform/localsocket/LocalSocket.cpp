#include "platform/localsocket/LocalSocket.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
// A folder of this user only: a directory owned by us that nobody else may enter.
bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The per-user runtime folder; when it is unusable (missing, or not ours), a private folder in
// the temporary folder, never the shared temporary folder itself. Empty when neither is private.
QString runtimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/nembrik-runtime-") + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return isPrivateFolder(fallback) ? fallback : QString();
}
} // namespace

QString localServerPath(const QString &name)
{
    QString stripped = name;
    if (stripped.startsWith(kPipePrefix))
        stripped = stripped.mid(kPipePrefix.size());
    if (stripped.isEmpty())
        return {};
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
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
        return fail(name.isEmpty() ? QStringLiteral("invalid empty name")
                                   : QStringLiteral("no folder of this user alone for local sockets"));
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

bool isPeerUs(int descriptor, uid_t *peerUid)
{
    return peerHasUid(descriptor, ::geteuid(), peerUid);
}

} // namespace LocalSocket
} // namespace Nembrik
