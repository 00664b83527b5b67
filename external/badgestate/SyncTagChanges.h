#pragma once

// Client of the sync-tag service's change announcements: the service writes, per change, the
// changed path (UTF-8) and one NUL; an empty path means every item. The listener must run under
// our own user, as every channel's peer.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SyncTagChanges {

/// A non-blocking descriptor connected to the service's changes socket (server name as the
/// service listens on it), or -1 when nothing listens or the listener is another user's.
int connectToService(const QString &serverName);

/// Splits the byte stream into changed paths.
class Stream
{
public:
    /// Longest path kept while waiting for its NUL; a longer one is dropped and reported as a
    /// change of every item.
    static constexpr int kMaxFrameBytes = 64 * 1024;

    /// The paths completed by these bytes, in order ("" for every item).
    QStringList feed(const QByteArray &bytes);

private:
    QByteArray m_pending;
    bool m_discarding = false; // inside a path that was too long
};

} // namespace SyncTagChanges
