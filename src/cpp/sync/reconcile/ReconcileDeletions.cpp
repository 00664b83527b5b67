// Folder deletions that would take along content the other side never had. Deleting a folder
// removes its whole tree, so a folder deleted on the server that still holds work the server
// never saw (new or edited items, items the filters keep out of the sync, uploads still
// pending) is not deleted here: its cached, unchanged items are, and the folder is created on
// the server again so the rest goes up into it. Likewise a folder deleted here is created again
// when the server has new or edited items in it.

#include "sync/reconcile/ReconcileChanges.h"

#include "dovaris/DVSyncableItem.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/scan/LocalScanner.h"
#include "sync/items/SyncConstants.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <filesystem>
#include <set>
#include <system_error>

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;
using Nembrik::PathUtils;

namespace Sync {

namespace {

/// Cache statuses of items whose local content the server does not hold.
bool isUnsyncedStatus(int32_t status)
{
    return status == static_cast<int32_t>(EItemInfoStatus::UploadPending) ||
        status == static_cast<int32_t>(EItemInfoStatus::LocalOnly) ||
        status == static_cast<int32_t>(EItemInfoStatus::Excluded) ||
        status == static_cast<int32_t>(EItemInfoStatus::InvalidChars);
}

bool isUploadPending(const CacheSyncItem &item)
{
    return item.isFile() &&
        item.getStatus() == static_cast<int32_t>(EItemInfoStatus::UploadPending);
}

/// A local change below a deleted folder that carries content to keep.
bool holdsLocalContent(const ChangeSyncItem &change)
{
    const ChangeType type = change.getChangeType();
    return change.getLocalItem() != nullptr && type != ChangeType::Deleted &&
        type != ChangeType::ReDownload;
}

/// A folder that a local change of this pass moved to path, from cachedPath where the cache holds
/// it.
struct FolderMove
{
    std::string path;
    std::string cachedPath;
};

/// The deepest move whose folder is path or holds it, by its path now or (cached) by the path the
/// cache holds; null when there is none.
const FolderMove *moveHolding(const std::vector<FolderMove> &moves, const std::string &path, bool cached)
{
    const FolderMove *found = nullptr;
    for (const FolderMove &move : moves) {
        const std::string &at = cached ? move.cachedPath : move.path;
        if ((at == path || PathUtils::isSubPath(at, path))
            && (found == nullptr || at.size() > (cached ? found->cachedPath : found->path).size()))
            found = &move;
    }
    return found;
}

/// What becomes of an item on disk below a folder deleted on the server.
enum class DiskItem { Kept, Deleted, LeftOut };

/// Paths strictly below folder of the items on disk that verdict keeps; a subtree it leaves out
/// is not walked. The folder lies at diskFolder on disk. Links are listed, never followed.
template <class Verdict>
std::vector<std::string> keptDiskItems(const std::string &folder, const std::string &diskFolder, Verdict verdict)
{
    const std::string metadataName = Nembrik::SyncConstants::getMetadataFileName();
    std::vector<std::string> found;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        diskFolder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == metadataName)
            continue;   // the folder's own identity file, not user content
        const std::string path = folder + it->path().string().substr(diskFolder.size());
        const DiskItem item = verdict(path);
        if (item == DiskItem::Kept)
            found.push_back(path);
        else if (item == DiskItem::LeftOut)
            it.disable_recursion_pending();
    }
    return found;
}

bool isAtOrBelowAny(const std::string &path, const std::vector<std::string> &folders)
{
    return PathUtils::containsPath(path, folders) || PathUtils::isUnderAnyFolder(path, folders);
}

/// The range of keys strictly below folder in a path-keyed list.
template <class List, class Visit>
void forEachBelow(const List &list, const std::string &folder, Visit visit)
{
    const std::string prefix = PathUtils::withTrailingSlash(folder);
    for (auto it = list.lowerBound(prefix);
         it != list.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        visit(*it->second);
}

} // namespace

