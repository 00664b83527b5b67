/*
 * Makes one folder on disk and its cache row agree with the server's record. propagate works out
 * where the folder should lie, renames it there if needed and rewrites the cached paths below it.
 * It then reads the folder back from disk and builds a fresh row from that reading and the remote
 * record. The incoming item is removed only after that row has been handed to the cache, so each
 * early return leaves it in its store.
 */
#include "sync/propagation/UpdateLocalFolderAction.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;

namespace {
constexpr int kHistoryLocalUpdate = 3;
}

UpdateLocalFolderAction::UpdateLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

UpdateLocalFolderAction::~UpdateLocalFolderAction() = default;

DVRequestStatus UpdateLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    LOG(INFO) << "Updating local folder: " << LogUtils::obfuscatePath(path)
              << "; GUID = " << change.getGuid();
    const RemoteSyncItem *remote = change.getRemoteItem();
    const CacheSyncItem *cached = change.getCacheItem();
    if (remote == nullptr || cached == nullptr)
        return DVRequestStatus::InvalidParam;
    const int32_t cachedStatus = cached->getStatus();

    std::string newPath = path;
    if (SyncItemUtils::isRemotelyMoved(change)) {
        // The path in the change dates from the scan and is only the fallback; the row found by
        // guid is preferred, as it may have been rewritten since.
        std::string oldPath = cached->getPath();
        if (std::unique_ptr<Nembrik::DVFolderItemInfo> byGuid =
                m_cache.getFolderByGuid(change.getGuid()))
            oldPath = byGuid->getLocalItemPath();
        // A change of parent only leaves the folder where it is.
        if (oldPath != path) {
            newPath = SyncUtils::checkAndGetItemDestinationPath(
                change, LocalItemGuard::rootFolderOf(m_cache));
            if (newPath.empty())
                return DVRequestStatus::GenericError;
            // A failed rename has two outcomes. If the source still exists, nothing is stored and
            // the old row stays for another try; if it is gone, an empty folder at the new path
            // takes its place.
            if (!Nembrik::FileSystem::renameFile(oldPath, newPath)) {
                if (Nembrik::FileSystem::pathExists(oldPath)) {
                    LOG(ERROR) << "Cannot move folder, try next time";
                    return DVRequestStatus::Success;
                }
                LOG(ERROR) << "Create folder, move source not found";
                Nembrik::FileSystem::createFolder(newPath);
            }
        }
        // This also runs when oldPath equals path, because leaving InvalidChars must still set the
        // children to Reenabled.
        FsStoreHelper helper(&m_cache);
        if (cachedStatus == static_cast<int32_t>(EItemInfoStatus::InvalidChars)) {
            LOG(INFO) << "Reenable folder children because it no longer have Invalid chars in "
                         "its name";
            helper.updateChildrenWithParentPathAndStatus(oldPath, newPath,
                                                         EItemInfoStatus::Reenabled);
        } else {
            helper.updateChildrenWithParentPath(oldPath, newPath);
        }
    }

    std::unique_ptr<LocalSyncItem> local = createLocalSyncItem(newPath);
    // Only a folder being reenabled may be created here; with another status a missing folder ends
    // in GenericError below.
    if (!local && cachedStatus == static_cast<int32_t>(EItemInfoStatus::Reenabled)) {
        Nembrik::FileSystem::createFolder(newPath);
        LOG(WARNING) << "no local item where foundl try to create one";
        local = createLocalSyncItem(newPath);
    }
    if (!local || !local->isFolder()) {
        LOG(ERROR) << "Cannot access local folder: " << LogUtils::obfuscatePath(newPath);
        return DVRequestStatus::GenericError;
    }

    std::unique_ptr<Nembrik::DVFolderItemInfo> entry =
        StoreItemsUtils::createFolderCacheItem(*local, *remote);
    if (!entry)
        return DVRequestStatus::GenericError;
    // The entry was built without the change, so it needs the id of the row it replaces.
    entry->setId(change.getCacheItemId());
    DVRequestStatus result = DVRequestStatus::Success;
    // If the server path is /r/B but the folder had to become /r/B (1), the row is marked and the
    // result is DownloadedFolderWasMoved. The row is still stored and the incoming item still
    // removed.
    if (newPath != path) {
        LocalItemGuard::markStoredElsewhere(*entry, *local);
        result = DVRequestStatus::DownloadedFolderWasMoved;
    }
    m_cache.updateFolderItem(entry.get());
    m_incomingStore.removeItem(*remote);
    sendResultEvent(*entry, result);
    return result;
}

void UpdateLocalFolderAction::sendResultEvent(const Nembrik::DVFolderItemInfo &folder,
                                              DVRequestStatus status) const
{
    LocalItemGuard::sendHistory(m_eventSender, folder.getGuid(), folder.getLocalItemPath(),
                                kHistoryLocalUpdate, historyResultFromStatus(status, 1), true);
}

} // namespace Sync
