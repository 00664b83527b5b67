#include "external/badgestate/SyncTagChanges.h"

#include "platform/localsocket/LocalSocket.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SyncTagChanges {

int connectToService(const QString &serverName)
{
    const QByteArray path = QFile::encodeName(Nembrik::LocalSocket::localServerPath(serverName));
    sockaddr_un address {};
    if (path.isEmpty() || path.size() >= static_cast<int>(sizeof(address.sun_path)))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Non-blocking from the start: a listener that does not accept (its backlog full) must not hold
    // the caller, the file manager's main thread.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        !Nembrik::LocalSocket::peerHasUid(fd, ::getuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QStringList Stream::feed(const QByteArray &bytes)
{
    QStringList paths;
    m_pending += bytes;
    int start = 0;
    for (int end = m_pending.indexOf('\0'); end >= 0; end = m_pending.indexOf('\0', start)) {
        if (!m_discarding)
            paths << QString::fromUtf8(m_pending.constData() + start, end - start);
        m_discarding = false;
        start = end + 1;
    }
    m_pending.remove(0, start);
    if (m_pending.size() > kMaxFrameBytes) {
        // The rest of this path is skipped up to its NUL.
        m_pending.clear();
        if (!m_discarding)
            paths << QString();
        m_discarding = true;
    }
    return paths;
}

} // namespace SyncTagChanges
