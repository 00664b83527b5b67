#pragma once

// Local sockets of every channel between the programs: Unix-domain sockets at full paths in the
// per-user runtime folder, listened on with owner-only access, peers of another user refused.

#include <QString>

#include <sys/types.h>

class QLocalServer;

namespace Nembrik {
namespace LocalSocket {

/// Longest socket path that fits into sockaddr_un::sun_path with its terminating NUL.
constexpr int maxPathLength = 107;

/// The one socket path of a channel name, used by listeners and clients alike: the per-user
/// runtime folder, "/", the name without a leading "\\.\pipe\". When the runtime folder is not
/// this user's alone, a private folder in the temporary folder takes its place. Empty for an empty
/// name or when no private folder can be had.
QString localServerPath(const QString &name);

/// Listens on localServerPath(name) with owner-only access. A socket file already there is
/// probed first: a live listener makes this fail (the name is in use), a dead one is removed.
/// On failure errorText tells why.
bool listen(QLocalServer &server, const QString &name, QString *errorText);

/// True when the peer of a connected local socket runs under expectedUid (SO_PEERCRED).
/// False when the credentials cannot be read. peerUid receives the peer's uid when known.
bool peerHasUid(int descriptor, uid_t expectedUid, uid_t *peerUid = nullptr);

/// Whether the peer of a connected local socket is us: its effective uid (what SO_PEERCRED
/// reports) is ours, the owner of the socket folder. Every listener asks this, and nothing else.
bool isPeerUs(int descriptor, uid_t *peerUid = nullptr);

} // namespace LocalSocket
} // namespace Nembrik
