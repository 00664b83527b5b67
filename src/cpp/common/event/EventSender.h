#pragma once

#include "event/ExcludedItemInfo.h"
#include "event/HistoryEvent.h"
#include "event/SyncProcessNotificationManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/*
 * Reports the events of one source's sync pass to the sync process's notification manager.
 * Each send forwards to one manager operation, adding the source name where the operation takes
 * one, and returns true; without a manager nothing is sent and it returns false. The sender
 * holds no mutable state, so it may be shared by threads when the manager is thread-safe.
 */
class EventSender
{
public:
    EventSender(std::string sourceName,
                std::shared_ptr<Nembrik::SyncProcessNotificationManager> listener);
    virtual ~EventSender() = default;

    virtual bool sendTransportStatus(int64_t size, int notificationType,
                                     const std::string &itemGuid, const std::string &itemName);
    virtual bool sendSyncSourceNotification(int64_t value, int notificationType);
    virtual bool sendSourceChanges(const std::vector<std::string> &changes);
    virtual bool sendSyncItemNotification(const std::string &itemId, int notificationType,
                                          const std::string &itemName);
    virtual bool sendHistoryEvent(const Nembrik::HistoryEvent &event);
    /// A moved shared folder: empty name and id, reason MovedSharedFolder, activity 0, folder.
    virtual bool sendSourceItemExcluded();
    virtual bool sendSourceItemExcluded(const Nembrik::ExcludedItemInfo &item);
    virtual bool sendSourceStatusProgress(int64_t totalItems, int64_t totalSize);
    virtual bool sendSourceStatusSummary(int64_t totalItems, int64_t totalSize);

    const std::string &getSourceName() const { return m_sourceName; }

private:
    const std::string m_sourceName;
    const std::shared_ptr<Nembrik::SyncProcessNotificationManager> m_listener;
};
