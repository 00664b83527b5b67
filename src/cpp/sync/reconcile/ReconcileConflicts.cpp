// Conflicts of a remote change with a local change: the same item changed on both sides (same
// guid), or two different items at one path.

#include "sync/reconcile/ReconcileChanges.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "platform/filesystem/FileSystemOS.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/scan/LocalScanner.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/utils/SyncUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <cstring>
#include <set>

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;
using Nembrik::PathUtils;

namespace Sync {

namespace {

void logNotImplemented(const char *where, const ChangeSyncItem &local, const ChangeSyncItem &remote)
{
    LOG(ERROR) << where << "Not implemented conflict handling: Remote change - "
               << remote.getChangeType() << "; local change - " << local.getChangeType();
}

/// Where the item of a change lies on disk now: its local item, else its cache row.
std::string diskPath(const ChangeSyncItem &change)
{
    // The two paths can differ. Once a folder above the item is moved in this pass, the change's
    // own path already lies below the folder's new place while the file still stands in the old
    // one. Code that renames files, or asks what lies inside a folder on disk, has to use this
    // path. A change with neither a local item nor a cache row yields an empty string.
    if (const LocalSyncItem *item = change.getLocalItem())
        return item->getPath();
    const CacheSyncItem *cached = change.getCacheItem();
    return cached != nullptr ? cached->getPath() : std::string();
}

/// A folder this device moved or renamed: its server item still stands at another path.
bool isMovedHere(const ChangeSyncItem &local)
{
    // The comparison needs the cache row, which records the place both sides last agreed on. With
    // a row at /r/A and a change at /r/B the result is true; a Modified change still at /r/A was
    // only edited, and a Created one has no earlier place to have moved from.
    const CacheSyncItem *cached = local.getCacheItem();
    return local.getChangeType() == ChangeType::Modified && cached != nullptr &&
        cached->getPath() != local.getPath();
}

} // namespace

// Chooses a handler by the pair of change types, with the server's type tested first. The returned
// list replaces the pair in propagation. An empty list does not mean failure as such: several
// handlers settle the conflict in the caches alone and leave nothing to carry out.
ChangeList ReconcileChanges::handleConflict(ChangeSyncItem &local, const ChangeSyncItem &remote)
{
    // Tested ahead of the type table, so it wins whatever the two change types are. Further down,
    // a Modified pair would go through the file comparison, which may set a conflict copy aside
    // although the server's bytes are the same.
    if (local.isFile() && SyncItemUtils::isMetadataOnlyRemoteChange(remote) &&
        SyncItemUtils::isUnvalidatedLocalChange(local))
        return handleRemoteMetadataOnlyModificationConflict(local, remote);

    const ChangeType r = remote.getChangeType();
    const ChangeType l = local.getChangeType();
    if (r == ChangeType::Deleted && l == ChangeType::Deleted)
        return handleBothDeletedConflict(local, remote);
    if (r == ChangeType::Deleted && l == ChangeType::Modified)
        return handleRemoteDeletedLocalModifiedConflict(local, remote);
    if (r == ChangeType::Modified && l == ChangeType::Deleted)
        return handleRemoteModifiedLocalDeleteConflict(local, remote);
    if (r == ChangeType::Modified && l == ChangeType::ReDownload)
        return handleRemoteModifiedLocalRedownload(local, remote);
    if (r == ChangeType::Deleted && l == ChangeType::ReDownload)
        return handleRemoteDeleteLocalRedownload(local, remote);
    if (r == ChangeType::Modified && l == ChangeType::Modified)
        return handleModificationConflict(local, remote);
    logNotImplemented("Sync::ReconcileChanges::handleConflict", local, remote);
    return ChangeList();
}

// Both sides already agree, so only bookkeeping is left: the cache row and the incoming record of
// the item go away and the local change is marked processed, which keeps the later local pass from
// sending a delete for an item the server no longer has.
ChangeList ReconcileChanges::handleBothDeletedConflict(ChangeSyncItem &local,
                                                       const ChangeSyncItem &remote)
{
    LOG(INFO) << "Item with GUID: " << remote.getGuid()
              << " was deleted locally and remotely: no action needed";
    if (const Nembrik::DVSyncableItem *entry = local.getCacheEntry())
        FsStoreHelper(m_store).removeItem(local.getType(), entry);
    if (const RemoteSyncItem *item = remote.getRemoteItem()) {
        if (m_inc != nullptr)
            m_inc->removeItem(*item);
        if (item->getEntry() != nullptr)
            sendHistoryEvent(*item->getEntry(), Nembrik::HistoryEvent::LocalDelete,
                             item->getType());
    }
    local.setProcessed(true);
    return ChangeList();
}

// The server item is gone, so the edit cannot be sent as an update to it. The local item is cloned
// into a change without a cache row, which makes it a plain new upload, and the old row is removed
// because it describes an item that no longer exists on the server.
ChangeList ReconcileChanges::handleRemoteDeletedLocalModifiedConflict(ChangeSyncItem &local,
                                                                      const ChangeSyncItem &remote)
{
    LOG(INFO) << "Item with GUID: " << remote.getGuid()
              << " was deleted remotely but locally modified: upload item as new one";
    ChangeList out;
    local.setProcessed(true);
    // The input change is turned into a new item as well, so code that still looks at it in this
    // pass sees the same kind as the upload and not an edit of a deleted server item.
    local.setChangeKind({ChangeType::Created, ChangeLocation::Local});
    if (local.getLocalItem() != nullptr) {
        auto upload = std::make_unique<ChangeSyncItem>(
            local.getType(), local.getLocalItem()->clone(), std::unique_ptr<CacheSyncItem>());
        upload->setChangeKind({ChangeType::Created, ChangeLocation::Local});
        out.add(std::move(upload));
    }
    const Nembrik::DVSyncableItem *entry = remote.getCacheEntry();
    // The upload is already in the output at this point, so a row that cannot be removed costs
    // only an error in the log and never the local edit.
    if (entry != nullptr && FsStoreHelper(m_store).removeItem(remote.getType(), entry)) {
        if (m_sender != nullptr) {
            Nembrik::HistoryEvent event(remote.getGuid(), remote.getPath(),
                                        Nembrik::HistoryEvent::RemoteDelete);
            event.setResult(1);
            m_sender->sendHistoryEvent(event);
        }
    } else {
        LOG(ERROR) << "Error removing item with GUID: " << remote.getGuid()
                   << " from local store";
    }
    return out;
}

// An update on the server outranks a delete made here: the remote change goes out and the item
// comes back, while the local delete is dropped by marking it processed. Nothing is deleted on the
// server.
ChangeList ReconcileChanges::handleRemoteModifiedLocalDeleteConflict(ChangeSyncItem &local,
                                                                     const ChangeSyncItem &remote)
{
    return keepRemoteChange(local, remote,
                            " was deleted locally but remotely has an update: restore item");
}

ChangeList ReconcileChanges::handleRemoteModifiedLocalRedownload(ChangeSyncItem &local,
                                                                 const ChangeSyncItem &remote)
{
    return keepRemoteChange(local, remote,
                            " was scheduled to redownload locally but remotely has an update: "
                            "use remote item");
}

// A pending redownload holds no edit of the user, only the wish to fetch the server's bytes again.
// With the server item gone there is nothing to fetch, so the remote delete can go ahead without a
// copy being kept.
ChangeList ReconcileChanges::handleRemoteDeleteLocalRedownload(ChangeSyncItem &local,
                                                               const ChangeSyncItem &remote)
{
    return keepRemoteChange(local, remote,
                            " was scheduled to redownload locally but remotely was deleted: just "
                            "remove");
}

// The shared ending of the conflicts that the server wins. Marking the local change keeps it from
// being propagated later in the pass against the remote one, and the clone is needed because the
// output owns its changes while the input lists keep theirs.
ChangeList ReconcileChanges::keepRemoteChange(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                              const char *what)
{
    LOG(INFO) << "Item with GUID: " << remote.getGuid() << what;
    local.setProcessed(true);
    ChangeList out;
    out.add(remote.clone());
    return out;
}

// The local change goes out as it is and the remote one is consumed here: its incoming record is
// removed, since nothing has to be downloaded for it. The processed flag is set because the clone
// now stands for the local change, which would otherwise go out twice.
ChangeList
ReconcileChanges::handleRemoteMetadataOnlyModificationConflict(ChangeSyncItem &local,
                                                               const ChangeSyncItem &remote)
{
    LOG(INFO) << "Item " << LogUtils::obfuscatePath(local.getPath()) << " GUID = "
              << local.getGuid()
              << " has local update and remotely only metadata changed, proceed with local "
                 "update only";
    local.setProcessed(true);
    ChangeList out;
    out.add(local.clone());
    if (const RemoteSyncItem *item = remote.getRemoteItem()) {
        if (m_inc != nullptr)
            m_inc->removeItem(*item);
        if (item->getEntry() != nullptr)
            sendHistoryEvent(*item->getEntry(), Nembrik::HistoryEvent::LocalDelete,
                             item->getType());
    }
    return out;
}

// Compares the cache row with the server record: the same etag means the same content, and the
// same parent and name mean the same place, so whatever else differs is metadata. A rename from
// a.txt to b.txt with an unchanged etag gives false, as does a missing record on either side.
bool ReconcileChanges::isRemoteMetadataOnlyChange(const ChangeSyncItem &remote) const
{
    if (remote.getChangeKind() != ChangeKind {ChangeType::Modified, ChangeLocation::Remote} ||
        !remote.isFile())
        return false;
    const Nembrik::DVSyncItemInfo *cache = remote.getCacheSyncItemInfo();
    const Nembrik::DVSyncItemInfo *server = remote.getRemoteSyncItemInfo();
    return cache != nullptr && server != nullptr &&
        cache->getRemoteItemEtag() == server->getRemoteItemEtag() &&
        cache->getParentGuid() == server->getParentGuid() && cache->getName() == server->getName();
}

// For files the tests run from the cheapest outcome to the costliest: metadata only, an upload the
// cache has not recorded yet, the same move on both sides, a move here with an edit there, and
// last a real conflict. Each test assumes the ones before it have failed, so their order matters.
ChangeList ReconcileChanges::handleModificationConflict(ChangeSyncItem &local,
                                                        const ChangeSyncItem &remote)
{
    if (local.isFolder()) {
        logNotImplemented("Sync::ReconcileChanges::handleModificationConflict", local, remote);
        return ChangeList();
    }
    if (isRemoteMetadataOnlyChange(remote))
        return handleRemoteMetadataOnlyModificationConflict(local, remote);

    // The row waits for an upload to be confirmed and the file still has the time and size stored
    // in it, so nothing was edited since. If the server's size and path match too, its change is
    // taken as that upload coming back. With a row and a file of 100 bytes and equal times, a
    // server size of 100 only updates the row; a size of 120 falls through and, at the same path,
    // ends as a conflict copy.
    const CacheSyncItem *cache = local.getCacheItem();
    const LocalSyncItem *item = local.getLocalItem();
    if (cache != nullptr && item != nullptr &&
        cache->getStatus() == static_cast<int32_t>(EItemInfoStatus::UploadPending) &&
        item->getModificationTime() == cache->getModificationTime() &&
        item->getSize() == cache->getSize() && remote.getSize() == local.getSize() &&
        local.getPath() == remote.getPath()) {
        LOG(INFO) << "File was uploaded update the cache: " << local << " remote: " << remote;
        const Nembrik::DVSyncItemInfo *cacheInfo = local.getCacheSyncItemInfo();
        const Nembrik::DVSyncItemInfo *server = remote.getRemoteSyncItemInfo();
        if (cacheInfo != nullptr && server != nullptr) {
            local.setProcessed(true);
            // The row belongs to the change and is only readable here, so a clone takes the
            // server's fields and is stored. Without this update the row would stay pending and
            // the same pair would come up again.
            std::unique_ptr<Nembrik::DVSyncItemInfo> copy(
                static_cast<Nembrik::DVSyncItemInfo *>(cacheInfo->clone()));
            StoreItemsUtils::copyServerFields(*copy, *server);
            if (m_store != nullptr)
                m_store->updateItem(copy.get());
            if (m_inc != nullptr)
                m_inc->removeItem(*remote.getRemoteItem());
            sendHistoryEvent(*cacheInfo, Nembrik::HistoryEvent::RemoteAdd, ItemType::File);
        }
        return ChangeList();
    }
    if (cache != nullptr && item != nullptr && local.getPath() == remote.getPath() &&
        item->getModificationTime() == cache->getModificationTime() &&
        item->getSize() == cache->getSize()) {
        // Both sides moved or renamed the file to one place and neither changed its bytes:
        // only the cache follows.
        const Nembrik::DVSyncItemInfo *cacheInfo = local.getCacheSyncItemInfo();
        const Nembrik::DVSyncItemInfo *server = remote.getRemoteSyncItemInfo();
        // The etag separates a shared move from a move with an edit. If it differs, the server's
        // bytes are not on this device yet, and updating only the cache would record them as
        // synced without a download.
        if (cacheInfo != nullptr && server != nullptr &&
            cacheInfo->getRemoteItemEtag() == server->getRemoteItemEtag()) {
            LOG(INFO) << "File GUID: " << local.getGuid()
                      << " was moved the same way on both sides: update the cache";
            local.setProcessed(true);
            std::unique_ptr<Nembrik::DVSyncItemInfo> copy(
                static_cast<Nembrik::DVSyncItemInfo *>(cacheInfo->clone()));
            // The row still names the place before the move. Path, name and parent have to change
            // together with the server's fields, or the next comparison would see the file as
            // moved once more.
            copy->setLocalItemPath(local.getPath());
            copy->setName(server->getName());
            copy->setParentGuid(server->getParentGuid());
            StoreItemsUtils::copyServerFields(*copy, *server);
            if (m_store != nullptr)
                m_store->updateItem(copy.get());
            if (m_inc != nullptr)
                m_inc->removeItem(*remote.getRemoteItem());
            return ChangeList();
        }
    }
    // An empty result means that the merge does not apply. That is enough of a signal because the
    // merge marks the local change only after its last early return, so the conflict handler below
    // still finds both changes untouched.
    ChangeList merged = mergeLocalMoveWithRemoteEdit(local, remote);
    if (!merged.empty())
        return merged;
    return handleFileModificationConflict(local, remote);
}

ChangeList ReconcileChanges::mergeLocalMoveWithRemoteEdit(ChangeSyncItem &local,
                                                          const ChangeSyncItem &remote)
{
    ChangeList out;
    const CacheSyncItem *cache = local.getCacheItem();
    const LocalSyncItem *item = local.getLocalItem();
    // Each test rules out one reason to keep two versions: equal paths mean no separate move here,
    // a changed time or size means the bytes were edited here too, and a move on the server leaves
    // two competing places for one file.
    if (cache == nullptr || item == nullptr || local.getPath() == remote.getPath() ||
        item->getModificationTime() != cache->getModificationTime() ||
        item->getSize() != cache->getSize() || SyncItemUtils::isRemotelyMoved(remote))
        return out;
    // The server's change is rewritten below to fit the new place, so this works on a clone; the
    // caller's change stays as it was even when one of the records turns out to be missing and the
    // merge is given up.
    std::unique_ptr<ChangeSyncItem> download = remote.clone();
    RemoteSyncItem *server = download->getRemoteItem();
    CacheSyncItem *known = download->getCacheItem();
    if (server == nullptr || server->getEntry() == nullptr || known == nullptr ||
        known->getEntry() == nullptr)
        return out;
    LOG(INFO) << "File GUID: " << local.getGuid() << " moved here to "
              << LogUtils::obfuscatePath(local.getPath())
              << " and edited on the server: move it there and download the edit to its new place";
    local.setProcessed(true);
    // The download meets the file where the move leaves it, under the name the server gets.
    const std::string name = item->getName();
    // Say the row has /r/a.txt, the file was moved here to /r/d/b.txt and the server edited a.txt.
    // The download then gets the name b.txt, the parent guid of d and the path /r/d/b.txt, in both
    // its server and its cache record. If either kept a.txt, the download would describe a file at
    // the place the move has just emptied.
    server->getEntry()->setName(name);
    server->getEntry()->setParentGuid(local.getParentGuid());
    known->setPath(local.getPath());
    known->getEntry()->setName(name);
    known->getEntry()->setLocalItemPath(local.getPath());
    known->getEntry()->setParentGuid(local.getParentGuid());
    download->setPath(local.getPath());
    download->setParentGuid(local.getParentGuid());
    // Added in the order in which they have to take effect: the download expects the file at the
    // place that the move gives it. Both carry the same guid and path, which
    // moveNewItemsOffServerPaths recognises as one item and not as a clash.
    out.add(local.clone());
    out.add(std::move(download));
    return out;
}

// Callers put the server's item at the path only after this has succeeded, so the local bytes are
// out of the way before anything can be written over them. The file is renamed on disk at once,
// during reconcile, and not later by propagation.
std::unique_ptr<ChangeSyncItem> ReconcileChanges::makeConflictCopy(const ChangeSyncItem &local)
{
    const LocalSyncItem *item = local.getLocalItem();
    const std::string oldPath = item != nullptr ? item->getPath() : local.getPath();
    // The free name is taken in the folder that holds the item now: when the pass moves a
    // folder above it, the change's path lies below that folder's new place, which propagation
    // makes later, and the copy's change is placed there.
    const std::string newPath = item != nullptr
        ? SyncUtils::generateNameForConflictItem(local.getName(), oldPath, item->getModificationTime())
        : std::string();
    // Empty when the change has no local item or no free name came back; both cases end in the
    // error below without touching the disk.
    if (!newPath.empty()) {
        // Never replace: something may have appeared at the free name since it was chosen.
        const int rc = Nembrik::FileSystemOS::renameNoReplace(oldPath, newPath);
        if (rc == 0) {
            // Read back from disk, so the change describes the file that really stands at the new
            // name. A file that cannot be read there counts as a failure, even though the rename
            // was done.
            std::unique_ptr<LocalSyncItem> copy = createLocalSyncItem(newPath);
            if (copy) {
                LOG(INFO) << "Local conflicted file was successfully moved: "
                          << LogUtils::obfuscatePath(oldPath) << " --> "
                          << LogUtils::obfuscatePath(newPath);
                std::unique_ptr<ChangeSyncItem> change =
                    ChangeItemUtils::createItem(ChangeType::Created, copy.get(), nullptr);
                // Suppose the file is still at /r/old/f.txt while its change already lies at
                // /r/new/f.txt, and the free name is f-2.txt. The local item keeps /r/old/f-2.txt,
                // where the file is now, and the change gets /r/new/f-2.txt, where it will be once
                // the folder above has moved.
                if (change && oldPath != local.getPath())
                    change->setPath(PathUtils::getParentPath(local.getPath()) + "/" + change->getName());
                return change;
            }
        } else {
            LOG(ERROR) << "Rename failed: " << std::strerror(rc);
        }
    }
    LOG(ERROR) << "Unable to move conflicted local file: " << LogUtils::obfuscatePath(oldPath)
               << " --> " << LogUtils::obfuscatePath(newPath) << "; try again next sync";
    return nullptr;
}

// Both sides changed the content, so both versions are kept: the server's under the item's guid
// and the local one as a new item. Whether a rename is needed depends on the paths, since only
// files at the same path get in each other's way.
ChangeList ReconcileChanges::handleFileModificationConflict(ChangeSyncItem &local,
                                                            const ChangeSyncItem &remote)
{
    local.setProcessed(true);
    ChangeList out;
    if (local.getPath() == remote.getPath()) {
        LOG(INFO) << "File GUID: " << local.getGuid() << " has modification conflict: "
                  << LogUtils::obfuscatePath(local.getPath()) << "; try to move local file";
        std::unique_ptr<ChangeSyncItem> copy = makeConflictCopy(local);
        // The local change is already marked and nothing is returned, so neither version is
        // propagated: the edit is not sent over the server's content and the server's file is not
        // written over the edit. The pair is left for the next sync.
        if (!copy)
            return out;
        std::unique_ptr<ChangeSyncItem> download = remote.clone();
        // The file that the remote change would have updated has just been renamed away, so the
        // server's content is requested as a fresh download. This kind is also what
        // bringsServerItem looks for, so the path still counts as taken by the server.
        download->setChangeKind({ChangeType::ReDownload, ChangeLocation::Local});
        out.add(std::move(download));
        out.add(std::move(copy));
        if (remote.getRemoteEntry() != nullptr)
            sendHistoryEvent(*remote.getRemoteEntry(), 10, ItemType::File);
        return out;
    }
    LOG(INFO) << "File GUID: " << local.getGuid()
              << " has modification conflict, and different path local: "
              << LogUtils::obfuscatePath(local.getPath())
              << "; remote: " << LogUtils::obfuscatePath(remote.getPath())
              << "; consider local as new one";
    // The server version is fetched afresh to its new place; the edited file stays where it is
    // and goes up as a new item. Moving it along with the server's move would record old server
    // content as in sync over the edit.
    std::unique_ptr<ChangeSyncItem> download = remote.clone();
    download->setChangeKind({ChangeType::ReDownload, ChangeLocation::Local});
    out.add(std::move(download));
    // Without a cache row the change has no tie to the old server item, so the edit goes up beside
    // the server's version and not as an update of it.
    out.add(ChangeItemUtils::createItem(ChangeType::Created, local.getLocalItem(), nullptr));
    return out;
}

// Works in a fixed order: rename on disk, build the change for the new name, re-path what lies
// below in both lists, then output the server's item and the moved one. The two input lists are
// changed in place, so later steps of the pass already see the new paths.
ChangeList ReconcileChanges::moveLocalItemAside(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                              ChangeList &localChanges, ChangeList &remoteChanges)
{
    local.setProcessed(true);
    ChangeList out;
    // Two bases are kept because the place in the lists and the place on disk can differ while a
    // folder move above is still ahead. Every path below is rebuilt from the base of its own kind.
    const std::string from = local.getPath();
    const std::string fromOnDisk = diskPath(local);
    std::unique_ptr<ChangeSyncItem> copy = makeConflictCopy(local);
    if (!copy)
        return out;
    LOG(INFO) << "Handled path conflict, local item moved aside - local: " << local << " remote: " << remote;
    if (local.getChangeType() == ChangeType::Modified) {
        // An item moved here keeps its server item: the move goes to the free name instead.
        std::unique_ptr<ChangeSyncItem> move = ChangeItemUtils::createItem(
            ChangeType::Modified, copy->getLocalItem(), local.getCacheItem());
        if (!move)
            return out;
        // The free name lies in the same folder as the old one, so the parent guid carries over.
        // The path comes from the copy, which already allows for a folder above whose move is
        // still to come.
        move->setParentGuid(local.getParentGuid());
        move->setPath(copy->getPath());
        copy = std::move(move);
    }
    const std::string to = copy->getPath();
    const std::string toOnDisk = diskPath(*copy);
    // Swaps the leading part and keeps the rest. With from /r/A and to /r/A-2, a change at
    // /r/A/x/y.txt keeps "/x/y.txt" and becomes /r/A-2/x/y.txt. The change's path is cut without a
    // check, so callers must first make sure that it begins with from; the disk path is checked
    // here, because an item may be stored elsewhere.
    const auto follow = [&](ChangeSyncItem &change) {
        if (LocalSyncItem *item = change.getLocalItem()) {
            const std::string onDisk = item->getPath();
            if (PathUtils::isSubPath(fromOnDisk, onDisk))
                item->setPath(toOnDisk + onDisk.substr(fromOnDisk.size()));
        }
        change.setPath(to + change.getPath().substr(from.size()));
    };
    // Local changes of what lies below the folder on disk; a change placed below the path only
    // by the server's move there (a delete inside the server's folder) stays.
    const auto below = localChanges.getRangeBelow(from);
    for (auto it = below.first; it != below.second; ++it) {
        if (it->second->getPath().compare(0, from.size(), from) == 0 &&
            PathUtils::isSubPath(fromOnDisk, diskPath(*it->second)))
            follow(*it->second);   // else keyed below the folder, but placed elsewhere since
    }
    // Giving a change a new path does not alter the key it is filed under. The keys are renewed
    // only after the loop, because doing so inside it would disturb the range being walked; left
    // out, lookups by the new paths would miss these changes.
    localChanges.rekeyBelow(from);
    // Server changes below the path: those of items inside the local folder (cached below it on
    // disk, or where a folder moved here has them cached, or new in such a folder) follow it;
    // those of the server's folder, of items in it and of what is new there stay.
    const std::string cachedFrom = isMovedHere(local) ? local.getCacheItem()->getPath() : std::string();
    // The second test is for a folder moved here whose rows still have the old place. If /r/Old
    // was moved to /r/A, a server edit of an item cached at /r/Old/f belongs to the local folder
    // although /r/Old is not below /r/A.
    const auto cachedInside = [&](const std::string &path) {
        return PathUtils::isSubPath(fromOnDisk, path) ||
            (!cachedFrom.empty() && PathUtils::isSubPath(cachedFrom, path));
    };
    // Guids found to be inside the local folder, starting with the folder itself if it has a
    // server item. They are needed for chains of new server items: a new file in a new folder has
    // no cache row and neither has its parent, so only this set links it to the folder. It relies
    // on parents coming before their children, as they do in path order.
    std::set<std::string> mine;
    if (!cachedFrom.empty())
        mine.insert(local.getGuid());
    const auto remoteBelow = remoteChanges.getRangeBelow(from);
    for (auto it = remoteBelow.first; it != remoteBelow.second; ++it) {
        ChangeSyncItem &change = *it->second;
        // Settled changes are left alone, and so are those filed below the folder whose path has
        // since been changed, for which the cut in follow would produce a wrong path.
        if (change.isProcessed() || change.getPath().compare(0, from.size(), from) != 0)
            continue;
        bool inside = false;
        if (const CacheSyncItem *cached = change.getCacheItem()) {
            inside = cachedInside(cached->getPath());
        } else if (mine.count(change.getParentGuid()) != 0) {
            inside = true;
        } else if (m_store != nullptr && !change.getParentGuid().empty()) {
            // The parent was not met in this loop, so it may be a folder without a change of its
            // own. Its stored path then tells whose folder the new item was put in; an unknown
            // parent counts as the server's and the change stays.
            const std::unique_ptr<Nembrik::DVFolderItemInfo> parent =
                m_store->getFolderByGuid(change.getParentGuid());
            inside = parent != nullptr && cachedInside(parent->getLocalItemPath());
        }
        if (!inside)
            continue;
        if (!change.getGuid().empty())
            mine.insert(change.getGuid());
        follow(change);
    }
    remoteChanges.rekeyBelow(from);
    out.add(remote.clone());
    out.add(std::move(copy));
    return out;
}

// Here the two changes are different items that want one path, so neither side's version can stand
// for the other unless they prove to be twins. The outcome depends first on the kinds, folder or
// file, and then on whether each side still needs the path.
ChangeList ReconcileChanges::handlePathConflict(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                                ChangeList &localChanges, ChangeList &remoteChanges)
{
    if (local.isFolder() && remote.isFolder()) {
        // Two new folders of one name do not compete: they are joined as one item and their
        // contents are reconciled one by one, so neither gets a conflict name.
        if (local.getChangeType() == ChangeType::Created &&
            remote.getChangeType() == ChangeType::Created) {
            mergeTwinFolders(local, remote);
        } else if (remote.getChangeType() != ChangeType::Deleted &&
                   (local.getChangeType() == ChangeType::Created || isMovedHere(local))) {
            return moveLocalItemAside(local, remote, localChanges, remoteChanges);
        } else if (remote.getChangeType() == ChangeType::Created &&
                   local.getChangeType() == ChangeType::Deleted) {
            // Another server folder took the path of the one deleted here: it comes down, the
            // delete passes with the local changes.
            LOG(INFO) << "Handled path conflict - local: " << local << " remote: " << remote;
            ChangeList out;
            out.add(remote.clone());
            return out;
        } else {
            LOG(ERROR) << "Sync::ReconcileChanges::handlePathConflict"
                       << ": Not handled folder path conflict - local: " << local
                       << " remote: " << remote;
        }
        return ChangeList();
    }
    if (local.isFile() && remote.isFile()) {
        const bool localDeleted = local.getChangeType() == ChangeType::Deleted;
        const bool remoteDeleted = remote.getChangeType() == ChangeType::Deleted;
        if (!localDeleted && !remoteDeleted) {
            // Set before the twin test because both outcomes settle the local change: it is either
            // joined with the server's file or replaced by its conflict copy. Leaving it open
            // would let the local pass upload it again at the contested path.
            local.setProcessed(true);
            if (isTwin(local, remote)) {
                mergeTwinFiles(local, remote);
                return ChangeList();
            }
            LOG(INFO) << "Handled path conflict - local: " << local << " remote: " << remote;
            return duplicateConflictedFile(local, remote);
        }
        LOG(INFO) << "Handled path conflict - local: " << local << " remote: " << remote;
        if (remoteDeleted) {
            if (const Nembrik::DVSyncableItem *entry = local.getCacheEntry()) {
                if (m_store != nullptr)
                    m_store->removeItem(entry);
            }
            if (const RemoteSyncItem *item = remote.getRemoteItem()) {
                if (m_inc != nullptr)
                    m_inc->removeItem(*item);
                if (item->getEntry() != nullptr)
                    sendHistoryEvent(*item->getEntry(), Nembrik::HistoryEvent::LocalDelete,
                                     item->getType());
            }
            return ChangeList();
        }
        // The file deleted here and the one arriving are different server items, so both changes
        // can go ahead: the delete concerns the old item and the new one comes down to the path
        // that is now free.
        local.setProcessed(true);
        ChangeList out;
        out.add(remote.clone());
        out.add(local.clone());
        return out;
    }
    // A file against a folder: the server's item comes down; an item moved here moves aside
    // now, keeping its server item; the local change passes in the local pass, and a new local
    // item moves aside then (moveNewItemsOffServerPaths).
    if (remote.getChangeType() != ChangeType::Deleted && isMovedHere(local))
        return moveLocalItemAside(local, remote, localChanges, remoteChanges);
    if (remote.getChangeType() != ChangeType::Deleted &&
        (local.getChangeType() == ChangeType::Created ||
         local.getChangeType() == ChangeType::Deleted)) {
        LOG(INFO) << "Handled path conflict - local: " << local << " remote: " << remote;
        ChangeList out;
        out.add(remote.clone());
        return out;
    }
    LOG(ERROR) << "Sync::ReconcileChanges::handlePathConflict"
               << ": Not handled path conflict - local: " << local << " remote: " << remote;
    return ChangeList();
}

// The rename comes before any output. If it fails, the list stays empty and the server's file is
// not brought down onto the local one.
ChangeList ReconcileChanges::duplicateConflictedFile(ChangeSyncItem &local,
                                                     const ChangeSyncItem &remote)
{
    LOG(INFO) << "Local file (GUID: " << local.getGuid() << ") and remote (GUID: "
              << remote.getGuid()
              << ") has file path conflict: " << LogUtils::obfuscatePath(local.getPath())
              << "; try to move local file";
    ChangeList out;
    std::unique_ptr<ChangeSyncItem> copy = makeConflictCopy(local);
    if (!copy)
        return out;
    out.add(remote.clone());
    out.add(std::move(copy));
    return out;
}

namespace {

/// The change puts a server item at its path in this pass (a download, a server move or a
/// server folder made here).
bool bringsServerItem(const ChangeSyncItem &change)
{
    // A change without a server item has nothing to put at the path, and selective sync changes
    // are not counted as arrivals either.
    if (change.isSelectiveSyncChange() || change.getRemoteItem() == nullptr)
        return false;
    const ChangeKind kind = change.getChangeKind();
    if (kind.location == ChangeLocation::Remote)
        return kind.type == ChangeType::Created || kind.type == ChangeType::Modified;
    // Downloads requested by the conflict handlers are marked as local changes, so a test for the
    // remote location alone would overlook them.
    return kind.type == ChangeType::ReDownload;
}

/// A local change of an item this device moved or renamed onto its path.
bool isMovedHereLocally(const ChangeSyncItem &change)
{
    return change.getChangeKind().location == ChangeLocation::Local && change.getLocalItem() != nullptr &&
        !change.isSelectiveSyncChange() && isMovedHere(change);
}

bool isNewLocalItem(const ChangeSyncItem &change)
{
    return change.getChangeKind() == ChangeKind {ChangeType::Created, ChangeLocation::Local} &&
        change.getLocalItem() != nullptr && !change.isSelectiveSyncChange();
}

} // namespace

// Runs on the finished output, since a clash may arise only from what earlier steps added. Clashes
// are collected first and resolved afterwards, because resolving one removes, adds and re-files
// entries in the very list that is searched.
void ReconcileChanges::moveNewItemsOffServerPaths(ChangeList &out)
{
    std::vector<std::pair<ChangeSyncItem *, const ChangeSyncItem *>> clashes;
    for (ChangeSyncItem *change : out.getAllItems()) {
        if (!isNewLocalItem(*change) && !isMovedHereLocally(*change))
            continue;
        // One arriving item is enough to make the local one give way, so the search ends at the
        // first. For a moved item the guids decide: mergeLocalMoveWithRemoteEdit outputs a move
        // and a download of the same guid at one path, and these belong together. A new local item
        // has no server item yet, so any arrival counts.
        for (const ChangeSyncItem *other : out.getItems(change->getPath())) {
            // The server's bytes of the item itself, fetched to where it was moved, are no clash.
            if (other != change && bringsServerItem(*other) &&
                (isNewLocalItem(*change) || other->getGuid() != change->getGuid())) {
                clashes.emplace_back(change, other);
                break;
            }
        }
    }
    for (const auto &clash : clashes) {
        ChangeSyncItem *const mine = clash.first;
        const ChangeSyncItem *const theirs = clash.second;
        const bool moved = isMovedHereLocally(*mine);
        // A moved item is never joined with the arrival, as it already has a server item of its
        // own. Folders are joined only if the server's folder is new; one that was moved or
        // renamed to this path is an existing item with its own contents. Files must pass the twin
        // test.
        if (!moved && mine->getType() == theirs->getType() &&
            (mine->isFolder() ? theirs->getChangeType() == ChangeType::Created
                              : isTwin(*mine, *theirs))) {
            if (mine->isFolder())
                mergeTwinFolders(*mine, *theirs);
            else
                mergeTwinFiles(*mine, *theirs);
            // The pair leaves the output but lives on until its cache row is written.
            m_twinChanges.merge(
                out.extractIf([&](const ChangeSyncItem &c) { return &c == mine || &c == theirs; }));
            continue;
        }
        LOG(INFO) << "New local item " << LogUtils::obfuscatePath(mine->getPath())
                  << " stands where the server puts item GUID: " << theirs->getGuid()
                  << "; try to move local item";
        const std::string from = diskPath(*mine);
        std::unique_ptr<ChangeSyncItem> copy = makeConflictCopy(*mine);
        if (!copy)
            continue;
        if (moved) {
            // An item moved here keeps its server item: the move goes to the free name instead.
            std::unique_ptr<ChangeSyncItem> move = ChangeItemUtils::createItem(
                ChangeType::Modified, copy->getLocalItem(), mine->getCacheItem());
            if (!move)
                continue;
            move->setPath(copy->getPath());
            copy = std::move(move);
        }
        // The conflict name is in the same folder as the old one, so the parent guid still holds;
        // it is set for new and moved items alike.
        copy->setParentGuid(mine->getParentGuid());
        const std::string to = copy->getPath();
        const std::string toOnDisk = diskPath(*copy);
        // What lies below the folder on disk goes with it; the server's items stay.
        const auto below = out.getRangeBelow(mine->getPath());
        for (auto it = below.first; it != below.second; ++it) {
            ChangeSyncItem &change = *it->second;
            const std::string onDisk = diskPath(change);
            // The disk path separates the two owners of one subtree. Changes of items that are
            // stored inside the local folder follow it, including server changes with a cache row
            // there, while an item that is new on the server has no disk path and stays with the
            // server's folder.
            if (!PathUtils::isSubPath(from, onDisk))
                continue;
            const std::string moved = to + change.getPath().substr(mine->getPath().size());
            // The file on disk and the change are re-pathed separately, each from its own base, as
            // the folder may lie below another whose move has not been carried out yet.
            if (LocalSyncItem *item = change.getLocalItem())
                item->setPath(toOnDisk + onDisk.substr(from.size()));
            change.setPath(moved);
        }
        out.rekeyBelow(mine->getPath());
        // This destroys the old change, so its path is used for the last time in the line above.
        // It cannot be the server side of another clash, because bringsServerItem rejects new and
        // modified changes made locally.
        out.eraseIf([&](const ChangeSyncItem &c) { return &c == mine; });
        out.add(std::move(copy));
    }
}

// During a first sync the server may hold several files at one path. The local file is compared
// with the given remote first and then with the others, since a match with any one of them makes a
// conflict copy unnecessary.
ChangeList
ReconcileChanges::handleFirstSyncFilePathConflict(ChangeSyncItem &local,
                                                  const ChangeSyncItem &remote,
                                                  const std::vector<ChangeSyncItem *> &remotes)
{
    LOG(INFO) << "Handled path conflict with multiple remote items - local: " << local
              << " remote: " << remote;
    if (isTwin(local, remote)) {
        mergeTwinFiles(local, remote);
        return ChangeList();
    }
    bool merged = false;
    for (ChangeSyncItem *other : remotes) {
        // The list may contain the remote change that was just compared; skipping its guid avoids
        // a second comparison.
        if (other->getGuid() == remote.getGuid())
            continue;
        if (isTwin(local, *other)) {
            mergeTwinFiles(local, *other);
            // The match is settled by the merge, so it is marked to keep it from being handled
            // again as a change of its own and downloaded.
            other->setProcessed(true);
            merged = true;
            break;
        }
    }
    if (merged) {
        // The local file now belongs to the other server item, and the remote change given here
        // still has no counterpart on this device, so it goes out for propagation.
        ChangeList out;
        out.add(remote.clone());
        return out;
    }
    // No server file matches the local one, so it is kept under a conflict name. The change is
    // marked first, which leaves the pair for the next sync if the rename fails.
    local.setProcessed(true);
    return duplicateConflictedFile(local, remote);
}

} // namespace Sync
