#pragma once

#include "dovaris/DVStoreInterface.h"
#include "dovaris/EItemInfoStatus.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/items/SyncItemTypes.h"

#include <string>
#include <vector>

namespace Nembrik {
class FileSystemStoreInterface;
}

namespace Sync {

/*
 * The cache as sync items, and the cache updates that concern many entries at once: re-enabled
 * selective-sync folders and the children of a moved folder. Holds the store, not owned.
 *
 * Over the SQLite stores behind their root-relative decorators (what the store set-up builds),
 * the bulk updates are set-based: one UPDATE per table, addressed by an indexed path range, so
 * they neither read the cache nor write row by row. Over any other store they read the cache and
 * write partial entries ({id, path[, status]}) in two bulk updates. Either way only the carried
 * columns change. Paths are absolute; "below a folder" is decided as PathUtils::isSubPath does
 * (byte-wise, a trailing "/" on the folder does not count).
 */
class FsStoreHelper
{
public:
    explicit FsStoreHelper(Nembrik::FileSystemStoreInterface *store);

    /// To the folder store for a folder, to the items store otherwise; false without a store.
    bool addItem(ItemType type, Nembrik::DVStoreEntry *entry);
    bool removeItem(ItemType type, const Nembrik::DVStoreEntry *entry);
    bool updateItem(ItemType type, const Nembrik::DVStoreEntry *entry);

    /// Every cached folder, then every cached file, keyed by path; a file replaces a folder with
    /// the same path. The files' entries lack the download address (see
    /// FileSystemStoreInterface::getAllItemsWithoutAddress).
    SyncItemList<CacheSyncItem> getCacheItems();

    /// Sets status 17 on every cached item at or below one of the folders (items holding 17 are
    /// not written again). An empty list does nothing; empty paths in it are skipped. True only
    /// when both tables were written.
    bool markReenabledItems(const std::vector<std::string> &folderPaths);
    /// Gives every cached item strictly below oldPath the prefix newPath instead, by position:
    /// newPath + the rest after oldPath (a trailing "/" on either does not count). The item at
    /// oldPath itself is left to the caller. False for an empty path or a failed write.
    bool updateChildrenWithParentPath(const std::string &oldPath, const std::string &newPath);
    /// The same and sets status on those items (equal paths: only the status changes). At Debug,
    /// logs one line per item it rewrites.
    bool updateChildrenWithParentPathAndStatus(const std::string &oldPath,
                                               const std::string &newPath,
                                               Nembrik::EItemInfoStatus status);

private:
    bool updateChildren(const std::string &oldPath, const std::string &newPath,
                        const int32_t *status);

    Nembrik::FileSystemStoreInterface *m_store;
};

} // namespace Sync