void ReconcileChanges::uploadAsNewItem(const CacheSyncItem &cached, const std::string &path,
                                       ChangeList &out)
{
    std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(path);
    if (!item || item->getType() != cached.getType())
        return;
    FsStoreHelper(m_store).removeItem(cached.getType(), cached.getEntry());
    out.add(ChangeItemUtils::createItem(ChangeType::Created, item.get(), nullptr));
}

bool ReconcileChanges::keepLocallyDeletedFolder(ChangeSyncItem &local, ChangeList &out,
                                                const CacheList &cache)
{
    const CacheSyncItem *cached = local.getCacheItem();
    if (!local.isFolder() || local.getChangeType() != ChangeType::Deleted || cached == nullptr)
        return false;
    // Deleting the folder on the server would take along what the server holds and this device
    // never had (new or edited files below, server items its filters keep off this device);
    // the folder stays and the new items are fetched into it again instead.
    bool receives = false;
    forEachBelow(out, local.getPath(), [&](const ChangeSyncItem &change) {
        const ChangeKind kind = change.getChangeKind();
        receives = receives ||
            (kind.location == ChangeLocation::Remote && kind.type != ChangeType::Deleted) ||
            (kind.location == ChangeLocation::Local && kind.type == ChangeType::ReDownload);
    });
    forEachBelow(cache, cached->getPath(), [&](const CacheSyncItem &item) {
        const int32_t status = item.getStatus();
        receives = receives || (!item.getGuid().empty()
            && (status == static_cast<int32_t>(EItemInfoStatus::Excluded)
                || status == static_cast<int32_t>(EItemInfoStatus::InvalidChars)));
    });
    if (!receives)
        return false;
    LOG(WARNING) << "Folder with GUID: " << local.getGuid()
                 << " was deleted locally but the server has items in it this device never had: "
                 << LogUtils::obfuscatePath(local.getPath())
                 << " is created again, only its synced items are deleted";
    local.setProcessed(true);
    // At its path after the folder moves of this pass, where the new items are fetched into it;
    // the cache still holds it at the path before them.
    std::unique_ptr<ChangeSyncItem> restored = ChangeItemUtils::createReDownloadItem(*cached);
    restored->setPath(local.getPath());
    out.add(std::move(restored));
    return true;
}

