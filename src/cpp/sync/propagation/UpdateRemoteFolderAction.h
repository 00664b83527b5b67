#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class DVFolderItemInfo;
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class SharedFolderHelper;

/*
 * Saves a renamed or moved local folder on the server under its guid, then moves the cached
 * paths of everything below it to the new path. A refusal for the server's folder limits leaves
 * the cache as it was and returns the status; a refusal because the folder is no longer on the
 * server (removed since the scan) returns FolderInvalidFolderId.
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
    /// The history event of the update (operation 3, folder).
    void sendResultEvent(const Nembrik::DVFolderItemInfo &entry,
        Nembrik::DVRequestStatus status) const;
    /// As UploadFolderAction::applyFolderPermissions.
    void applyFolderPermissions(Nembrik::DVFolderItemInfo &entry) const;

    /// Disable the local copy once the server has the item (CreatedDisabled, ModifiedDisabled).
    bool isDisableAfterSuccess() const { return m_disableAfterSuccess; }

private:
    /// The server no longer lists the folder (asked by id; a failed read counts as there).
    bool isGoneFromServer(const std::string &guid) const;

    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    SharedFolderHelper &m_sharedFolderHelper;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    const bool m_disableAfterSuccess;
};

} // namespace Sync
