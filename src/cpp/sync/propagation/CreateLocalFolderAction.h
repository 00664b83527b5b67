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
 * Creates a folder of the server (or one to restore) in the root folder, with its missing
 * parents, and caches it. A path another item holds gives a clash-free name, status 12 and
 * DownloadedFolderWasMoved; a folder that cannot be made or found afterwards is GenericError.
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
    void sendResultEvent(const Nembrik::DVFolderItemInfo &folder,
                         Nembrik::DVRequestStatus status) const;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
