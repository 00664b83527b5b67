#pragma once

// Readers of the "x-body" object of one sync-process message. Missing numbers and numbers outside
// int64 (statuses: outside int) read as -1, missing texts as "".

#include "event/ExcludedItemInfo.h"
#include "event/SyncStatusEvent.h"

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

/// SYNC_PROCESS_STATUS
class SyncStatus
{
public:
    explicit SyncStatus(const QJsonObject &body) : m_body(body) {}
    /// Missing or not a number: -1, which is no status.
    Nembrik::SyncStatusEvent::Status getStatus() const;

private:
    QJsonObject m_body;
};

/// REFRESH_SOURCE_STATUS
class SourceStatus
{
public:
    explicit SourceStatus(const QJsonObject &body) : m_body(body) {}
    int getStatus() const;
    QString getSource() const;
    qint64 getTotalItems() const;
    qint64 getTotalSize() const;

private:
    QJsonObject m_body;
};

/// SOURCE_ITEM_MODIFICATION
class SourceItemStatus
{
public:
    enum ActivityType { UPLOADING, UPLOADED, DOWNLOADING, DOWNLOADED, OTHER };

    explicit SourceItemStatus(const QJsonObject &body) : m_body(body) {}
    /// OTHER for "DEL" and anything unknown.
    ActivityType getActivityType() const;
    QString getItemID() const;
    QString getItemName() const;

private:
    QJsonObject m_body;
};

/// TRANSPORT_STATUS
class TransportStatus
{
public:
    enum ActivityType { SEND_DATA_BEGIN, DATA_SENT, RECEIVE_DATA_BEGIN, DATA_RECEIVED, OTHER };

    explicit TransportStatus(const QJsonObject &body) : m_body(body) {}
    ActivityType getActivityType() const;
    QString getItemID() const;
    QString getItemName() const;
    /// The decimal text of "size"; 0 when it is not one.
    qint64 getSize() const;

private:
    QJsonObject m_body;
};

/// SOURCE_ITEM_EXCLUDED
class SourceItemExcludedEvent
{
public:
    explicit SourceItemExcludedEvent(const QJsonObject &body) : m_body(body) {}
    QString getItemId() const;
    /// The item's path.
    QString getItemName() const;
    /// 0 created, 1 modified, 2 deleted; -1 for none or an unknown text.
    int getActivity() const;
    /// 0, which is no reason, for none or an unknown text.
    Nembrik::ExcludedItemReasonType getExcludedReason() const;
    bool isFolder() const;

private:
    QJsonObject m_body;
};

/// SOURCE_CHANGES
class SourceChangesEvent
{
public:
    explicit SourceChangesEvent(const QJsonObject &body) : m_body(body) {}
    /// The change texts in order, UTF-8.
    std::vector<std::string> getChanges() const;

private:
    QJsonObject m_body;
};
