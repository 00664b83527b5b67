/*
 * Adds up the byte counts a download reports and passes each new whole percent on to the listener.
 */
#include "http/DownloadProgressObserver.h"

#include "http/TransferPercent.h"
#include "dovaris/DVSyncItemInfo.h"
#include "event/EventSender.h"
#include "event/TransferEvent.h"

namespace Nembrik {

DownloadProgressObserver::DownloadProgressObserver(DVSyncItemInfo *item, EventSender *listener)
    : m_totalSize(item ? item->getSize() : -1), m_item(item), m_listener(listener)
{
}

void DownloadProgressObserver::bytesWritten(int64_t count)
{
    // count is the size of one write, while setPosition takes the whole count. With a total of
    // 1000, 14 bytes give 1 percent and an event; 5 more make 19, still 1 percent, and no event.
    m_bytesWritten += count;
    const int percent = transferPercent(m_bytesWritten, m_totalSize);
    if (percent < 0 || percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    notifyProgress(percent);
}

void DownloadProgressObserver::setPosition(int64_t count)
{
    m_bytesWritten = count;
}

void DownloadProgressObserver::notifyProgress(int)
{
    if (m_listener && m_item)
        m_listener->sendTransportStatus(m_bytesWritten, DATA_RECEIVED, m_item->getGuid(),
                                        m_item->getName());
}

} // namespace Nembrik
