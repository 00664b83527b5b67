/*
 * Brings the item cache, and where needed the local disk, in line with a selective-sync change.
 * propagate picks the cache operation by change type, gets the record to store from
 * createCacheEntry, and leaves modifications to applyModified, which also removes local files and
 * moves local folders. The cache is written before the matching incoming change is dropped.
 * Problems on disk are logged and do not alter the returned status.
 */
#include "sync/propagation/SelectiveSyncCacheUpdateAction.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

SelectiveSyncCacheUpdateAction::SelectiveSyncCacheUpdateAction(
    Nembrik::FileSystemStore &cache, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_incomingStore(incomingStore)
{ }

SelectiveSyncCacheUpdateAction::~SelectiveSyncCacheUpdateAction() = default;

// The caller owns the result and adds id and status itself. It is null for a remote-side change
// that carries no remote entry, so callers test it before use.
std::unique_ptr<Nembrik::DVSyncableItem>
SelectiveSyncCacheUpdateAction::createCacheEntry(const ChangeSyncItem &change) const
{
    if (change.getChangeKind().location == ChangeLocation::Remote) {
        const Nembrik::DVSyncableItem *remote = change.getRemoteEntry();
        return std::unique_ptr<Nembrik::DVSyncableItem>(remote != nullptr ? remote->clone()
                                                                          : nullptr);
    }
    if (change.isFolder())
        return StoreItemsUtils::createFolderCacheItemToUpload(change);
    return StoreItemsUtils::createFileCacheItemToUpload(change);
}

DVRequestStatus SelectiveSyncCacheUpdateAction::propagate(const ChangeSyncItem &change) const
{
    const int32_t status = static_cast<int32_t>(change.getTargetStatus());
    LOG(DEBUG) << "Cache update on item: " << LogUtils::obfuscatePath(change.getPath())
               << "; GUID = " << change.getGuid() << " item status: " << status;
    FsStoreHelper helper(&m_cache);
    switch (change.getChangeType()) {
    case ChangeType::Created:
        // Without a record nothing is added, yet the incoming change is still dropped below.
        if (std::unique_ptr<Nembrik::DVSyncableItem> entry = createCacheEntry(change)) {
            entry->setStatus(status);
            helper.addItem(change.getType(), entry.get());
        }
        break;
    case ChangeType::Modified:
        if (std::unique_ptr<Nembrik::DVSyncableItem> entry = createCacheEntry(change)) {
            // The record was made from the remote or the local side, so it is given the id of the
            // cached row it is meant to replace.
            entry->setId(change.getCacheItemId());
            entry->setStatus(status);
            applyModified(change, *entry);
        }
        break;
    case ChangeType::Deleted: {
        // Removal gets a blank record of the right kind that carries just the cached row's id, so
        // no remote or local item is needed here.
        std::unique_ptr<Nembrik::DVSyncableItem> entry;
        if (change.isFolder())
            entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        else
            entry = std::make_unique<Nembrik::DVSyncItemInfo>();
        entry->setId(change.getCacheItemId());
        helper.removeItem(change.getType(), entry.get());
        break;
    }
    default:
        break;
    }
    // Runs after the switch for each change type, also when applyModified returned early, so a
    // handled change does not stay in the incoming store.
    if (const RemoteSyncItem *remote = change.getRemoteItem())
        m_incomingStore.removeItem(*remote);
    return DVRequestStatus::Success;
}

// Files have their row updated first and may then lose the local copy. Folders found on disk are
// moved first, because the row must record where the folder really ended up.
void SelectiveSyncCacheUpdateAction::applyModified(const ChangeSyncItem &change,
                                                   Nembrik::DVSyncableItem &entry) const
{
    FsStoreHelper helper(&m_cache);
    const CacheSyncItem *cached = change.getCacheItem();
    const std::string cachePath = cached != nullptr ? cached->getPath() : std::string();
    const std::string path = change.getPath();

    if (!change.isFolder()) {
        helper.updateItem(change.getType(), &entry);
        // A non-empty cachePath also proves that cached is not null, which the dereference below
        // relies on. For a change that is not remote the local file is left alone.
        if (change.getChangeKind().location != ChangeLocation::Remote || cachePath.empty())
            return;
        // The copy leaves the computer only while it is what the cache recorded.
        if (LocalItemGuard::matchesCacheEntry(cachePath, *cached->getEntry()))
            Nembrik::FileSystem::removeFile(cachePath);
        else if (Nembrik::FileSystem::pathExists(cachePath))
            LOG(WARNING) << "Local file " << LogUtils::obfuscatePath(cachePath)
                         << " changed since the last sync, kept";
        return;
    }

    // There is no folder on disk to move, so only rows change: the folder's own, then its
    // children's, which are given the new path and the folder's status.
    if (cachePath.empty() || !Nembrik::FileSystem::folderExists(cachePath)) {
        helper.updateItem(change.getType(), &entry);
        helper.updateChildrenWithParentPathAndStatus(
            cachePath, path, static_cast<Nembrik::EItemInfoStatus>(entry.getStatus()));
        return;
    }

    // Holds the folder's actual location throughout. It starts at the old path and advances only
    // after a successful move, so a failed move or an empty target leaves it there.
    std::string placed = cachePath;
    if (cachePath != path) {
        // Moving into an existing folder would merge the trees: take a free name instead.
        const std::string target = Nembrik::FileSystem::pathExists(path)
            ? SyncUtils::checkAndGetItemDestinationPath(change,
                                                        LocalItemGuard::rootFolderOf(m_cache))
            : path;
        if (!target.empty()) {
            // The parent of the target may not exist yet, and the move needs a place to go.
            Nembrik::FileSystem::createFolder(Nembrik::FileSystem::getParentPath(target));
            if (Nembrik::FileSystem::moveRecursively(cachePath, target))
                placed = target;
            else
                LOG(ERROR) << "Cannot move folder " << LogUtils::obfuscatePath(cachePath)
                           << " to " << LogUtils::obfuscatePath(target);
        }
    }
    // The record must name the real location. If moving /r/A to /r/B fails, placed is still /r/A,
    // so the row is stored with that path and the name A instead of the wanted ones.
    if (placed != path) {
        entry.setLocalItemPath(placed);
        entry.setName(Nembrik::FileSystem::getFileName(placed));
    }
    helper.updateItem(change.getType(), &entry);
    // Child rows follow only a folder that really moved; otherwise their paths still match the
    // disk.
    if (placed != cachePath)
        helper.updateChildrenWithParentPath(cachePath, placed);
}

} // namespace Sync
