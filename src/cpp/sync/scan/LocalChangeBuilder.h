#pragma once

#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/items/SyncItemTypes.h"
#include "sync/scan/LocalScannerInterface.h"

#include <set>
#include <string>
#include <vector>

namespace Sync {

/*
 * Builds the local change set of a pass from the local scan and the cache entries of the last
 * pass: items at the same path are compared, moved and renamed items are paired with their old
 * entries, what is left is new or gone. Every change has the location Local. Items paired are
 * marked matched on the caller's lists. No state: one object per call is enough.
 *
 * Moves are searched in buckets (files by size and creation time, then checksum; folders by
 * luid), so the search costs no more than one pass over each list. A file that was edited and
 * moved in the same pass keeps its identity through its luid (inode) when its creation time and
 * extension are unchanged: it becomes one Modified change carrying both the new path and the new
 * content. A cache entry whose item still exists on disk but was left out by the scan's filters
 * (emptied, grown past the size limit, an excluded name) is not a deletion: it becomes a
 * cache-status change to Excluded (15), or nothing when the entry is already Excluded. An
 * Excluded entry of a server item (one with a GUID) whose file is absent is skipped as well: a
 * server item that a filter keeps out has no local copy by design. A cache entry renamed or moved
 * on disk to a name the filters leave out (found among the scan's left-out entries by kind and
 * luid) is an exclusion too, and so is every entry below a cached folder excluded that way: none
 * is a deletion. An item moved into a folder that the filters leave out (a trash folder) is gone.
 */
class LocalChangeBuilder
{
public:
    using ChangeList = SyncItemMultiList<ChangeSyncItem>;

    /// reenabledFolders is not consulted. filteredItems: what the scan met and its filters left
    /// out (LocalScannerInterface::takeFilteredItems); null: no item counts as renamed to an
    /// excluded name.
    ChangeList build(const SyncItemList<LocalSyncItem> &localItems,
                     const SyncItemList<CacheSyncItem> &cacheItems,
                     const std::vector<std::string> &reenabledFolders,
                     const std::vector<std::string> &disabledFolders,
                     const SyncItemList<LocalSyncItem> *filteredItems = nullptr) const;

    /// Scans rootPath and builds its changes as build does, holding no local item that is the
    /// cache item at its path unchanged (holdsForBuild): what did not change costs no memory. The
    /// items of new changes are the scan's own, not copies.
    ChangeList scanAndBuild(LocalScannerInterface &scanner, const std::string &rootPath,
                            const SyncItemList<CacheSyncItem> &cacheItems,
                            const std::vector<std::string> &reenabledFolders,
                            const std::vector<std::string> &disabledFolders) const;

    /// The local item against the cache item at its path; NotDefined when their kinds differ.
    ChangeType reconcileItem(const LocalSyncItem &local, const CacheSyncItem &cache,
                             const std::vector<std::string> &disabledFolders) const;
    /// For a scan that holds only what build needs (LocalScannerInterface::HoldTest): false for
    /// a local item that is the cache item at its path unchanged, which is then marked matched
    /// (build pairs it no further); true for every other item.
    bool holdsForBuild(const LocalSyncItem &local, const SyncItemList<CacheSyncItem> &cacheItems,
                       const std::vector<std::string> &disabledFolders) const;
    /// The extensions (from the last ".", case-sensitive) of the two names differ.
    bool extensionChanged(const LocalSyncItem &local, const CacheSyncItem &cache) const;
    /// The unpaired local item is the cache item at another path: files by size, creation time,
    /// checksum and extension, folders by luid. Empty checksums and luids never match.
    bool isMoved(const LocalSyncItem &local, const CacheSyncItem &cache) const;
    /// Same name and still in the server folder of the cache entry: it moved with its folder.
    bool belongsToMovedFolder(const ChangeList &changes,
                              const SyncItemList<CacheSyncItem> &cacheItems,
                              const LocalSyncItem &local, const CacheSyncItem &cache) const;
    /// The guid of the folder holding path: a Modified change at the parent, else the cache
    /// entry at the parent's old location (below a moved folder), else "".
    std::string findParentGuid(const ChangeList &changes,
                               const SyncItemList<CacheSyncItem> &cacheItems,
                               const std::string &path) const;
    /// The path is one of the folders or lies strictly below one.
    bool isInDisabledFolder(const std::string &path,
                            const std::vector<std::string> &disabledFolders) const;

private:
    /// build; the unmatched items of movable (the list of localItems, or null) are moved into
    /// their changes instead of copied.
    ChangeList buildChanges(const SyncItemList<LocalSyncItem> &localItems,
                            SyncItemList<LocalSyncItem> *movable,
                            const SyncItemList<CacheSyncItem> &cacheItems,
                            const std::vector<std::string> &disabledFolders,
                            const SyncItemList<LocalSyncItem> *filteredItems) const;
    ChangeType compare(const LocalSyncItem &local, const CacheSyncItem &cache,
                       const std::vector<std::string> &disabledFolders, bool logChange) const;
    std::string findParentGuid(const ChangeList &changes,
                               const SyncItemList<CacheSyncItem> &cacheItems,
                               const std::set<std::string> &modifiedFolders,
                               const std::string &path) const;
};

} // namespace Sync
