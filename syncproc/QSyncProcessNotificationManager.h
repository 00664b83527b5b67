#pragma once

#include "event/SyncProcessNotificationManager.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Nembrik {

class QNotificationChannel;

/// Turns the engine's progress events into the JSON messages of the sync process and posts
/// them on the channel; each call returns once the channel has written or dropped the frame.
class QSyncProcessNotificationManager : public SyncProcessNotificationManager
{
public:
    /// The channel is borrowed.
    explicit QSyncProcessNotificationManager(QNotificationChannel &channel);

    void postSyncProcessStatus(SyncStatusEvent::Status status) override;
    void postSourceChanges(const std::vector<std::string> &changes) override;
    void postSourceRefreshStarted(const std::string &sourceName) override;
    void postSourceRefreshEnded(const std::string &sourceName) override;
    void postSyncSourceNotification(const std::string &sourceName, int64_t value, int notificationType) override;
    void postSyncItemNotification(const std::string &itemId, int notificationType,
                                  const std::string &itemName) override;
    void postSourceStatusProgress(const std::string &sourceName, int64_t totalItems, int64_t totalSize) override;
    void postSourceStatusSummary(const std::string &sourceName, int64_t totalItems, int64_t totalSize) override;
    void postSourceItemExcluded(const ExcludedItemInfo &item) override;
    void postTransportStatus(int64_t size, int notificationType, const std::string &itemGuid,
                             const std::string &itemName) override;
    void postHistoryEvent(const HistoryEvent &event) override;

private:
    void postSourceStatus(const std::string &sourceName, int status, int64_t totalItems, int64_t totalSize);
    void post(const std::string &message);

    QNotificationChannel &m_channel;
    std::mutex m_totalsMutex;
    int64_t m_sendingItems = -1;
    int64_t m_sendingBytes = -1;
    int64_t m_receivingItems = -1;
    int64_t m_receivingBytes = -1;
};

} // namespace Nembrik
