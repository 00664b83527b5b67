#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class SharedFolderHelper;

/*
 * Carries a changed local folder to the server.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class UpdateRemoteFolderAction : public PropagateAction
{
public:
    UpdateRemoteFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        SharedFolderHelper &sharedFolderHelper,
        std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, bool disableAfterSuccess);
    ~UpdateRemoteFolderAction() override;

    UpdateRemoteFolderAction(const UpdateRemoteFolderAction &) = delete;
    UpdateRemoteFolderAction &operator=(const UpdateRemoteFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

    /// Disable the local copy once the server has the item (CreatedDisabled, ModifiedDisabled).
    bool isDisableAfterSuccess() const { return m_disableAfterSuccess; }

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    SharedFolderHelper &m_sharedFolderHelper;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    const bool m_disableAfterSuccess;
};

} // namespace Sync
