/*
 * Asks a local service for the sync status of a path and maps the number to a BadgeState. The
 * single-state checks go through is() to state(), which looks in a cache first and otherwise makes
 * one short socket query. Cache and time limits are shared by all SyncStatusInfo objects in the
 * process; a mutex guards the cache, and the limits are atomic. The mutex is not held during a
 * query, so a slow service does not block callers whose path is cached.
 */
#include "external/badgestate/SyncStatusInfo.h"

#include "platform/localsocket/LocalSocket.h"
#include "utils/JsonUtils.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

// Testing one path for all six states in a row costs one query, provided it is answered and the
// entry stays younger than this.
constexpr auto kCacheLifetime = std::chrono::milliseconds(1000);
constexpr std::size_t kCacheLimit = 4096;

// In milliseconds. With these defaults the connect and reply waits of one query add up to about
// 350 ms.
std::atomic<int> g_connectMs {150};
std::atomic<int> g_replyMs {200};

struct CacheEntry
{
    int status;
    std::chrono::steady_clock::time_point time;
};

std::mutex g_cacheMutex;
QHash<QString, CacheEntry> g_cache;

/// The status the service gives, or -1.
int queryStatus(const QString &serverName, const QString &path)
{
    const QString socketPath = Nembrik::LocalSocket::localServerPath(serverName);
    if (socketPath.isEmpty())
        return -1;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(g_connectMs))
        return -1;
    // For "/a" this is {"sync-tag-item-path":"/a"}, sent without a closing NUL, unlike the frames
    // of ToolsActionNotificationsClient.
    const QByteArray request =
        QJsonDocument(QJsonObject {{QStringLiteral("sync-tag-item-path"), path}}).toJson(QJsonDocument::Compact);
    socket.write(request);
    QDeadlineTimer deadline(g_replyMs);
    QByteArray reply;
    int status = -1;
    while (!deadline.hasExpired()) {
        // write() may only buffer the request; with no event loop at work here, this wait pushes
        // it out.
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
        // The write wait may already have taken in the reply, and waitForReadyRead would then wait
        // for further data, so the buffer is checked first.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            reply += socket.readAll();
            break;
        }
        reply += socket.readAll();
        // A partial reply does not parse, so the loop reads on; if the deadline passes first,
        // status is still -1.
        if (SyncStatusInfo::readReply(reply, status))
            break;
    }
    socket.abort();
    return status;
}

} // namespace

SyncStatusInfo::SyncStatusInfo(const std::string &, const std::string &, const std::string &asciiName)
    : m_serverName(QString::fromStdString(asciiName) + QStringLiteral(".SyncTag"))
{
}

// False means the bytes do not form a document, and status is left as it was. True with -1 means a
// whole reply without a usable status.
bool SyncStatusInfo::readReply(const QByteArray &reply, int &status)
{
    QJsonDocument document;
    if (!readJsonDocument(reply, document))
        return false;
    const QJsonValue value = document.object().value(QStringLiteral("sync-tag-item-status"));
    // toInt(-1) also gives -1 for a fraction such as 4.5.
    status = value.isDouble() ? value.toInt(-1) : -1;
    return true;
}

BadgeState SyncStatusInfo::stateOfStatus(int status)
{
    switch (status) {
    case 4:
        return BadgeState::Synced;
    case 10:
        return BadgeState::InProgress;
    case 8:
        return BadgeState::Error;
    case 2:
        return BadgeState::Excluded;
    case 12:
        return BadgeState::Shared;
    case 6:
        return BadgeState::AvValidating;
    // An unlisted number, such as 0 or 5, shows no badge.
    default:
        return BadgeState::None;
    }
}

BadgeState SyncStatusInfo::state(const QString &path) const
{
    if (path.isEmpty())
        return BadgeState::None;
    // Also stored with the entry, so its age counts from before the query: an answer that took 200
    // ms is reused for another 800.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        const auto found = g_cache.find(path);
        if (found != g_cache.end() && now - found->time < kCacheLifetime)
            return stateOfStatus(found->status);
    }
    const int status = queryStatus(m_serverName, path);
    // Failures are not cached, so the next call asks the service again.
    if (status < 0)
        return BadgeState::None;
    // Two threads may have queried the same path meanwhile; the later insert replaces the earlier
    // one.
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Expired entries stay until they are replaced or removed, so this bounds memory: at 4096
    // entries the cache is emptied and the new entry starts it afresh.
    if (static_cast<std::size_t>(g_cache.size()) >= kCacheLimit)
        g_cache.clear();
    g_cache.insert(path, {status, now});
    return stateOfStatus(status);
}

bool SyncStatusInfo::is(const std::u16string &path, BadgeState wanted) const
{
    return state(QString::fromStdU16String(path)) == wanted;
}

bool SyncStatusInfo::isSynced(const std::u16string &path) const { return is(path, BadgeState::Synced); }
bool SyncStatusInfo::isInProgress(const std::u16string &path) const { return is(path, BadgeState::InProgress); }
bool SyncStatusInfo::hasError(const std::u16string &path) const { return is(path, BadgeState::Error); }
bool SyncStatusInfo::isExcluded(const std::u16string &path) const { return is(path, BadgeState::Excluded); }
bool SyncStatusInfo::isShared(const std::u16string &path) const { return is(path, BadgeState::Shared); }
bool SyncStatusInfo::isAvValidating(const std::u16string &path) const { return is(path, BadgeState::AvValidating); }

void SyncStatusInfo::setTimeouts(int connectMs, int replyMs)
{
    g_connectMs = connectMs;
    g_replyMs = replyMs;
}

void SyncStatusInfo::clearCache()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
}

// Makes the next state() call for this path ask the service even within the cache lifetime, unless
// a query already under way stores its result first.
void SyncStatusInfo::forget(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.remove(path);
}
