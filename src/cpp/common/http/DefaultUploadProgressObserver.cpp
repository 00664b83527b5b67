/*
 * Turns upload progress into transport status events, sending one only when the percentage
 * changes.
 */
#include "http/DefaultUploadProgressObserver.h"

#include "http/TransferPercent.h"
#include "dovaris/DVSyncItemInfo.h"
#include "event/EventSender.h"
#include "event/TransferEvent.h"

namespace Nembrik {

DefaultUploadProgressObserver::DefaultUploadProgressObserver(DVSyncItemInfo *item,
                                                             EventSender *listener)
    : m_item(item), m_listener(listener)
{
}

void DefaultUploadProgressObserver::uploadProgress(int64_t bytesSent)
{
    if (bytesSent == 0)
        return;
    HttpConnectionUploadObserver::uploadProgress(bytesSent);
    // Without an item the size is given as -1.
    const int percent = transferPercent(m_totalSent, m_item ? m_item->getSize() : -1);
    // Two successive blocks that both come to 41 percent cause one event, not two.
    if (percent < 0 || percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    notifyProgress(percent);
}

// The percentage is ignored because the event carries the total of bytes sent.
void DefaultUploadProgressObserver::notifyProgress(int)
{
    if (m_listener && m_item)
        m_listener->sendTransportStatus(m_totalSent, DATA_SENT, m_item->getGuid(), m_item->getName());
}

} // namespace Nembrik
