#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Deletes a file in the root folder that the server deleted, with its cache row. The file goes
 * only while it is what the cache recorded: one changed since then stays, and so does the change,
 * for the next pass to upload it. Always Success.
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