ChangeList ReconcileChanges::handleRemoteDeletion(ChangeSyncItem &remote, ChangeList &local,
                                                  ChangeList &remoteChanges,
                                                  const CacheList &cache)
{
    ChangeList out;
    const CacheSyncItem *cached = remote.getCacheItem();
    if (remote.isFile()) {
        if (cached != nullptr && isUnsyncedStatus(cached->getStatus())) {
            LOG(WARNING) << "Item with GUID: " << remote.getGuid()
                         << " was deleted remotely but its local content is not synced: keep "
                         << LogUtils::obfuscatePath(remote.getPath());
            if (isUploadPending(*cached))
                uploadAsNewItem(*cached, remote.getPath(), out);
            if (m_inc != nullptr && remote.getRemoteItem() != nullptr)
                m_inc->removeItem(*remote.getRemoteItem());
            return out;
        }
        out.add(remote.clone());
        return out;
    }

    const std::string folder = remote.getPath();
    if (PathUtils::isUnderAnyFolder(folder, m_wholeDeletedFolders)) {
        out.add(remote.clone());
        return out;
    }
    // The changes hold the folder's items below its path after the moves of this pass; the cache
    // below its path before them; the disk below the first when a local move of an ancestor took
    // it there, below the second while a server move of an ancestor is still to be carried out.
    const std::string cachedFolder = cached != nullptr ? cached->getPath() : folder;
    std::error_code missing;
    const std::string diskFolder = !std::filesystem::exists(folder, missing)
            && std::filesystem::exists(cachedFolder, missing) ? cachedFolder : folder;
    std::set<std::string> kept;
    std::vector<ChangeSyncItem *> below;
    // Folders moved here inside the deleted folder or into it: one moved inside goes up anew with
    // what the server never saw (its synced items at their cached paths go with the delete); one
    // moved in keeps its server folder, which moves into the new one.
    std::vector<FolderMove> movedInside;
    std::vector<std::string> movedIn;
    forEachBelow(local, folder, [&](ChangeSyncItem &change) {
        below.push_back(&change);
        if (holdsLocalContent(change))
            kept.insert(change.getPath());
        const CacheSyncItem *item = change.getCacheItem();
        if (change.isProcessed() || !change.isFolder() || change.getChangeType() != ChangeType::Modified
            || item == nullptr || item->getPath() == change.getPath())
            return;
        if (PathUtils::isSubPath(cachedFolder, item->getPath()))
            movedInside.push_back({change.getPath(), item->getPath()});
        else
            movedIn.push_back(change.getPath());
    });
    // Cached items that a move of this pass, on either side, takes out of the folder.
    std::vector<std::string> movedOut;
    for (const ChangeList *changes : {&local, &remoteChanges}) {
        for (const auto &entry : *changes) {
            const ChangeSyncItem &change = *entry.second;
            const CacheSyncItem *item = change.getCacheItem();
            if (!change.isProcessed() && item != nullptr && PathUtils::isSubPath(cachedFolder, item->getPath())
                && change.getPath() != folder && !PathUtils::isSubPath(folder, change.getPath()))
                movedOut.push_back(item->getPath());
        }
    }
    const auto inCache = [&](const std::string &path) {
        const FolderMove *move = moveHolding(movedInside, path, false);
        return move != nullptr ? move->cachedPath + path.substr(move->path.size())
                               : cachedFolder + path.substr(folder.size());
    };
    const auto onDisk = [&](const std::string &path) { return diskFolder + path.substr(folder.size()); };
    const auto atPathNow = [&](const std::string &path) {
        const FolderMove *move = moveHolding(movedInside, path, true);
        return move != nullptr ? move->path + path.substr(move->cachedPath.size())
                               : folder + path.substr(cachedFolder.size());
    };
    if (!folder.empty()) {
        // Items the cache does not hold as synced are kept; what moves out or in is not the
        // deleted folder's.
        const auto verdict = [&](const std::string &path) {
            const std::string cachedPath = inCache(path);
            if (isAtOrBelowAny(path, movedIn) || isAtOrBelowAny(cachedPath, movedOut))
                return DiskItem::LeftOut;
            const CacheSyncItem *item = cache.get(cachedPath);
            return item == nullptr || isUnsyncedStatus(item->getStatus()) ? DiskItem::Kept : DiskItem::Deleted;
        };
        for (const std::string &path : keptDiskItems(folder, diskFolder, verdict))
            kept.insert(path);
    }
    if (kept.empty() || folder.empty()) {
        m_wholeDeletedFolders.push_back(folder);
        out.add(remote.clone());
        return out;
    }

    LOG(WARNING) << "Folder with GUID: " << remote.getGuid()
                 << " was deleted remotely but holds items that are not synced: "
                 << LogUtils::obfuscatePath(folder)
                 << " is created again, only its synced items are deleted";

    // The folder and every folder on the way to a kept item are created on the server anew.
    std::set<std::string> recreate {folder};
    for (const std::string &path : kept) {
        for (std::string parent = PathUtils::getParentPath(path);
             PathUtils::isSubPath(folder, parent); parent = PathUtils::getParentPath(parent)) {
            if (!isAtOrBelowAny(parent, movedIn))
                recreate.insert(parent);
        }
    }

    FsStoreHelper helper(m_store);
    for (const std::string &path : recreate) {
        const CacheSyncItem *entry = cache.get(inCache(path));
        if (entry == nullptr || !entry->isFolder())
            continue;   // a new local folder: its own Created change goes up
        std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(onDisk(path));
        if (!item || !item->isFolder())
            continue;
        item->setPath(path); // where the folder moves of this pass leave it
        helper.removeItem(ItemType::Dir, entry->getEntry());
        auto created = std::make_unique<ChangeSyncItem>(ItemType::Dir, std::move(item),
                                                        std::unique_ptr<CacheSyncItem>());
        created->setChangeKind({ChangeType::Created, ChangeLocation::Local});
        out.add(std::move(created));
    }

    // Local changes below: edits of items the server deleted go up as new items; new items go
    // up into the re-created folders (their parent is looked up again); deletions are done.
    for (ChangeSyncItem *change : below) {
        if (change->isProcessed())
            continue;
        const ChangeType type = change->getChangeType();
        if (recreate.count(change->getPath()) != 0 && change->isFolder() &&
            change->getCacheItem() != nullptr) {
            change->setProcessed(true);
            continue;
        }
        const CacheSyncItem *cachedItem = change->getCacheItem();
        const bool movedIn =
            cachedItem != nullptr && !PathUtils::isSubPath(cachedFolder, cachedItem->getPath());
        if (type == ChangeType::Modified && movedIn) {
            // Its server item lives outside the deleted folder: it moves into the new one.
            change->setParentGuid(std::string());
        } else if (type == ChangeType::Modified && change->getLocalItem() != nullptr) {
            change->setProcessed(true);
            if (const Nembrik::DVSyncableItem *entry = change->getCacheEntry())
                helper.removeItem(change->getType(), entry);
            std::unique_ptr<ChangeSyncItem> created =
                ChangeItemUtils::createItem(ChangeType::Created, change->getLocalItem(), nullptr);
            created->setPath(change->getPath());
            out.add(std::move(created));
        } else if (type == ChangeType::Created || type == ChangeType::RetryAdd) {
            change->setParentGuid(std::string());
        } else if (type == ChangeType::Deleted || type == ChangeType::ReDownload) {
            change->setProcessed(true);
            if (const Nembrik::DVSyncableItem *entry = change->getCacheEntry())
                helper.removeItem(change->getType(), entry);
        }
    }

    // Uploads that were still pending go up again as new items.
    for (const std::string &path : kept) {
        const CacheSyncItem *entry = cache.get(inCache(path));
        if (entry != nullptr && isUploadPending(*entry) && local.getItems(path).empty())
            uploadAsNewItem(*entry, path, out);
    }

    // Cached items that are neither kept nor on the way to a kept item are deleted; a deleted
    // folder takes its subtree with it.
    std::vector<std::string> deletedFolders;
    forEachBelow(cache, cachedFolder, [&](CacheSyncItem &item) {
        const std::string path = atPathNow(item.getPath());
        if (recreate.count(path) != 0 || kept.count(path) != 0 || !local.getItems(path).empty() ||
            PathUtils::isUnderAnyFolder(path, deletedFolders) || isAtOrBelowAny(item.getPath(), movedOut))
            return;
        auto placeholder = std::make_unique<RemoteSyncItem>(item.getType(), item.getGuid());
        placeholder->setDeleted(true);
        placeholder->setName(item.getName());
        auto deletion = std::make_unique<ChangeSyncItem>(item.getType(), std::move(placeholder),
                                                         item.clone());
        deletion->setChangeKind({ChangeType::Deleted, ChangeLocation::Remote});
        deletion->setPath(path);
        out.add(std::move(deletion));
        if (item.isFolder())
            deletedFolders.push_back(path);
    });

    // The server's deletions below are carried out above. Their incoming rows stay until a later
    // pass finds no cache row for them: a deletion that propagation skips (the folder's save
    // refused) is met again.
    forEachBelow(remoteChanges, folder, [&](ChangeSyncItem &change) {
        const CacheSyncItem *item = change.getCacheItem();
        if (!change.isProcessed() && change.getChangeType() == ChangeType::Deleted
            && (item == nullptr || !isAtOrBelowAny(item->getPath(), movedOut)))
            change.setProcessed(true);
    });
    if (m_inc != nullptr && remote.getRemoteItem() != nullptr)
        m_inc->removeItem(*remote.getRemoteItem());
    return out;
}

} // namespace Sync
