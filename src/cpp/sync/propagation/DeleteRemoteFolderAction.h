#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

/*
 * Carries the folder on the server.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class DeleteRemoteFolderAction : public PropagateAction
{
public:
    DeleteRemoteFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~DeleteRemoteFolderAction() override;

    DeleteRemoteFolderAction(const DeleteRemoteFolderAction &) = delete;
    DeleteRemoteFolderAction &operator=(const DeleteRemoteFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace Sync
