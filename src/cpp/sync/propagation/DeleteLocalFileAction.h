#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Carries the local file.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class DeleteLocalFileAction : public PropagateAction
{
public:
    DeleteLocalFileAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        IncomingItemsStore &incomingStore);
    ~DeleteLocalFileAction() override;

    DeleteLocalFileAction(const DeleteLocalFileAction &) = delete;
    DeleteLocalFileAction &operator=(const DeleteLocalFileAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
