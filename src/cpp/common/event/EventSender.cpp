/*
 * Forwards the events of one sync source to a shared notification manager, each send ending in one
 * post call. The post operations return nothing, so true means only that the event was handed
 * over.
 */
#include "event/EventSender.h"

// The shared pointer keeps the manager alive as long as the sender. Both members are const, so a
// manager found non-null by a send stays non-null through its post call.
EventSender::EventSender(std::string sourceName,
                         std::shared_ptr<Nembrik::SyncProcessNotificationManager> listener)
    : m_sourceName(std::move(sourceName))
    , m_listener(std::move(listener))
{
}

// The source name is not passed on here; the guid and the name are what ties the status to an
// item.
bool EventSender::sendTransportStatus(int64_t size, int notificationType,
                                      const std::string &itemGuid, const std::string &itemName)
{
    if (!m_listener)
        return false;
    m_listener->postTransportStatus(size, notificationType, itemGuid, itemName);
    return true;
}

bool EventSender::sendSyncSourceNotification(int64_t value, int notificationType)
{
    if (!m_listener)
        return false;
    m_listener->postSyncSourceNotification(m_sourceName, value, notificationType);
    return true;
}

bool EventSender::sendSourceChanges(const std::vector<std::string> &changes)
{
    if (!m_listener)
        return false;
    m_listener->postSourceChanges(changes);
    return true;
}

bool EventSender::sendSyncItemNotification(const std::string &itemId, int notificationType,
                                           const std::string &itemName)
{
    if (!m_listener)
        return false;
    m_listener->postSyncItemNotification(itemId, notificationType, itemName);
    return true;
}

bool EventSender::sendHistoryEvent(const Nembrik::HistoryEvent &event)
{
    if (!m_listener)
        return false;
    m_listener->postHistoryEvent(event);
    return true;
}

// Name and id stay empty, so ExcludedItemsReport::addExcludedItem would refuse this record as it
// stands. It goes through the virtual overload below, so a subclass that overrides that one
// receives this case too.
bool EventSender::sendSourceItemExcluded()
{
    Nembrik::ExcludedItemInfo item;
    item.reason = Nembrik::ExcludedItemReasonType::MovedSharedFolder;
    item.activity = 0;
    item.folder = true;
    return sendSourceItemExcluded(item);
}

bool EventSender::sendSourceItemExcluded(const Nembrik::ExcludedItemInfo &item)
{
    if (!m_listener)
        return false;
    m_listener->postSourceItemExcluded(item);
    return true;
}

bool EventSender::sendSourceStatusProgress(int64_t totalItems, int64_t totalSize)
{
    if (!m_listener)
        return false;
    m_listener->postSourceStatusProgress(m_sourceName, totalItems, totalSize);
    return true;
}

bool EventSender::sendSourceStatusSummary(int64_t totalItems, int64_t totalSize)
{
    if (!m_listener)
        return false;
    m_listener->postSourceStatusSummary(m_sourceName, totalItems, totalSize);
    return true;
}
