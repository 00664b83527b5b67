/*
 * Rebuilds the paths of items that know their parent only by id, and of changes whose folders were
 * moved or renamed. Two mechanisms do this. RemotePathResolver climbs parent ids through two maps
 * up to the root folder, then joins names on the way down and remembers each folder's result. The
 * other starts from the old path: getItemsParentGuid turns it into name and id segments,
 * flattenSegments swaps in the new place of moved folders, and joinSegments makes the string.
 * rebuildPathesForChangeItems runs that second mechanism over the local and remote changes
 * together, and it needs every moved folder's chain collected before the first path is written
 * back.
 */
#include "sync/scan/PathReconstruction.h"

#include "sync/utils/SyncUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace Sync {
namespace PathReconstruction {

namespace {

using Nembrik::LogUtils;
using Nembrik::PathUtils;

const char *const kParentGuidFn = "Sync::PathReconstruction::`anonymous-namespace'::getItemsParentGuid";

/// path is the root itself or lies below it.
bool isAtOrInsideRoot(const std::string &path, const std::string &root)
{
    // Comparing the prefix alone would let a sibling through: with root "/r/sync", the path
    // "/r/sync2/x" shares all 7 bytes, but byte 7 is "2" and not "/". A bare "/r/sync/" is turned
    // down too, as something must follow the slash.
    if (path == root)
        return true;
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0
           && path[root.size()] == '/';
}

/// The parent's id as the server gives it, for a change that holds a server record.
std::string serverParentGuid(const ChangeSyncItem &change)
{
    // An empty result stands for "no server id known", both for a change without a server record
    // and for one whose record has no parent id.
    const RemoteSyncItem *item = change.getRemoteItem();
    return item != nullptr ? item->getParentGuid() : std::string();
}

CacheSyncItem *findFolder(const std::string &guid, const GuidMap &map)
{
    // An empty id means the item has none, so it must not match whatever the map may hold under an
    // empty key.
    if (guid.empty())
        return nullptr;
    const auto it = map.find(std::string_view(guid));
    return it == map.end() ? nullptr : it->second;
}

} // namespace

// Accepts a name only if it can be exactly one path component. Names are appended to a parent path
// as they are, so ".." would climb a level, a "/" would add one, and a NUL byte, which std::string
// can hold, would end the path early in C calls.
bool isSafeName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Resolves a single item with a resolver that lives for this call only, so no folder result is
// reused and the reason of a failure is lost; an empty string is all the caller sees. For many
// items, one RemotePathResolver saves climbing the shared folders again.
std::string getRemoteItemPath(CacheSyncItem &item, const GuidMap &primaryMap,
                              const GuidMap &secondaryMap, const std::string &rootPath)
{
    RemotePathResolver resolver(primaryMap, secondaryMap, rootPath);
    return resolver.resolve(item);
}

// The memory resource backs the remembered folders and their path strings, so it has to outlive
// the resolver.
RemotePathResolver::RemotePathResolver(const GuidMap &primaryMap, const GuidMap &secondaryMap,
                                       std::string rootPath, std::pmr::memory_resource *memory)
    : m_primary(primaryMap), m_secondary(secondaryMap), m_root(std::move(rootPath)),
      m_folders(memory)
{
}

// Climbs from the item to the first folder whose path is known, then builds downwards. For "f.txt"
// in "x" in "docs" under the root "/r", the chain is f.txt, x, docs, and the paths become
// "/r/docs", "/r/docs/x" and "/r/docs/x/f.txt". Returns an empty string on failure. Results are
// kept by folder address, failures included, so a folder renamed or moved between two calls still
// yields its earlier path.
std::string RemotePathResolver::resolve(CacheSyncItem &item, Failure *failure)
{
    Failure ignored = Failure::None;
    Failure &reason = failure != nullptr ? *failure : ignored;
    reason = Failure::None;

    // The item and the folders above it that are not yet known, nearest first, each with the
    // map it came from (only remote folders get their rebuilt path).
    struct Step
    {
        CacheSyncItem *item;
        bool remote;
    };
    std::vector<Step> chain{{&item, false}};
    // Holds the addresses already climbed through, which is what ends the loop when parent ids
    // form a ring.
    std::set<const CacheSyncItem *> onChain{&item};
    std::string top;           // path of the folder above chain.back()
    Failure topFailure = Failure::None;

    for (;;) {
        CacheSyncItem &current = *chain.back().item;
        if (current.isMagicFolder()) {
            // The account's root folder: its name is not used.
            current.setPath(m_root);
            // The root leaves the chain so that its name is not appended to its own path. When the
            // item itself is the root, the chain is now empty, the downward loop does nothing, and
            // the root path is returned.
            chain.pop_back();
            top = m_root;
            break;
        }
        const std::string guid = current.getParentGuid();
        if (guid.empty()) {
            const std::string own = current.getPath();
            // Without a parent id, the item's present path is the only anchor left. It serves as
            // the starting point when it lies in the root folder; otherwise the item stays in the
            // chain, so that the failure is recorded for it and for what lies below.
            if (!own.empty() && isAtOrInsideRoot(own, m_root)) {
                chain.pop_back();
                top = own;
            } else {
                if (own.empty()) {
                    LOG(INFO) << "parent guid empty for item: "
                              << LogUtils::obfuscatePath(current.getName())
                              << " (guid: " << current.getGuid() << ")";
                } else {
                    LOG(ERROR) << "Sync::PathReconstruction::getRemoteItemPath: path of item "
                               << current.getGuid() << " is outside the root folder: "
                               << LogUtils::obfuscatePath(own);
                }
                topFailure = Failure::UnknownParent;
            }
            break;
        }
        bool remote = true;
        // The first map wins when both hold the id. Only folders found there count as remote and
        // later get their path written.
        CacheSyncItem *parent = findFolder(guid, m_primary);
        if (parent == nullptr) {
            parent = findFolder(guid, m_secondary);
            remote = false;
        }
        if (parent == nullptr) {
            LOG(DEBUG) << "Cannot get parent item for item with guid: " << guid;
            topFailure = Failure::UnknownParent;
            break;
        }
        // A remembered failure is taken over like a path, so items below a folder that could not
        // be placed fail for the same reason without climbing further.
        if (const auto known = m_folders.find(parent); known != m_folders.end()) {
            top = known->second.path;
            topFailure = known->second.failure;
            break;
        }
        // With A inside B and B inside A, resolving A gives the chain A, B; B's parent A is
        // already in the set, and both folders are recorded with Failure::Cycle.
        if (!onChain.insert(parent).second) {
            LOG(ERROR) << "Sync::PathReconstruction::getRemoteItemPath: parent chain of item "
                       << item.getGuid() << " loops at folder guid: " << parent->getGuid()
                       << "; its items are not placed";
            topFailure = Failure::Cycle;
            break;
        }
        chain.push_back({parent, remote});
    }

    // Down from the top: each folder's path is its parent's path, "/" and its name.
    std::string path = top;
    Failure pathFailure = topFailure;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CacheSyncItem &current = *it->item;
        // Once a step fails, the nearer ones skip the name checks and inherit the failure, while
        // folders above the failing step keep their good paths.
        if (pathFailure == Failure::None) {
            const std::string name = current.getName();
            if (!isSafeName(name)) {
                LOG(ERROR) << "Sync::PathReconstruction::getRemoteItemPath: refusing name of item "
                           << current.getGuid() << ": \"" << LogUtils::obfuscatePath(name)
                           << "\" cannot be a local name; its items are not placed";
                pathFailure = Failure::UnsafeName;
            } else if (path.size() + 1 + name.size() >= RemotePathResolver::kMaxPathBytes) {
                // Counted in bytes with the separator: "/r/docs" plus "a.txt" makes 7 + 1 + 5 =
                // 13. A length equal to the limit is already refused.
                LOG(ERROR) << "Sync::PathReconstruction::getRemoteItemPath: path of item "
                           << current.getGuid() << " would exceed " << kMaxPathBytes
                           << " bytes; its items are not placed";
                pathFailure = Failure::PathTooLong;
            } else {
                path += "/";
                path += name;
            }
        }
        if (pathFailure != Failure::None)
            path.clear();
        // The item's path is only returned, not stored in it; writing it is left to the caller.
        // The root folder is the exception, as it was set during the climb.
        const bool isItem = &current == &item;
        if (!isItem && pathFailure == Failure::None && it->remote)
            current.setPath(path);
        // Folders are remembered, the item too when its children may follow.
        if (!isItem || current.isFolder())
            m_folders.insert_or_assign(
                &current, Known{std::pmr::string(path, m_folders.get_allocator()), pathFailure});
    }
    reason = pathFailure;
    return pathFailure == Failure::None ? path : std::string();
}

