/*
 * Compares what this device last synced with what the server holds now, so that a replace or
 * delete does not hit content the device has not seen. cachedFilesBelow builds an id-to-version
 * map of the kind findNewerVersion takes, which then looks for a differing version tag.
 * findUnseenBelow covers what such a map cannot contain, namely items that newly reached a folder,
 * by reading the change feed and resolving parents through server data and the cache. Both
 * searches stop at the first hit, and callers must check the status before trusting an empty
 * result id.
 */
#include "sync/propagation/ServerVersionCheck.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/SyncConstants.h"
#include "utils/Logging.h"
#include "utils/TimeUtils.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Sync {

namespace {
constexpr std::size_t kIdsPerRequest = 100;
constexpr int kMaxDepth = 256;   // a parent chain longer than this is taken as a loop

/// The entries of ids through read (files or folders), a page of ids per request.
template <class Read>
Nembrik::DVRequestStatus readInPages(const std::vector<std::string> &ids, Nembrik::DVEntryList &items, Read read)
{
    // 250 ids make three requests, of 100, 100 and 50; no ids make none and count as Success. The
    // same list is passed for each page, so read has to append to it. The first failure ends the
    // loop, with earlier pages still in items.
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerRequest) {
        const std::vector<std::string> page(ids.begin() + static_cast<std::ptrdiff_t>(first),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kIdsPerRequest)));
        const Nembrik::DVRequestStatus status = read(items, page);
        if (status != Nembrik::DVRequestStatus::Success)
            return status;
    }
    return Nembrik::DVRequestStatus::Success;
}

// Appends the ids recorded for the given sources; a source without an entry in the map adds
// nothing.
void collect(const Nembrik::DVMediaRequestManager::SourceIdsMap &map, const std::vector<std::string> &sources, std::vector<std::string> &ids)
{
    for (const std::string &source : sources) {
        const auto found = map.find(source);
        if (found != map.end())
            ids.insert(ids.end(), found->second.begin(), found->second.end());
    }
}

bool isBelow(const std::string &path, const std::string &folderPath)
{
    // The closing slash keeps siblings apart: /r/Doc matches /r/Doc/a but not /r/Docs/a, nor the
    // folder itself. folderPath must not be empty, because back() needs a character.
    const std::string prefix = folderPath.back() == '/' ? folderPath : folderPath + "/";
    return path.rfind(prefix, 0) == 0;
}
} // namespace

Nembrik::DVRequestStatus ServerVersionCheck::findNewerVersion(
    Nembrik::DVMediaRequestManager &requestManager, const std::map<std::string, std::string> &seen,
    std::string &movedOn)
{
    movedOn.clear();
    auto next = seen.begin();
    while (next != seen.end()) {
        std::vector<std::string> ids;
        // next carries over between rounds, and entries with an empty tag take no place in a page.
        // With 250 entries of which 30 have no tag, the requests hold 100, 100 and 20 ids.
        for (; next != seen.end() && ids.size() < kIdsPerRequest; ++next)
            if (!next->second.empty())
                ids.push_back(next->first);
        // Reached when the remaining entries had no tag; next is then at the end and the outer
        // loop stops.
        if (ids.empty())
            continue;
        Nembrik::DVEntryList items;
        const Nembrik::DVRequestStatus status = requestManager.getFileItemsFromId(items, ids);
        if (status != Nembrik::DVRequestStatus::Success) {
            LOG(WARNING) << "Sync::ServerVersionCheck::findNewerVersion: cannot read the server versions ("
                         << status << ")";
            return status;
        }
        for (const auto *entry : items) {
            const auto *server = dynamic_cast<const Nembrik::DVSyncItemInfo *>(entry);
            if (server == nullptr)
                continue;
            // Only returned items are compared, so an id missing from the reply never counts as
            // moved on.
            const auto known = seen.find(server->getGuid());
            if (known != seen.end() && server->getRemoteItemEtag() != known->second) {
                movedOn = known->first;
                return Nembrik::DVRequestStatus::Success;
            }
        }
    }
    return Nembrik::DVRequestStatus::Success;
}

