#include "sync/scan/LocalChangeBuilder.h"

#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncableItem.h"
#include "dovaris/EItemInfoStatus.h"
#include "sync/scan/LocalScanner.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"
#include "utils/StringUtils.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace Sync {

namespace {

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;
using Nembrik::PathUtils;

constexpr int32_t status(EItemInfoStatus value) { return static_cast<int32_t>(value); }

std::string extensionOf(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

/// The parent of path, or "" at the top (getParentPath gives a path without "/" back as is).
std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

/// Candidates of one bucket in ascending path order; the cursor skips the matched ones in
/// front, so a bucket is walked about once however many items it serves.
struct Bucket
{
    std::vector<CacheSyncItem *> items;
    std::size_t front = 0;
};

struct FileKey
{
    int64_t size;
    int64_t creationTime;
    bool operator<(const FileKey &other) const
    {
        return size != other.size ? size < other.size : creationTime < other.creationTime;
    }
};

/// Move sources: unmatched cache items that are not Disabled (13) nor Reenabled (17).
struct MoveCandidates
{
    std::map<FileKey, std::unordered_map<std::string, Bucket>> filesByContent;
    std::unordered_map<std::string, Bucket> filesByLuid;
    std::unordered_map<std::string, Bucket> foldersByLuid;

    explicit MoveCandidates(const std::vector<CacheSyncItem *> &unmatched)
    {
        for (CacheSyncItem *cache : unmatched) {
            const int32_t s = cache->getStatus();
            if (s == status(EItemInfoStatus::Disabled) || s == status(EItemInfoStatus::Reenabled))
                continue;
            if (cache->isFolder()) {
                const std::string luid = cache->getLuid();
                if (!luid.empty())
                    foldersByLuid[luid].items.push_back(cache);
                continue;
            }
            const std::string checksum = cache->getChecksum();
            if (!checksum.empty())
                filesByContent[{cache->getSize(), cache->getCreationTime()}][checksum]
                    .items.push_back(cache);
            const std::string luid = cache->getLuid();
            if (!luid.empty())
                filesByLuid[luid].items.push_back(cache);
        }
    }

    /// The first unmatched candidate of the bucket that passes the test.
    template <class Test>
    static CacheSyncItem *first(Bucket &bucket, Test test)
    {
        while (bucket.front < bucket.items.size() && bucket.items[bucket.front]->isMatched())
            ++bucket.front;
        for (std::size_t i = bucket.front; i < bucket.items.size(); ++i) {
            CacheSyncItem *cache = bucket.items[i];
            if (!cache->isMatched() && test(*cache))
                return cache;
        }
        return nullptr;
    }
};

/// A change that only writes the Excluded status into the cache entry of an item that still
/// exists on disk, at its cached path or, renamed, at onDisk.
std::unique_ptr<ChangeSyncItem> excludedStatusChange(const CacheSyncItem &cache,
                                                     const std::string &onDisk = std::string())
{
    const std::unique_ptr<LocalSyncItem> local =
        createLocalSyncItem(onDisk.empty() ? cache.getPath() : onDisk);
    if (local && !onDisk.empty()) {
        local->setPath(cache.getPath());
        local->setName(cache.getName());
    }
    std::unique_ptr<ChangeSyncItem> change =
        ChangeItemUtils::createItem(ChangeType::Modified, local.get(), &cache);
    if (change) {
        change->setPath(cache.getPath());
        change->setSelectiveSyncChange(true);
        change->setTargetStatus(EItemInfoStatus::Excluded);
    }
    return change;
}

bool existsOnDisk(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

/// Whether the folder at path may be the cached folder that has its luid: a folder's id is its
/// inode number when it is new, and a new folder may get the number of one deleted before it, so
/// where the file system keeps birth times both must have been born at the same time.
bool sameFolderBirth(const std::string &path, int64_t creationTime, const CacheSyncItem &cache)
{
    Nembrik::FileStat st;
    if (cache.getCreationTime() == 0 || Nembrik::FileSystem::getFileStat(path, &st) != 0 || !st.hasBirthTime)
        return true;
    return creationTime == cache.getCreationTime();
}

/// The cache folders matched by path, by luid (indexed at the first question).
class PathMatchedFolders
{
public:
    explicit PathMatchedFolders(const SyncItemList<CacheSyncItem> &cacheItems) : m_cacheItems(cacheItems) {}

    CacheSyncItem *withLuid(const std::string &luid)
    {
        if (!m_indexed) {
            m_indexed = true;
            for (const auto &entry : m_cacheItems) {
                CacheSyncItem &cache = *entry.second;
                if (cache.isFolder() && cache.isMatched()) {
                    const std::string known = cache.getLuid();
                    if (!known.empty())
                        m_byLuid.emplace(known, &cache);
                }
            }
        }
        const auto it = m_byLuid.find(luid);
        return it == m_byLuid.end() ? nullptr : it->second;
    }

private:
    const SyncItemList<CacheSyncItem> &m_cacheItems;
    bool m_indexed = false;
    std::unordered_map<std::string, CacheSyncItem *> m_byLuid;
};

/// The entries that the scan's filters left out, found by luid (indexed at the first question).
class FilteredEntries
{
public:
    explicit FilteredEntries(const SyncItemList<LocalSyncItem> *filtered) : m_filtered(filtered) {}

    /// The path of the left-out entry that is the cache item under another name, in its folder
    /// or another: same kind and luid, and for a file the same size and modification time (an
    /// inode number is soon given to a new file); "" when there is none.
    std::string renamedFrom(const CacheSyncItem &cache)
    {
        const std::string luid = cache.getLuid();
        if (luid.empty() || m_filtered == nullptr)
            return std::string();
        if (m_byLuid.empty()) {
            for (const auto &entry : *m_filtered)
                m_byLuid.emplace(entry.second->getLuid(), entry.second.get());
        }
        const auto range = m_byLuid.equal_range(luid);
        for (auto it = range.first; it != range.second; ++it) {
            const LocalSyncItem &item = *it->second;
            if (item.getType() != cache.getType())
                continue;
            if ((item.isFolder() && sameFolderBirth(item.getPath(), item.getCreationTime(), cache))
                || (item.getSize() == cache.getSize()
                    && item.getModificationTime() == cache.getModificationTime()))
                return item.getPath();
        }
        return std::string();
    }

private:
    const SyncItemList<LocalSyncItem> *m_filtered;
    std::unordered_multimap<std::string, const LocalSyncItem *> m_byLuid;
};

/// A folder above path is in the cache as excluded, or was found so in this pass.
bool isBelowExcludedFolder(const std::string &path, const SyncItemList<CacheSyncItem> &cacheItems,
                           const std::set<std::string> &excludedNow)
{
    for (std::string up = parentOf(path); !up.empty(); up = parentOf(up)) {
        if (excludedNow.count(up))
            return true;
        const CacheSyncItem *folder = cacheItems.get(up);
        if (folder != nullptr && folder->isFolder() && !folder->getGuid().empty()
            && folder->getStatus() == status(EItemInfoStatus::Excluded))
            return true;
    }
    return false;
}

/// The file at the cached path is another one than the cache knows (another file renamed onto
/// the path), though size and time agree, as they do for files fetched in the same second.
bool isAnotherFile(const LocalSyncItem &local, const CacheSyncItem &cache)
{
    const std::string known = cache.getLuid();
    if (known.empty())
        return false;
    const std::string luid = local.getLuid();   // the scan's inode: no stat of its own
    return !luid.empty() && luid != known;
}

} // namespace

LocalChangeBuilder::ChangeList
LocalChangeBuilder::build(const SyncItemList<LocalSyncItem> &localItems,
                          const SyncItemList<CacheSyncItem> &cacheItems,
                          const std::vector<std::string> & /*reenabledFolders*/,
                          const std::vector<std::string> &disabledFolders,
                          const SyncItemList<LocalSyncItem> *filteredItems) const
{
    return buildChanges(localItems, nullptr, cacheItems, disabledFolders, filteredItems);
}

LocalChangeBuilder::ChangeList
LocalChangeBuilder::buildChanges(const SyncItemList<LocalSyncItem> &localItems,
                                 SyncItemList<LocalSyncItem> *movable,
                                 const SyncItemList<CacheSyncItem> &cacheItems,
                                 const std::vector<std::string> &disabledFolders,
                                 const SyncItemList<LocalSyncItem> *filteredItems) const
{
    ChangeList changes;
    std::set<std::string> modifiedFolders;   // paths of the Modified folder changes so far
    const auto addChange = [&](std::unique_ptr<ChangeSyncItem> change) {
        if (!change)
            return;
        if (change->getChangeType() == ChangeType::Modified && change->isFolder())
            modifiedFolders.insert(change->getPath());
        changes.add(std::move(change));
    };

    // 1. Same path: both lists are ordered by the same byte order, so walk them side by side.
    auto cacheIt = cacheItems.begin();
    for (const auto &localEntry : localItems) {
        while (cacheIt != cacheItems.end() && cacheIt->first < localEntry.first)
            ++cacheIt;
        if (cacheIt == cacheItems.end())
            break;
        if (cacheIt->first != localEntry.first)
            continue;
        LocalSyncItem &local = *localEntry.second;
        CacheSyncItem &cache = *cacheIt->second;
        const ChangeType type = reconcileItem(local, cache, disabledFolders);
        if (type == ChangeType::NotDefined)
            continue;
        local.setMatched(true);
        cache.setMatched(true);
        if (type != ChangeType::NotChanged)
            addChange(ChangeItemUtils::createItem(type, &local, &cache));
    }

    const auto addCreated = [&](std::unique_ptr<LocalSyncItem> local) {
        const ChangeType type = isInDisabledFolder(local->getPath(), disabledFolders)
                                    ? ChangeType::CreatedDisabled
                                    : ChangeType::Created;
        local->compactPath();
        const ItemType itemType = local->getType();
        auto change = std::make_unique<ChangeSyncItem>(itemType, std::move(local),
                                                       std::unique_ptr<CacheSyncItem>());
        change->setChangeKind({type, ChangeLocation::Local});
        change->setParentGuid(findParentGuid(changes, cacheItems, modifiedFolders, change->getPath()));
        addChange(std::move(change));
    };

    // 2. Moves and renames.
    // A folder renamed and a new one made at its old name: the path matched the new folder to
    // the cache entry of the renamed one. The entry goes with its luid; the folder at its path
    // is new.
    PathMatchedFolders pathMatched(cacheItems);
    const auto reclaimFromNewFolder = [&](const LocalSyncItem &moved) -> CacheSyncItem * {
        const std::string luid = moved.getLuid();
        CacheSyncItem *cache = luid.empty() ? nullptr : pathMatched.withLuid(luid);
        // One moved into the new folder stays new itself: the server's folder could leave the
        // path only for a folder not made yet.
        if (cache == nullptr || cache->getPath() == moved.getPath()
            || PathUtils::isSubPath(cache->getPath(), moved.getPath())
            || cache->getStatus() == status(EItemInfoStatus::Disabled)
            || cache->getStatus() == status(EItemInfoStatus::Reenabled)
            || !changes.getItems(cache->getPath()).empty()
            || !sameFolderBirth(moved.getPath(), moved.getCreationTime(), *cache))
            return nullptr;
        std::unique_ptr<LocalSyncItem> read;
        const LocalSyncItem *occupant = localItems.get(cache->getPath());
        if (occupant == nullptr) {
            read = createLocalSyncItem(cache->getPath());
            occupant = read.get();
        }
        if (occupant == nullptr || !occupant->isFolder() || occupant->getPath() != cache->getPath()
            || occupant->getLuid() == luid)
            return nullptr;
        LOG(INFO) << "New folder at the old path of a moved one: "
                  << LogUtils::obfuscatePath(occupant->getPath());
        addCreated(occupant->clone());
        return cache;
    };
    const std::vector<LocalSyncItem *> unmatchedLocal = localItems.getUnmatchedItems();
    if (!unmatchedLocal.empty()) {
        MoveCandidates candidates(cacheItems.getUnmatchedItems());
        for (LocalSyncItem *local : unmatchedLocal) {
            CacheSyncItem *source = nullptr;
            bool contentChanged = false;
            if (local->isFolder()) {
                const auto bucket = candidates.foldersByLuid.empty()
                                        ? candidates.foldersByLuid.end()
                                        : candidates.foldersByLuid.find(local->getLuid());
                if (bucket != candidates.foldersByLuid.end())
                    source = MoveCandidates::first(bucket->second, [&](const CacheSyncItem &c) {
                        return sameFolderBirth(local->getPath(), local->getCreationTime(), c);
                    });
                if (source == nullptr)
                    source = reclaimFromNewFolder(*local);
            } else {
                const auto sized =
                    candidates.filesByContent.find({local->getSize(), local->getCreationTime()});
                if (sized != candidates.filesByContent.end()) {
                    const std::string checksum = local->getChecksum();
                    const auto bucket = sized->second.find(checksum);
                    if (!checksum.empty() && bucket != sized->second.end()) {
                        // Of files with equal bytes, the one this file is comes first: its
                        // inode, or its name in the server folder it now lies in (moved with
                        // its folder). Another would move a server file into a folder that
                        // holds one of that name.
                        const std::string luid = local->getLuid();
                        const std::string parentGuid =
                            findParentGuid(changes, cacheItems, modifiedFolders, local->getPath());
                        const auto fits = [&](const CacheSyncItem &c) {
                            return !extensionChanged(*local, c);
                        };
                        source = MoveCandidates::first(bucket->second, [&](const CacheSyncItem &c) {
                            return fits(c)
                                   && ((!luid.empty() && c.getLuid() == luid)
                                       || (!parentGuid.empty() && c.getName() == local->getName()
                                           && c.getParentGuid() == parentGuid));
                        });
                        if (source == nullptr)
                            source = MoveCandidates::first(bucket->second, fits);
                    }
                }
                if (source == nullptr && !candidates.filesByLuid.empty()) {
                    // Edited and moved: same inode, creation time and extension.
                    const auto bucket = candidates.filesByLuid.find(local->getLuid());
                    if (bucket != candidates.filesByLuid.end()) {
                        source = MoveCandidates::first(bucket->second, [&](const CacheSyncItem &c) {
                            return c.getCreationTime() == local->getCreationTime()
                                   && !extensionChanged(*local, c);
                        });
                        contentChanged = source != nullptr;
                    }
                }
            }
            if (source == nullptr)
                continue;
            local->setMatched(true);
            source->setMatched(true);
            if (!contentChanged && belongsToMovedFolder(changes, cacheItems, *local, *source)) {
                LOG(INFO) << "No update for item, because it belongs to moved folder "
                          << LogUtils::obfuscatePath(local->getPath());
                continue;
            }
            LOG(INFO) << "Found local moved item: " << LogUtils::obfuscatePath(source->getPath())
                      << " --> " << LogUtils::obfuscatePath(local->getPath());
            const ChangeType type = isInDisabledFolder(local->getPath(), disabledFolders)
                                        ? ChangeType::ModifiedDisabled
                                        : ChangeType::Modified;
            std::unique_ptr<ChangeSyncItem> change =
                ChangeItemUtils::createItem(type, local, source);
            if (change)
                change->setParentGuid(
                    findParentGuid(changes, cacheItems, modifiedFolders, change->getPath()));
            addChange(std::move(change));
        }
    }

    // 3. Vanished items, told apart while every local item is still in its list. Their changes
    // come after the new items' (4.) in the list, as if found after them: the new items' parent
    // guids never depended on them.
    ChangeList vanished;
    const auto addVanished = [&vanished](std::unique_ptr<ChangeSyncItem> change) {
        vanished.add(std::move(change));
    };
    FilteredEntries filtered(filteredItems);
    std::set<std::string> excludedNow;   // cached folders found under an excluded name
    for (CacheSyncItem *cache : cacheItems.getUnmatchedItems()) {
        const int32_t s = cache->getStatus();
        std::string renamed;
        if (s == status(EItemInfoStatus::Disabled)) {
            LOG(DEBUG) << "Skip item GUID = " << cache->getGuid() << " because it is disabled";
        } else if (s == status(EItemInfoStatus::Reenabled)) {
            addVanished(ChangeItemUtils::createReDownloadItem(*cache));
        } else if (s == status(EItemInfoStatus::InvalidChars)) {
            LOG(DEBUG) << "Skip item GUID = " << cache->getGuid() << " because of invalid chars";
        } else if (s == status(EItemInfoStatus::Excluded) && !cache->getGuid().empty()) {
            // A filtered server item has no local copy by design: its absence is no deletion.
            LOG(DEBUG) << "Skip item GUID = " << cache->getGuid() << " because it is excluded";
        } else if (isBelowExcludedFolder(cache->getPath(), cacheItems, excludedNow)) {
            LOG(DEBUG) << "Skip item GUID = " << cache->getGuid()
                       << " because a folder above it is excluded";
        } else if (localItems.get(cache->getPath()) == nullptr && existsOnDisk(cache->getPath())) {
            // Still there, only left out by the scan's filters: not a deletion.
            if (s != status(EItemInfoStatus::Excluded)) {
                LOG(INFO) << "Item left out by the local filters, not deleted: "
                          << LogUtils::obfuscatePath(cache->getPath());
                addVanished(excludedStatusChange(*cache));
            }
        } else if (!(renamed = filtered.renamedFrom(*cache)).empty()) {
            // Renamed to a name the filters leave out: still here, so not a deletion.
            LOG(INFO) << "Item renamed to a name the local filters leave out, not deleted: "
                      << LogUtils::obfuscatePath(cache->getPath()) << " --> "
                      << LogUtils::obfuscatePath(renamed);
            if (cache->isFolder())
                excludedNow.insert(cache->getPath());
            addVanished(excludedStatusChange(*cache, renamed));
        } else {
            addVanished(ChangeItemUtils::createItem(ChangeType::Deleted, nullptr, cache));
        }
    }

    // 4. New items, copied into their changes. A scan makes its items on its threads, each of
    // which allocates from a heap of its own: held there for the rest of the pass, among the
    // blocks the scan freed, they would keep those heaps from going back to the system. So a
    // scan's items are all copied before any is freed: a block freed here is handed out again to
    // this thread's next request of its size, which would put the next copy into a scan's heap.
    if (movable != nullptr) {
        std::vector<std::unique_ptr<LocalSyncItem>> scanned =
            movable->extractIf([](const LocalSyncItem &item) { return !item.isMatched(); });
        std::vector<std::unique_ptr<LocalSyncItem>> copies;
        copies.reserve(scanned.size());
        for (const std::unique_ptr<LocalSyncItem> &local : scanned)
            copies.push_back(local->clone());
        scanned = std::vector<std::unique_ptr<LocalSyncItem>>();
        for (std::unique_ptr<LocalSyncItem> &local : copies)
            addCreated(std::move(local));
    } else {
        for (const LocalSyncItem *local : localItems.getUnmatchedItems())
            addCreated(local->clone());
    }
    changes.merge(vanished);
    return changes;
}

LocalChangeBuilder::ChangeList
LocalChangeBuilder::scanAndBuild(LocalScannerInterface &scanner, const std::string &rootPath,
                                 const SyncItemList<CacheSyncItem> &cacheItems,
                                 const std::vector<std::string> &reenabledFolders,
                                 const std::vector<std::string> &disabledFolders) const
{
    // The changes hold copies of the local items: their paths below the root are kept relative.
    LocalSyncItem::shareRoot(rootPath);
    // The hold test runs on the scan's threads: the cache list is ordered before they read it
    // (its first read orders it), and each test marks only the cache item of its own path.
    cacheItems.size();
    std::atomic<std::size_t> unchanged{0};
    SyncItemList<LocalSyncItem> localItems =
        scanner.scanFolder(rootPath, [&](const LocalSyncItem &local) {
            const bool held = holdsForBuild(local, cacheItems, disabledFolders);
            if (!held)
                unchanged.fetch_add(1, std::memory_order_relaxed);
            return held;
        });
    const SyncItemList<LocalSyncItem> filteredItems = scanner.takeFilteredItems();
    LOG(INFO) << "Local items count: " << localItems.size() + unchanged << " (" << unchanged
              << " unchanged)";
    return buildChanges(localItems, &localItems, cacheItems, disabledFolders, &filteredItems);
}

ChangeType LocalChangeBuilder::reconcileItem(const LocalSyncItem &local, const CacheSyncItem &cache,
                                             const std::vector<std::string> &disabledFolders) const
{
    return compare(local, cache, disabledFolders, true);
}

bool LocalChangeBuilder::holdsForBuild(const LocalSyncItem &local,
                                       const SyncItemList<CacheSyncItem> &cacheItems,
                                       const std::vector<std::string> &disabledFolders) const
{
    CacheSyncItem *cache = cacheItems.get(local.pathView());
    if (cache == nullptr || cache->isMatched()
        || compare(local, *cache, disabledFolders, false) != ChangeType::NotChanged)
        return true;
    cache->setMatched(true);
    return false;
}

ChangeType LocalChangeBuilder::compare(const LocalSyncItem &local, const CacheSyncItem &cache,
                                       const std::vector<std::string> &disabledFolders,
                                       bool logChange) const
{
    if (local.getType() != cache.getType())
        return ChangeType::NotDefined;
    const auto modified = [&] {
        return isInDisabledFolder(local.getPath(), disabledFolders) ? ChangeType::ModifiedDisabled
                                                                    : ChangeType::Modified;
    };
    const int32_t s = cache.getStatus();
    if (s == status(EItemInfoStatus::UploadPending) || s == status(EItemInfoStatus::WrittenLocally))
        return modified();
    if (local.isFolder()) {
        if (s == status(EItemInfoStatus::OutOfBounds))
            return ChangeType::RetryAdd;
        if (s == status(EItemInfoStatus::Disabled))
            return ChangeType::Disabled;
        if (s == status(EItemInfoStatus::Reenabled))
            return modified();
        return ChangeType::NotChanged;
    }
    if (!local.isFile())
        return ChangeType::NotDefined;
    if (local.getSize() == cache.getSize()
        && local.getModificationTime() == cache.getModificationTime() && !isAnotherFile(local, cache)) {
        if (!disabledFolders.empty() && isInDisabledFolder(local.getPath(), disabledFolders)) {
            const Nembrik::DVSyncItemInfo *info = cache.getSyncItemInfo();
            if (info && info->getValidationStatus() == 1)
                return ChangeType::Disabled;
        }
        return ChangeType::NotChanged;
    }
    if (!logChange)
        return modified();
    LOG(INFO) << "Item " << cache.getGuid() << " updated" << " - size: " << local.getSize()
              << " checksum: " << local.getChecksum()
              << " mod date: " << local.getModificationTime() << " - prev size: " << cache.getSize()
              << " checksum: " << cache.getChecksum()
              << " mod date: " << cache.getModificationTime();
    return modified();
}

bool LocalChangeBuilder::extensionChanged(const LocalSyncItem &local,
                                          const CacheSyncItem &cache) const
{
    if (extensionOf(local.getName()) == extensionOf(cache.getName()))
        return false;
    LOG(INFO) << "Extension change detected: " << LogUtils::obfuscatePath(cache.getName())
              << " --> " << LogUtils::obfuscatePath(local.getName());
    return true;
}

bool LocalChangeBuilder::isMoved(const LocalSyncItem &local, const CacheSyncItem &cache) const
{
    if (local.getType() != cache.getType()
        || cache.getStatus() == status(EItemInfoStatus::Disabled))
        return false;
    if (local.isFile()) {
        if (local.getSize() != cache.getSize()
            || local.getCreationTime() != cache.getCreationTime())
            return false;
        const std::string checksum = local.getChecksum();
        return !checksum.empty() && checksum == cache.getChecksum()
               && !extensionChanged(local, cache);
    }
    const std::string luid = local.getLuid();
    return !luid.empty() && luid == cache.getLuid()
           && sameFolderBirth(local.getPath(), local.getCreationTime(), cache);
}

bool LocalChangeBuilder::belongsToMovedFolder(const ChangeList &changes,
                                              const SyncItemList<CacheSyncItem> &cacheItems,
                                              const LocalSyncItem &local,
                                              const CacheSyncItem &cache) const
{
    return local.getName() == cache.getName()
           && findParentGuid(changes, cacheItems, local.getPath()) == cache.getParentGuid();
}

std::string LocalChangeBuilder::findParentGuid(const ChangeList &changes,
                                               const SyncItemList<CacheSyncItem> &cacheItems,
                                               const std::string &path) const
{
    std::set<std::string> modifiedFolders;
    for (const auto &entry : changes) {
        if (entry.second->getChangeType() == ChangeType::Modified && entry.second->isFolder())
            modifiedFolders.insert(entry.second->getPath());
    }
    return findParentGuid(changes, cacheItems, modifiedFolders, path);
}

std::string LocalChangeBuilder::findParentGuid(const ChangeList &changes,
                                               const SyncItemList<CacheSyncItem> &cacheItems,
                                               const std::set<std::string> &modifiedFolders,
                                               const std::string &path) const
{
    const auto modifiedAt = [&](const std::string &key) -> const ChangeSyncItem * {
        for (const ChangeSyncItem *change : changes.getItems(key)) {
            if (change->getChangeType() == ChangeType::Modified)
                return change;
        }
        return nullptr;
    };
    std::string parent = parentOf(path);
    if (const ChangeSyncItem *change = modifiedAt(parent))
        return change->getGuid();
    for (const ChangeSyncItem *change : changes.getItems(parent)) {
        if (change->getChangeType() == ChangeType::Created
            || change->getChangeType() == ChangeType::CreatedDisabled)
            return std::string(); // a new folder, whatever the cache holds at its path
    }

    bool belowModifiedFolder = false;
    if (!modifiedFolders.empty()) {
        for (std::string up = parentOf(parent); !up.empty(); up = parentOf(up)) {
            if (modifiedFolders.count(up)) {
                belowModifiedFolder = true;
                break;
            }
        }
    }
    if (belowModifiedFolder) {
        for (std::string up = parentOf(parent); !up.empty(); up = parentOf(up)) {
            const ChangeSyncItem *change = modifiedAt(up);
            if (change == nullptr)
                continue;
            if (const CacheSyncItem *old = change->getCacheItem())
                parent = Nembrik::StringUtils::replaceFirst(parent, up, old->getPath());
            break;
        }
    }
    const CacheSyncItem *cache = cacheItems.get(parent);
    return cache ? cache->getGuid() : std::string();
}

bool LocalChangeBuilder::isInDisabledFolder(const std::string &path,
                                            const std::vector<std::string> &disabledFolders) const
{
    return PathUtils::containsPath(path, disabledFolders)
           || PathUtils::isUnderAnyFolder(path, disabledFolders);
}

} // namespace Sync