// Walks up the change's path one folder at a time and returns a segment for each, nearest first,
// so "/r/docs/x/f.txt" gives x, docs and then the root. At each level a created or modified folder
// among the changes takes precedence over the cache. The chain is empty when the path has no
// parent of its own.
SegmentChain getItemsParentGuid(const ChangeSyncItem &change,
                                const SyncItemMultiList<ChangeSyncItem> &changes,
                                const SyncItemList<CacheSyncItem> &cacheItems, bool byServerParent)
{
    SegmentChain chain;
    const std::string path = change.getPath();
    std::string parent = PathUtils::getParentPath(path);
    if (parent == path) {
        LOG(ERROR) << kParentGuidFn << ": Parent path is same as item path, is it drive root? "
                   << path;
        return chain;
    }
    // The server's id of the folder at parent, where the item below it is a server item.
    std::string serverParent = byServerParent ? serverParentGuid(change) : std::string();
    while (!parent.empty()) {
        LOG(DEBUG) << parent;
        PathSegment segment;
        bool created = false; // a new folder there, whatever the cache holds at its path
        std::string above;
        // Several changes can share one path; the last matching folder decides.
        for (const ChangeSyncItem *candidate : changes.getItems(parent)) {
            const ChangeType type = candidate->getChangeType();
            if (candidate->isFolder() && (type == ChangeType::Modified || type == ChangeType::Created)) {
                segment = PathSegment{candidate->getName(), candidate->getGuid()};
                created = type == ChangeType::Created && segment.guid.empty();
                above = byServerParent ? serverParentGuid(*candidate) : std::string();
            }
        }
        // A modified folder without an id still falls back to the cache. A newly created one does
        // not, since the cache could hold a different, older folder under the same path and lend
        // it the wrong id.
        if (segment.guid.empty() && !created) {
            const CacheSyncItem *cached = cacheItems.get(parent);
            if (cached != nullptr && cached->isMagicFolder()) {
                // The root segment carries its whole path in place of a name, which makes the
                // joined chain start with the root path. Nothing above it is needed.
                chain.push_back(PathSegment{cached->getPath(), cached->getGuid()});
                break;
            }
            if (cached != nullptr) {
                segment = PathSegment{cached->getName(), cached->getGuid()};
                if (!segment.name.empty() || !segment.guid.empty())
                    chain.push_back(segment);
            } else {
                // A folder this device does not know under that path (the server's path of a
                // folder below one moved or renamed in the same pass): its name stands as it is,
                // a dropped segment would put everything below it one level up.
                LOG(WARNING) << kParentGuidFn << ": no parent in cache "
                             << LogUtils::obfuscatePath(parent);
                // For "/r/docs/new" the name is "new". The id comes from the server record one
                // level below, if there was one, and lets flattenSegments still recognise the
                // folder as moved.
                const std::size_t slash = parent.find_last_of('/');
                segment.name = slash == std::string::npos ? parent : parent.substr(slash + 1);
                segment.guid = serverParent;
                if (!segment.name.empty())
                    chain.push_back(segment);
            }
        } else {
            chain.push_back(segment);
        }
        // Valid for the next level only: it is empty again unless the folder just handled was a
        // change with a server record.
        serverParent = above;
        const std::string next = PathUtils::getParentPath(parent);
        // The parent of a topmost path may be that path itself, which would keep this loop running
        // forever.
        if (next == parent) {
            LOG(ERROR) << kParentGuidFn << ": Possible missing root folder, parent path not changed: "
                       << LogUtils::obfuscatePath(parent);
            break;
        }
        parent = next;
    }
    return chain;
}

