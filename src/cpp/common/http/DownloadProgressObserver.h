#pragma once

#include "ioStream/OutputStreamObserver.h"

#include <cstdint>

class EventSender;

namespace Nembrik {

class DVSyncItemInfo;

/// Turns the bytes a download writes into transport events (DATA_RECEIVED):
/// one event, carrying the bytes written, each time the whole percent of the total size
/// changes. No event while the total size is unknown (0 or less). The item and the listener are
/// borrowed and must outlive the observer.
class DownloadProgressObserver : public OutputStreamObserver
{
public:
    /// The total size starts as the item's size.
    DownloadProgressObserver(DVSyncItemInfo *item, EventSender *listener);

    void bytesWritten(int64_t count) override;
    /// After a stream reset: the count changes, no event is sent.
    void setPosition(int64_t count) override;
    void setTotalSize(int64_t size) override { m_totalSize = size; }
    int64_t getTotalSize() override { return m_totalSize; }

    virtual void notifyProgress(int percent);

    int64_t getBytesWritten() const { return m_bytesWritten; }

private:
    int64_t m_totalSize;
    DVSyncItemInfo *m_item;
    int64_t m_bytesWritten = 0;
    int m_lastPercent = 0;
    EventSender *m_listener;
};

} // namespace Nembrik
