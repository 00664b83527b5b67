#pragma once

// Translation between the server's view of the tree (items with parent guids) and local paths.
// Free functions without state.
//
// Names and parent links come from the server and are not trusted: a name that is empty, ".",
// "..", or holds "/" or a NUL byte never becomes part of a path, a parent chain that loops is
// never followed round, and no path built here lies outside the root folder.

#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/SyncItemList.h"

#include <map>
#include <memory_resource>
#include <string>
#include <vector>

namespace Sync {
namespace PathReconstruction {

/// Folders by guid (not owning); looked up by std::string_view. A pass's builder keeps them in an
/// arena of its own (Nembrik::ScratchArena).
using GuidMap = std::pmr::map<std::pmr::string, CacheSyncItem *, std::less<>>;

/// One ancestor of a change: its name (the full local path for the root folder) and its guid
/// (empty for a folder not yet on the server).
struct PathSegment
{
    std::string name;
    std::string guid;
};
/// Ancestors, nearest parent first, the root folder last when the walk reached it.
using SegmentChain = std::vector<PathSegment>;

/// A folder moved in this pass and the chain of its ancestors.
struct MovedFolder
{
    ChangeSyncItem *change = nullptr;
    SegmentChain chain;
};
using MovedFolderTable = std::vector<MovedFolder>;

/// A server name that may stand as one component of a local path: not empty, not "." or "..",
/// without "/" and without NUL.
bool isSafeName(const std::string &name);

/*
 * The local path of a server item, built by walking up its parent guids: the root path for the
 * account's root folder; else the parent's path (the parent found in primary first, else in
 * secondary), "/" and the item's name. Parents resolved from primary get their path set. An item
 * without parent guid keeps a path of its own, if any. The empty string when the item cannot be
 * placed: an unknown parent, a parent chain that loops, an unsafe name on the way, or a path
 * longer than the file system takes.
 */
std::string getRemoteItemPath(CacheSyncItem &item, const GuidMap &primaryMap,
                              const GuidMap &secondaryMap, const std::string &rootPath);

/*
 * The same walk for many items over unchanging maps: each folder's path is worked out once and
 * remembered. Also tells why an item could not be placed.
 */
class RemotePathResolver
{
public:
    enum class Failure {
        None,
        UnknownParent,   // the chain ends at a guid neither map knows, or at an empty one
        Cycle,           // the chain comes back to an item already on it
        UnsafeName,      // the item or a folder above it has a name that cannot be a path
        PathTooLong,     // the path would be longer than kMaxPathBytes
    };
    /// Longest local path (PATH_MAX, the terminating NUL included).
    static constexpr std::size_t kMaxPathBytes = 4096;

    /// The folders' paths are remembered in memory (borrowed), e.g. the arena of the maps.
    RemotePathResolver(const GuidMap &primaryMap, const GuidMap &secondaryMap, std::string rootPath,
                       std::pmr::memory_resource *memory = std::pmr::get_default_resource());

    /// As getRemoteItemPath; failure (may be null) receives the reason of an empty result.
    std::string resolve(CacheSyncItem &item, Failure *failure = nullptr);

private:
    struct Known
    {
        std::pmr::string path;
        Failure failure = Failure::None;
    };

    const GuidMap &m_primary;
    const GuidMap &m_secondary;
    std::string m_root;
    std::pmr::map<const CacheSyncItem *, Known> m_folders;   // resolved parent folders
};

/// The ancestors of a change from the changes (a Modified or Created folder change at each
/// level) and else the cache items, up to the root folder. With byServerParent, a folder that
/// neither holds at its path is known by the id the server gives as the parent of the server
/// item below it (a folder this device renames or moves in the same pass).
SegmentChain getItemsParentGuid(const ChangeSyncItem &change,
                                const SyncItemMultiList<ChangeSyncItem> &changes,
                                const SyncItemList<CacheSyncItem> &cacheItems,
                                bool byServerParent = false);

/// True, with a Warning, when folder's guid stands in the chain of one of changesToTest.
bool hasCircularMove(const ChangeSyncItem &folder, const std::vector<ChangeSyncItem *> &changesToTest,
                     const SyncItemMultiList<ChangeSyncItem> &changes,
                     const SyncItemList<CacheSyncItem> &cacheItems);

/*
 * Gives every change of both lists the path rebuilt from its ancestors; a change below a moved
 * folder gets its path below the folder's new place. Moved folders first (local, then remote),
 * then the unprocessed local and remote changes; each is marked processed. The lists are not
 * re-keyed.
 *
 * A rebuilt path that would not lie strictly inside rootPath (a chain that never reaches the
 * root, moved folders in each other's chains) is refused: the change is logged as an Error and
 * deleted from its list, so that this pass does nothing with it (the next pass builds it
 * again). Pointers to a refused change, in the vectors given too, must not be used afterwards.
 * Returns the number of changes refused.
 */
std::size_t rebuildPathesForChangeItems(const std::vector<ChangeSyncItem *> &localMovedFolders,
                                        const std::vector<ChangeSyncItem *> &remoteMovedFolders,
                                        SyncItemMultiList<ChangeSyncItem> &localChanges,
                                        SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                        const SyncItemList<CacheSyncItem> &cacheItems,
                                        const std::string &rootPath);

/// entry's chain up to the first ancestor that is itself a moved folder of the table, whose
/// flattened chain then replaces the rest. A table whose folders stand in their own chains
/// ends after as many steps as the table has entries.
SegmentChain flattenSegments(const MovedFolder &entry, const MovedFolderTable &table);

/// The names from the farthest segment to the nearest, joined by "/"; "" for an empty chain.
std::string joinSegments(const SegmentChain &chain);

} // namespace PathReconstruction
} // namespace Sync