// Looks for the folder's id among the ancestors of each change to test; one hit is enough. Null
// entries are skipped.
bool hasCircularMove(const ChangeSyncItem &folder, const std::vector<ChangeSyncItem *> &changesToTest,
                     const SyncItemMultiList<ChangeSyncItem> &changes,
                     const SyncItemList<CacheSyncItem> &cacheItems)
{
    const std::string guid = folder.getGuid();
    for (const ChangeSyncItem *change : changesToTest) {
        if (change == nullptr)
            continue;
        for (const PathSegment &segment : getItemsParentGuid(*change, changes, cacheItems)) {
            if (segment.guid == guid) {
                LOG(WARNING) << "Circular folder move detected, folder with guid: " << segment.guid
                             << " is parent of itself";
                return true;
            }
        }
    }
    return false;
}

// Replaces old locations by new ones. Segments are copied until one is a moved folder; that one
// gets its new name, the rest of the chain is dropped, and copying goes on with the moved folder's
// own chain. If "b" from "/r/a" now is "b2" in "/r/c", the chain b, a, /r becomes b2, c, /r.
SegmentChain flattenSegments(const MovedFolder &entry, const MovedFolderTable &table)
{
    SegmentChain result;
    const MovedFolder *current = &entry;
    // Each step follows one moved folder; more steps than entries means a folder stands in its
    // own chain.
    for (std::size_t steps = 0; current != nullptr && steps <= table.size(); ++steps) {
        const MovedFolder *next = nullptr;
        for (const PathSegment &segment : current->chain) {
            const auto moved = std::find_if(table.begin(), table.end(), [&](const MovedFolder &m) {
                // Matching goes by id, because names change in a move; new folders without an id
                // can therefore not match.
                return m.change != nullptr && !segment.guid.empty() && m.change->getGuid() == segment.guid;
            });
            if (moved == table.end()) {
                result.push_back(segment);
                continue;
            }
            result.push_back(PathSegment{moved->change->getName(), segment.guid});
            next = &*moved;
            break;
        }
        current = next;
    }
    if (current != nullptr)
        LOG(ERROR) << "Sync::PathReconstruction::flattenSegments: moved folders stand in their own "
                      "chain, path cut short";
    return result;
}