Nembrik::DVRequestStatus ServerVersionCheck::findUnseenBelow(Nembrik::DVMediaRequestManager &requestManager,
    Nembrik::DVMediaRequestManager &folderReader, Nembrik::FileSystemStore &cache, const std::string &folderGuid,
    const std::string &folderPath, int64_t since, std::string &unseen)
{
    unseen.clear();
    // Without a folder id, a path or a positive time nothing is asked, and unseen stays empty. The
    // path test also meets the precondition of isBelow.
    if (folderGuid.empty() || folderPath.empty() || since <= 0)
        return Nembrik::DVRequestStatus::Success;
    const std::vector<std::string> mediaSources = Nembrik::SyncConstants::getMediaSourceNames();
    const std::vector<std::string> folderSource{Nembrik::SyncConstants::getFolderSourceName()};
    std::vector<std::string> sources = mediaSources;
    sources.push_back(folderSource.front());
    Nembrik::DVMediaRequestManager::SourceIdsMap added, updated, deleted, locked;
    // A second early: an item changed within the second of the scan is asked for too.
    Nembrik::DVRequestStatus status = requestManager.getPendingChanges(sources,
        Nembrik::TimeUtils::unixTimeToString(since - 1, true), nullptr, added, updated, deleted, locked);
    std::vector<std::string> folderIds, fileIds;
    collect(added, folderSource, folderIds);
    collect(updated, folderSource, folderIds);
    collect(added, mediaSources, fileIds);
    collect(updated, mediaSources, fileIds);
    Nembrik::DVEntryList folders, files;
    // Each read runs only while the status is still Success, so a failure in any of the three
    // steps reaches the single error return below.
    if (status == Nembrik::DVRequestStatus::Success)
        status = readInPages(folderIds, folders, [&](Nembrik::DVEntryList &items, const std::vector<std::string> &page) {
            return folderReader.getFolderItemsFromId(items, page);
        });
    if (status == Nembrik::DVRequestStatus::Success)
        status = readInPages(fileIds, files, [&](Nembrik::DVEntryList &items, const std::vector<std::string> &page) {
            return requestManager.getFileItemsFromId(items, page);
        });
    if (status != Nembrik::DVRequestStatus::Success) {
        LOG(WARNING) << "Sync::ServerVersionCheck::findUnseenBelow: cannot read the server's changes (" << status
                     << ")";
        return status;
    }

    // Server parents of the changed folders, then of the cached ones.
    std::map<std::string, std::string> parents;
    std::vector<const Nembrik::DVSyncableItem *> changedFolders;
    for (const auto *entry : folders)
        if (const auto *folder = dynamic_cast<const Nembrik::DVSyncableItem *>(entry)) {
            parents[folder->getGuid()] = folder->getParentGuid();
            changedFolders.push_back(folder);
        }
    // Remembers for each folder id whether it lies below the folder in question. The folder itself
    // is the seed that ends a successful walk.
    std::map<std::string, bool> below{{folderGuid, true}};
    // Climbs from guid towards the root until it meets an id with a known answer, then stores that
    // answer for the ids passed. If X has parent B and B has parent folderGuid, asking for X
    // records true for both X and B. Running out of parents, or taking kMaxDepth steps, gives
    // false.
    const auto liesBelow = [&](std::string guid) {
        std::vector<std::string> chain;
        bool result = false;
        for (int depth = 0; depth < kMaxDepth && !guid.empty(); ++depth) {
            const auto known = below.find(guid);
            if (known != below.end()) {
                result = known->second;
                break;
            }
            chain.push_back(guid);
            // The parent the server just reported wins over the cached one, which is out of date
            // for a folder that was moved on the server.
            const auto parent = parents.find(guid);
            if (parent != parents.end()) {
                guid = parent->second;
            } else {
                const std::unique_ptr<Nembrik::DVFolderItemInfo> cached = cache.getFolderByGuid(guid);
                guid = cached ? cached->getParentGuid() : std::string();
            }
        }
        for (const std::string &link : chain)
            below[link] = result;
        return result;
    };

    for (const auto *entry : changedFolders) {
        // A change to the folder itself is no unseen content, and changes elsewhere on the server
        // do not matter here.
        if (entry->getGuid() == folderGuid || !liesBelow(entry->getParentGuid()))
            continue;
        const std::unique_ptr<Nembrik::DVFolderItemInfo> cached = cache.getFolderByGuid(entry->getGuid());
        // A folder cached at another path counts as unseen too: it was moved in on the server, and
        // this device has not followed yet.
        if (!cached || !isBelow(cached->getLocalItemPath(), folderPath)) {
            unseen = entry->getGuid();
            return Nembrik::DVRequestStatus::Success;
        }
    }
    for (const auto *entry : files) {
        const auto *server = dynamic_cast<const Nembrik::DVSyncItemInfo *>(entry);
        if (server == nullptr || !liesBelow(server->getParentGuid()))
            continue;
        const std::unique_ptr<Nembrik::DVSyncItemInfo> cached = cache.getItemByGuid(server->getGuid());
        // Files must also match in version: one cached in the right place with an older tag has
        // content this device has not synced.
        if (!cached || !isBelow(cached->getLocalItemPath(), folderPath)
            || cached->getRemoteItemEtag() != server->getRemoteItemEtag()) {
            unseen = server->getGuid();
            return Nembrik::DVRequestStatus::Success;
        }
    }
    return Nembrik::DVRequestStatus::Success;
}

std::map<std::string, std::string> ServerVersionCheck::cachedFilesBelow(Nembrik::FileSystemStore &cache,
    const std::string &folderPath)
{
    std::map<std::string, std::string> files;
    if (folderPath.empty())
        return files;
    // Same prefix rule as isBelow, built once for the whole scan of the cache.
    const std::string prefix = folderPath.back() == '/' ? folderPath : folderPath + "/";
    const Nembrik::DVStoreEntryList all = cache.getAllItems();
    for (const auto *entry : all) {
        const auto *file = dynamic_cast<const Nembrik::DVSyncItemInfo *>(entry);
        // Files without a server id are left out, since the map is keyed by it. An empty version
        // tag is kept, and findNewerVersion skips it.
        if (file != nullptr && !file->getGuid().empty() && file->getLocalItemPath().rfind(prefix, 0) == 0)
            files[file->getGuid()] = file->getRemoteItemEtag();
    }
    return files;
}

} // namespace Sync
