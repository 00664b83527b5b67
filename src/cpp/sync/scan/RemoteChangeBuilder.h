#pragma once

#include "sync/filters/FolderVerdicts.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/items/SyncItemTypes.h"

#include <memory>
#include <string>

namespace Sync {

/*
 * Turns the server items of the remote-changes cache into the remote changes of a pass: each
 * item is paired with the cache entry of the same guid and kind, given its local path and
 * classified as Created, Deleted or Modified (renames and moves included), or pruned when
 * nothing changed. Items that need no further work are removed from the remote-changes cache.
 *
 * Server items are not trusted: an item that cannot be placed safely (an unsafe name of its own
 * or above it, a parent chain that loops, a path too long for the file system) yields no change,
 * is logged at Error and stays in the remote-changes cache; an item whose name, or a folder name
 * above it, the local scan leaves alone yields a change that only records status 15 in the
 * cache, so nothing is downloaded. The account's root folder (the cache's root-type folder) is
 * never changed by the server: a record of it, a second root-type record or a plain folder
 * record with its GUID yields no change, and items below it are placed at the root path.
 *
 * One object per build; the store is borrowed.
 */
class RemoteChangeBuilder
{
public:
    RemoteChangeBuilder(std::string rootPath, IncomingItemsStoreInterface *incomingStore);

    /// The changes, each stored under its path. Paths and deleted flags of the server items are
    /// set in place. A server item that makes a change moves into it; those that make none
    /// (pruned, skipped, refused) stay in serverItems.
    SyncItemMultiList<ChangeSyncItem> build(SyncItemMultiList<RemoteSyncItem> &serverItems,
                                            const SyncItemList<CacheSyncItem> &cacheItems);

    /// A change {type, Remote} that takes over remoteItem, with a clone of cacheItem (may be
    /// null); a Deleted change with a cache item carries the cache item's name. Null without
    /// remoteItem.
    std::unique_ptr<ChangeSyncItem> createItem(ChangeType type, std::unique_ptr<RemoteSyncItem> remoteItem,
                                               const CacheSyncItem *cacheItem) const;

    /// Folders always; files when their "remote_item_etag" texts agree.
    bool isETagEqual(const CacheSyncItem &cacheItem, const RemoteSyncItem &remoteItem) const;
    /// Folders: same share type and access. Folders have no ETag and a share may land within
    /// the second of the last update, so these are compared on their own. Files: true.
    bool isSharingEqual(const CacheSyncItem &cacheItem, const RemoteSyncItem &remoteItem) const;
    /// A file this device stored under another name than the server's (a path clash).
    static bool isStoredUnderLocalName(const CacheSyncItem &cacheItem);

    /// The local scan's name rules (dot-names, the volume information folder, the folder
    /// metadata file) reject the item's name or a folder name between the root and the item.
    bool isExcludedByName(const RemoteSyncItem &item) const;

private:
    /// folder (strictly below the root) or a folder above it has a name the local scan leaves
    /// alone; judged once per folder per build.
    bool isExcludedFolder(const std::string &folder) const;

    std::string m_rootPath;
    IncomingItemsStoreInterface *m_incomingStore;
    mutable FolderVerdicts m_excludedFolders;   // folders whose names the local filters exclude
};

} // namespace Sync