// Chains run from the nearest folder to the root, so they are joined backwards: x, docs, "/r"
// gives "/r/docs/x".
std::string joinSegments(const SegmentChain &chain)
{
    std::string joined;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            joined += "/";
        joined += it->name;
    }
    return joined;
}

// Gives each change the path it will have once all folder moves, local and remote, are done.
// Returns how many changes were erased because their new path fell outside the root folder. The
// folder lists must hold no null pointers, and they are not updated, so they can still name erased
// changes.
std::size_t rebuildPathesForChangeItems(const std::vector<ChangeSyncItem *> &localMovedFolders,
                                        const std::vector<ChangeSyncItem *> &remoteMovedFolders,
                                        SyncItemMultiList<ChangeSyncItem> &localChanges,
                                        SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                        const SyncItemList<CacheSyncItem> &cacheItems,
                                        const std::string &rootPath)
{
    // Local and remote moves share one table, since an item changed on one side may lie below a
    // folder moved on the other. It has to be complete before the first call of place, as
    // flattenSegments searches all of it.
    MovedFolderTable table;
    table.reserve(localMovedFolders.size() + remoteMovedFolders.size());
    for (ChangeSyncItem *folder : localMovedFolders)
        table.push_back(MovedFolder{folder, getItemsParentGuid(*folder, localChanges, cacheItems, true)});
    for (ChangeSyncItem *folder : remoteMovedFolders)
        table.push_back(MovedFolder{folder, getItemsParentGuid(*folder, remoteChanges, cacheItems, true)});

    // Refused changes stay in the lists (the table points at them) until every path is built.
    std::set<const ChangeSyncItem *> refused;
    const auto place = [&](const MovedFolder &entry, const char *what) {
        ChangeSyncItem &change = *entry.change;
        const std::string path = joinSegments(flattenSegments(entry, table)) + "/" + change.getName();
        // Set before the root check, so a refused moved folder is not tried a second time by the
        // loops over all changes.
        change.setProcessed(true);
        if (!SyncUtils::isInsideRoot(rootPath, path)) {
            LOG(ERROR) << "Sync::PathReconstruction::rebuildPathesForChangeItems: rebuilt path of "
                       << change << " is not inside the root folder: "
                       << LogUtils::obfuscatePath(path) << "; the change is left for the next pass";
            refused.insert(&change);
            return;
        }
        if (const LocalSyncItem *local = change.getLocalItem(); local != nullptr && local->getPath() != path) {
            // The item reaches path only when propagation moves a folder above it; its identity
            // is read where it is now, as the lazy reads would later look at its old place.
            local->getLuid();
            local->getChecksum();
        }
        change.setPath(path);
        LOG(INFO) << what << LogUtils::obfuscatePath(change.getName())
                  << " segments: " << LogUtils::obfuscatePath(path);
    };
    // Moved folders go first and are thereby marked as processed; the passes below then handle
    // only the changes that remain.
    for (const MovedFolder &entry : table)
        place(entry, "MOVED folder ");

    auto rebuild = [&](SyncItemMultiList<ChangeSyncItem> &changes) {
        for (ChangeSyncItem *change : changes.getAllItems()) {
            if (!change->isProcessed())
                place(MovedFolder{change, getItemsParentGuid(*change, changes, cacheItems, true)}, "MOVED item ");
        }
    };
    rebuild(localChanges);
    rebuild(remoteChanges);

    if (refused.empty())
        return 0;
    // Matches by address, so just the refused change goes, not another one with the same path or
    // id.
    const auto isRefused = [&](const ChangeSyncItem &change) { return refused.count(&change) != 0; };
    return localChanges.eraseIf(isRefused) + remoteChanges.eraseIf(isRefused);
}

} // namespace PathReconstruction
} // namespace Sync
