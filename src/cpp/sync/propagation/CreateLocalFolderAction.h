#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Carries a new server folder to the root folder.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class CreateLocalFolderAction : public PropagateAction
{
public:
    CreateLocalFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        IncomingItemsStore &incomingStore);
    ~CreateLocalFolderAction() override;

    CreateLocalFolderAction(const CreateLocalFolderAction &) = delete;
    CreateLocalFolderAction &operator=(const CreateLocalFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
