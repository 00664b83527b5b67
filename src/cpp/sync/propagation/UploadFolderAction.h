#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

class EventSender;

namespace Nembrik {
class DVFolderItemInfo;
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class SharedFolderHelper;

/*
 * Carries a new local folder to the server and caches it (status 1, or 13 for a folder created
 * inside an excluded folder). A folder the server refuses for its folder count or depth limits is
 * cached with status 8 and its status returned.
 */
class UploadFolderAction : public PropagateAction
{
public:
    UploadFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        SharedFolderHelper &sharedFolderHelper,
        std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, bool disableAfterSuccess);
    ~UploadFolderAction() override;

    UploadFolderAction(const UploadFolderAction &) = delete;
    UploadFolderAction &operator=(const UploadFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;
    /// The history event of the upload (operation 2, folder).
    void sendResultEvent(const Nembrik::DVFolderItemInfo &entry,
        Nembrik::DVRequestStatus status) const;
    /// Access, share and link permissions and share type of the entry's path.
    void applyFolderPermissions(Nembrik::DVFolderItemInfo &entry) const;
    /// The same copy from helper, for every folder saved to the server.
    static void applyFolderPermissions(const SharedFolderHelper &helper,
        Nembrik::DVFolderItemInfo &entry);
    /// Saves the folder on the server; on Success the entry takes the server's guid, its time
    /// in seconds, status 13 (disableAfterSuccess) or 1, and the permissions of its path.
    static Nembrik::DVRequestStatus saveFolder(Nembrik::DVMediaRequestManager &requestManager,
        const SharedFolderHelper &helper, Nembrik::DVFolderItemInfo &entry,
        bool disableAfterSuccess);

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
