#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class DVFolderItemInfo;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class IncomingItemsStore;

/*
 * Follows a folder change of the server in the root folder: a folder moved or renamed there is
 * moved locally together with the cache paths of everything below it, and the cache row takes
 * the server's record. A folder left under a clash-free name gives status 12 and
 * DownloadedFolderWasMoved; one that cannot be found or made is GenericError.
 */
class UpdateLocalFolderAction : public PropagateAction
{
public:
    UpdateLocalFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        IncomingItemsStore &incomingStore);
    ~UpdateLocalFolderAction() override;

    UpdateLocalFolderAction(const UpdateLocalFolderAction &) = delete;
    UpdateLocalFolderAction &operator=(const UpdateLocalFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;
    void sendResultEvent(const Nembrik::DVFolderItemInfo &folder,
                         Nembrik::DVRequestStatus status) const;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
