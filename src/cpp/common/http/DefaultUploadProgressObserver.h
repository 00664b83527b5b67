#pragma once

#include "http/HttpConnectionUploadObserver.h"

#include <cstdint>

class EventSender;

namespace Nembrik {

class DVSyncItemInfo;

/// Turns an upload's progress into transport events (DATA_SENT): one event,
/// carrying offset + bytes sent, each time the whole percent of the item's current size changes.
/// Notices of 0 bytes are ignored; no event while the item's size is 0 or less. The item and the
/// listener are borrowed and must outlive the observer.
class DefaultUploadProgressObserver : public HttpConnectionUploadObserver
{
public:
    DefaultUploadProgressObserver(DVSyncItemInfo *item, EventSender *listener);

    void uploadProgress(int64_t bytesSent) override;
    virtual void notifyProgress(int percent);

private:
    DVSyncItemInfo *m_item;
    int m_lastPercent = 0;
    EventSender *m_listener;
};

} // namespace Nembrik
