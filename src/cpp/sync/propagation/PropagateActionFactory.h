#pragma once

#include "sync/propagation/PropagateActionFactoryInterface.h"

#include <cstdint>
#include <string>

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;
class MediaRequestManagerFactory;
class QuotaHandler;
class SharedFolderHelper;

/*
 * The action factory of one sync run. Picks the action class from the change's selective-sync
 * flag, its kind {type, location} and its item kind; the first matching row decides:
 *
 *   selective-sync change (any kind)   SelectiveSyncCacheUpdateAction (folder and file)
 *   Deleted, Local                     DeleteRemoteFolderAction / DeleteRemoteFileAction
 *   Deleted, Remote                    DeleteLocalFolderAction / DeleteLocalFileAction
 *   Created, Local                     UploadFolderAction / UploadFileAction (not disabled)
 *   Created, Remote; ReDownload, Local CreateLocalFolderAction / DownloadFileAction
 *   Modified or RetryAdd, Local        UpdateRemoteFolderAction / UpdateRemoteFileAction (not disabled)
 *   Modified, Remote                   UpdateLocalFolderAction / UpdateCacheUploadStatusAction
 *                                      when only the metadata changed, else DownloadFileAction
 *   Disabled, Local                    DisableLocalFolderAction / DisableLocalFileAction
 *   CreatedDisabled, Local             UploadFolderAction / UploadFileAction (disabled)
 *   ModifiedDisabled, Local            UpdateRemoteFolderAction / UpdateRemoteFileAction (disabled)
 *   anything else                      none (logged at Error)
 *
 * Actions that talk to the server get a request manager of their own, which they own: a plain
 * one for remote deletes, a folder one for folder uploads and updates, and an item one for file
 * transfers, chosen by the change's name (uploads of new or disabled items) or path (downloads
 * and updates). Everything else is borrowed and must outlive the factory and its actions.
 */
class PropagateActionFactory : public PropagateActionFactoryInterface
{
public:
    PropagateActionFactory(Nembrik::FileSystemStore &cache, const std::string &spoolPath,
                           EventSender &eventSender, QuotaHandler &quotaHandler,
                           const MediaRequestManagerFactory &requestManagerFactory,
                           SharedFolderHelper &sharedFolderHelper,
                           IncomingItemsStore &incomingStore);
    ~PropagateActionFactory() override;

    PropagateActionFactory(const PropagateActionFactory &) = delete;
    PropagateActionFactory &operator=(const PropagateActionFactory &) = delete;

    std::unique_ptr<PropagateAction> getPropagateAction(const ChangeSyncItem &change) const override;
    /// The server time of this pass's scan of the remote changes: a folder delete asks for
    /// what reached the folder since (0, the default, asks nothing).
    void setScanTime(int64_t serverTime) { m_scanTime = serverTime; }

private:
    std::unique_ptr<PropagateAction> folderAction(const ChangeSyncItem &change) const;
    std::unique_ptr<PropagateAction> fileAction(const ChangeSyncItem &change) const;

    Nembrik::FileSystemStore &m_cache;
    const std::string m_spoolPath;
    EventSender &m_eventSender;
    QuotaHandler &m_quotaHandler;
    const MediaRequestManagerFactory &m_requestManagerFactory;
    SharedFolderHelper &m_sharedFolderHelper;
    IncomingItemsStore &m_incomingStore;
    int64_t m_scanTime = 0;
};

} // namespace Sync
