/*
 * Saves a folder's new name or place on the server first and changes the cache only after the
 * server has accepted it. propagate builds the row from the change, sends it through
 * UploadFolderAction::saveFolder, then stores it and rewrites the cached paths of the children. A
 * general save error leads to a second request in isGoneFromServer, which tells a deleted folder
 * from another refusal. History is written for success and for the two folder limits.
 */
#include "sync/propagation/UpdateRemoteFolderAction.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/propagation/UploadFolderAction.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Sync {

namespace {
// UpdateLocalFolderAction reports its folder updates with the same operation number.
constexpr int kHistoryLocalUpdate = 3;
// Folders pass this fixed value where files pass their own validation status.
constexpr int32_t kFolderValidation = 1;
} // namespace

UpdateRemoteFolderAction::UpdateRemoteFolderAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender, SharedFolderHelper &sharedFolderHelper,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, bool disableAfterSuccess)
    : m_cache(cache), m_eventSender(eventSender), m_sharedFolderHelper(sharedFolderHelper),
      m_requestManager(std::move(requestManager)), m_disableAfterSuccess(disableAfterSuccess)
{ }

// Defined here because destroying the unique_ptr needs the complete DVMediaRequestManager type,
// which the header only declares.
UpdateRemoteFolderAction::~UpdateRemoteFolderAction() = default;

Nembrik::DVRequestStatus UpdateRemoteFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    const std::string logPath = Nembrik::LogUtils::obfuscatePath(path);
    LOG(INFO) << "Updating remote folder: " << logPath << "; GUID = " << change.getGuid();
    std::unique_ptr<Nembrik::DVFolderItemInfo> entry =
        StoreItemsUtils::createFolderCacheItemToUpload(change);
    if (entry == nullptr)
        return Nembrik::DVRequestStatus::InvalidParam;
    // The guid makes the save address the existing folder, and the id ties the entry to its
    // present cache row.
    entry->setGuid(change.getGuid());
    entry->setId(change.getCacheItemId());
    entry->setParentGuid(StoreItemsUtils::getParentGuid(change, &m_cache));
    if (entry->getParentGuid().empty()) {
        LOG(ERROR) << "Item " << logPath << " with GUID: " << change.getGuid()
                   << " cannot be updated because parent GUID not set";
        return Nembrik::DVRequestStatus::InvalidParam;
    }

    const Nembrik::DVRequestStatus status = UploadFolderAction::saveFolder(*m_requestManager,
        m_sharedFolderHelper, *entry, m_disableAfterSuccess);
    if (status == Nembrik::DVRequestStatus::Success) {
        // The children lie where the cache holds the folder now: a move of an ancestor earlier
        // in this pass has already moved them from the path the scan saw.
        const std::unique_ptr<Nembrik::DVFolderItemInfo> stored = m_cache.getFolderByGuid(change.getGuid());
        const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
        // Suppose the scan saw /r/A/x, then A became /r/B, and x is now to be y. The stored row
        // gives /r/B/x, which matches the children's present paths, while the scan's /r/A/x would
        // match none. With neither row, old and new path are the same and the children keep their
        // paths.
        const std::string oldPath = stored != nullptr ? stored->getLocalItemPath()
                                    : cached != nullptr ? cached->getLocalItemPath()
                                                        : path;
        // Must follow the lookup above, because from here on the row holds the new path and the
        // old one could no longer be read from it.
        m_cache.updateFolderItem(entry.get());
        LOG(INFO) << "Updating child path with: " << Nembrik::LogUtils::obfuscatePath(oldPath)
                  << " --> " << logPath;
        FsStoreHelper(&m_cache).updateChildrenWithParentPath(oldPath, path);
        sendResultEvent(*entry, status);
        return status;
    }
    // FolderSaveError alone does not say why the save failed, so the server is asked once more
    // before the folder is reported as gone.
    if (status == Nembrik::DVRequestStatus::FolderSaveError && isGoneFromServer(change.getGuid())) {
        LOG(WARNING) << "Remote folder with GUID: " << change.getGuid()
                     << " was removed from the server since this pass's scan";
        return Nembrik::DVRequestStatus::FolderInvalidFolderId;
    }
    // These two limits are also shown in the history; other failures are only returned to the
    // caller.
    if (status == Nembrik::DVRequestStatus::FolderMaxCountReached
        || status == Nembrik::DVRequestStatus::FolderMaxNestingDepthReached)
        sendResultEvent(*entry, status);
    return status;
}

// Answers true only on evidence: a successful read that does not contain the guid. An empty guid
// proves nothing and gives false.
bool UpdateRemoteFolderAction::isGoneFromServer(const std::string &guid) const
{
    if (guid.empty())
        return false;
    Nembrik::DVEntryList folders;
    if (m_requestManager->getFolderItemsFromId(folders, {guid}) != Nembrik::DVRequestStatus::Success)
        return false;
    // The guid is compared for each entry, so a reply that lists only other items still means the
    // folder is gone, as does an empty one.
    for (const auto *entry : folders) {
        const auto *folder = dynamic_cast<const Nembrik::DVSyncableItem *>(entry);
        if (folder != nullptr && folder->getGuid() == guid)
            return false;
    }
    return true;
}

void UpdateRemoteFolderAction::sendResultEvent(const Nembrik::DVFolderItemInfo &entry,
    Nembrik::DVRequestStatus status) const
{
    Nembrik::HistoryEvent event(entry.getGuid(), entry.getLocalItemPath(), kHistoryLocalUpdate);
    event.setResult(historyResultFromStatus(status, kFolderValidation));
    event.setFolder();
    m_eventSender.sendHistoryEvent(event);
}

void UpdateRemoteFolderAction::applyFolderPermissions(Nembrik::DVFolderItemInfo &entry) const
{
    UploadFolderAction::applyFolderPermissions(m_sharedFolderHelper, entry);
}

} // namespace Sync
