#pragma once

#include "event/ExcludedItemInfo.h"
#include "event/HistoryEvent.h"
#include "event/SyncStatusEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nembrik {

/*
 * Sink of a sync pass's events; the sync process implements it and turns each call into one
 * JSON message for the desktop application. Calls come from the sync thread and, for history
 * events and source progress, from up to two worker threads at once: implementations must be
 * thread-safe. No operation reports a result.
 */
class SyncProcessNotificationManager
{
public:
    virtual ~SyncProcessNotificationManager() = default;

    virtual void postSyncProcessStatus(SyncStatusEvent::Status status) = 0;
    /// Paths of the changed items.
    virtual void postSourceChanges(const std::vector<std::string> &changes) = 0;
    virtual void postSourceRefreshStarted(const std::string &sourceName) = 0;
    virtual void postSourceRefreshEnded(const std::string &sourceName) = 0;
    virtual void postSyncSourceNotification(const std::string &sourceName, int64_t value,
                                            int notificationType) = 0;
    virtual void postSyncItemNotification(const std::string &itemId, int notificationType,
                                          const std::string &itemName) = 0;
    virtual void postSourceStatusProgress(const std::string &sourceName, int64_t totalItems,
                                          int64_t totalSize) = 0;
    virtual void postSourceStatusSummary(const std::string &sourceName, int64_t totalItems,
                                         int64_t totalSize) = 0;
    virtual void postSourceItemExcluded(const ExcludedItemInfo &item) = 0;
    virtual void postTransportStatus(int64_t size, int notificationType, const std::string &itemGuid,
                                     const std::string &itemName) = 0;
    virtual void postHistoryEvent(const HistoryEvent &event) = 0;
};

} // namespace Nembrik
