#pragma once

// Client of the desktop application's sync-tag service: the sync state of one path, for the
// file-manager badges. One connection per query: the request {"sync-tag-item-path":path}, the
// reply {"sync-tag-item-path":"","sync-tag-item-status":n}, neither delimited. Answers are kept
// for about a second per path, so the six badge questions about one item cost one query.
// Every failure (service down, slow, unreadable reply) answers "no state".

#include <QByteArray>
#include <QString>

#include <string>

enum class BadgeState { None, Synced, InProgress, Error, Excluded, Shared, AvValidating };

class SyncStatusInfo
{
public:
    /// Organisation, application and ASCII name of the desktop application; the service is
    /// "<ASCII name>.SyncTag".
    SyncStatusInfo(const std::string &organisation, const std::string &application, const std::string &asciiName);

    bool isSynced(const std::u16string &path) const;
    bool isInProgress(const std::u16string &path) const;
    bool hasError(const std::u16string &path) const;
    bool isExcluded(const std::u16string &path) const;
    bool isShared(const std::u16string &path) const;
    bool isAvValidating(const std::u16string &path) const;

    BadgeState state(const QString &path) const;

    /// The service's status value of a state (4 in sync, 10 in progress, 8 error, 2 excluded,
    /// 12 shared, 6 validating) and back; anything else is None.
    static BadgeState stateOfStatus(int status);

    /// True when reply is a whole JSON text (without a repeated member name); status is then its
    /// "sync-tag-item-status" when that is a number within int, else -1.
    static bool readReply(const QByteArray &reply, int &status);

    /// Limits of one query (defaults 150 ms to connect, 200 ms for the reply).
    static void setTimeouts(int connectMs, int replyMs);
    static void clearCache();
    /// Drops the answer kept for one path, so the next question asks the service.
    static void forget(const QString &path);

private:
    bool is(const std::u16string &path, BadgeState wanted) const;

    QString m_serverName;
};
