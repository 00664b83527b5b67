/*
 * Fetches from the server what changed since a given time and turns it into RemoteSyncItem lists,
 * folders and files apart. A scan first asks for the pending changes, which come back as ids
 * grouped by source name, then splits those ids by kind and requests the items behind the new and
 * updated ones page by page. Deleted ids need no request: they become placeholders that carry the
 * guid and a deleted flag. A status other than Success ends the work at once and is handed up to
 * the caller. The progress counters are shared by scan, which sets them, and the paging loop,
 * which advances them.
 */
#include "sync/scan/RemoteScanner.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "event/EventSender.h"
#include "sync/items/SyncConstants.h"
#include "sync/utils/SyncUtils.h"
#include "utils/Logging.h"
#include "utils/TimeUtils.h"

#include <algorithm>
#include <sstream>

namespace Sync {

namespace {

using Nembrik::DVRequestStatus;

// Joins ids or source names for a log line and stops after 100 entries: 100 items print in full,
// 101 print the first 100 followed by ", ...".
std::string joined(const std::vector<std::string> &items)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < items.size() && i < 100; ++i)
        out << (i ? ", " : "") << items[i];
    if (items.size() > 100)
        out << ", ...";
    return out.str();
}

// Takes the first list by value so that a caller can move it in and its strings are reused. The
// order is kept, first before second, and duplicates stay: an id in both lists is requested twice.
std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

// The source names are read once here; takeIds later uses these same names as keys into the maps
// of a server reply.
RemoteScanner::RemoteScanner(Nembrik::SyncManagerConfig &config,
                             MediaRequestManagerFactory requestFactory)
    : m_folderSourceName(Nembrik::SyncConstants::getFolderSourceName()),
      m_mediaSourceNames(Nembrik::SyncConstants::getMediaSourceNames()),
      m_config(config),
      m_requestFactory(std::move(requestFactory))
{
}

RemoteScanner::~RemoteScanner() = default;

// An empty list of folder sources gives a default-constructed source info, because front() on an
// empty vector is undefined.
MediaRequestManagerFactory RemoteScanner::makeRequestFactory(Nembrik::SyncManagerConfig &config,
                                                             Nembrik::SyncManagerConfig *requestConfig)
{
    const std::vector<Nembrik::DVSyncSourceInfo> folderSources =
        Nembrik::SyncConstants::getFolderSyncSourceInfos();
    return MediaRequestManagerFactory(
        Nembrik::SyncConstants::getMediaSyncSourceInfos(config.getPictureExtensions(),
                                                        config.getVideoExtensions(),
                                                        config.getAudioExtensions()),
        folderSources.empty() ? Nembrik::DVSyncSourceInfo() : folderSources.front(), requestConfig);
}

// Either sign is enough: a request that ended as canceled, or the state flag of the configuration.
// Callers test this before they compare the status with Success, so that a cancelled request is
// logged as such and not just returned as a failure.
bool RemoteScanner::isCancelled(DVRequestStatus status, const char *operation)
{
    if (status != DVRequestStatus::OperationCanceled && !m_config.getStateFlag())
        return false;
    LOG(INFO) << operation << ": interrupting sync loop on user cancellation request";
    return true;
}

// Moves the ids of the named sources out of the map, in the order of sourceNames; a name without
// an entry is skipped. The map's lists are left empty, so a second call for the same name yields
// nothing.
std::vector<std::string> RemoteScanner::takeIds(const std::vector<std::string> &sourceNames,
                                                SourceIdsMap &map)
{
    std::vector<std::string> ids;
    for (const std::string &name : sourceNames) {
        const auto it = map.find(name);
        if (it == map.end())
            continue;
        // While nothing is collected yet the whole list is swapped in without touching its
        // strings; later lists are appended by moving each string. With lists of 0, 3 and 2 ids,
        // the 3 are swapped in and the 2 appended.
        if (ids.empty())
            ids.swap(it->second);
        else
            ids.insert(ids.end(), std::make_move_iterator(it->second.begin()),
                       std::make_move_iterator(it->second.end()));
        // Drops the moved-from strings, which would otherwise still count as entries of this
        // source.
        it->second = std::vector<std::string>();
    }
    return ids;
}

// Folders are fetched and merged into out before the files are requested, so a failure in the file
// step leaves the folders in out. The caller must go by the returned status and not by whether out
// holds items.
DVRequestStatus RemoteScanner::scan(int64_t since, SyncItemMultiList<RemoteSyncItem> &out,
                                    int64_t &serverTime)
{
    std::vector<std::string> sources = m_mediaSourceNames;
    sources.push_back(m_folderSourceName);
    LOG(INFO) << "Starting fast check for remote content: " << joined(sources);
    const std::string fromDate = Nembrik::TimeUtils::unixTimeToString(since, true);

    SourceIdsMap newItems, updatedItems, deletedItems, lockedItems;
    DVRequestStatus status;
    {
        auto manager = m_requestFactory.create();
        // serverTime goes straight to this request, so it may already be set when a later step
        // fails.
        status = manager->getPendingChanges(sources, fromDate, &serverTime, newItems, updatedItems,
                                            deletedItems, lockedItems);
    }
    if (isCancelled(status, "Sync::RemoteScanner::scan") || status != DVRequestStatus::Success)
        return status;

    const std::vector<std::string> folderSource{m_folderSourceName};
    std::vector<std::string> newFolders = takeIds(folderSource, newItems);
    const std::vector<std::string> updatedFolders = takeIds(folderSource, updatedItems);
    std::vector<std::string> newFiles = takeIds(m_mediaSourceNames, newItems);
    const std::vector<std::string> updatedFiles = takeIds(m_mediaSourceNames, updatedItems);
    std::vector<std::string> deletedFolders, deletedFiles, lockedFolders, lockedFiles;
    // On a first sync the deleted and locked ids stay in their maps: they make no placeholders and
    // add nothing to the total below.
    if (!m_firstSync) {
        deletedFolders = takeIds(folderSource, deletedItems);
        deletedFiles = takeIds(m_mediaSourceNames, deletedItems);
        lockedFolders = takeIds(folderSource, lockedItems);
        lockedFiles = takeIds(m_mediaSourceNames, lockedItems);
    }

    m_fetched = 0;
    // Counts ids, not items received. Deleted and locked ids are never added to m_fetched, but on
    // a first sync, when progress is sent, their lists are empty, so the two numbers can still
    // meet.
    m_total = static_cast<int64_t>(newFolders.size() + updatedFolders.size() + newFiles.size()
                                   + updatedFiles.size() + deletedFolders.size()
                                   + deletedFiles.size() + lockedFolders.size() + lockedFiles.size());
    // Reports 0 of the total before the first page arrives.
    addProgress(0);

    LOG(INFO) << "Getting folder items by ids...";
    // A list of its own, merged only after success, keeps the pages fetched before a failure out
    // of the caller's list.
    SyncItemMultiList<RemoteSyncItem> folders;
    status = getFolderItems(std::move(newFolders), updatedFolders, deletedFolders, lockedFolders,
                            folders);
    if (isCancelled(status, "Sync::RemoteScanner::scan") || status != DVRequestStatus::Success)
        return status;
    out.merge(folders);

    LOG(INFO) << "Getting file items by ids...";
    SyncItemMultiList<RemoteSyncItem> files;
    // One item per id: the list is not grown by doubling page after page.
    files.reserve(newFiles.size() + updatedFiles.size() + deletedFiles.size() + lockedFiles.size());
    status = getFileItems(std::move(newFiles), updatedFiles, deletedFiles, lockedFiles, files);
    if (isCancelled(status, "Sync::RemoteScanner::scan") || status != DVRequestStatus::Success)
        return status;
    out.merge(files);
    return status;
}

// Asks from time 0 and for the folder source alone. The reply's server time is dropped, and
// deleted and locked folders are passed on as empty lists, so no placeholders arise here.
DVRequestStatus RemoteScanner::getFolders(SyncItemMultiList<RemoteSyncItem> &out)
{
    LOG(INFO) << "Getting list of remote folders";
    const std::string fromDate = Nembrik::TimeUtils::unixTimeToString(0, true);
    SourceIdsMap newItems, updatedItems, deletedItems, lockedItems;
    int64_t serverTime = 0;
    DVRequestStatus status;
    {
        auto manager = m_requestFactory.create();
        status = manager->getPendingChanges({m_folderSourceName}, fromDate, &serverTime, newItems,
                                            updatedItems, deletedItems, lockedItems);
    }
    if (isCancelled(status, "Sync::RemoteScanner::getFolders") || status != DVRequestStatus::Success)
        return status;

    const std::vector<std::string> folderSource{m_folderSourceName};
    LOG(INFO) << "Getting folder items by ids...";
    SyncItemMultiList<RemoteSyncItem> folders;
    // The compiler may evaluate the two takeIds calls in either order; this does no harm, as each
    // empties a different map.
    status = getFolderItems(takeIds(folderSource, newItems), takeIds(folderSource, updatedItems),
                            {}, {}, folders);
    if (isCancelled(status, "Sync::RemoteScanner::getFolders") || status != DVRequestStatus::Success)
        return status;
    out.merge(folders);
    return status;
}

// Placeholders are added after the fetch has succeeded; on failure out may hold the pages that
// came before it. Locked folders are only logged and make no item, unlike locked files.
DVRequestStatus RemoteScanner::getFolderItems(std::vector<std::string> newIds,
                                              const std::vector<std::string> &updatedIds,
                                              const std::vector<std::string> &deletedIds,
                                              const std::vector<std::string> &lockedIds,
                                              SyncItemMultiList<RemoteSyncItem> &out)
{
    const DVRequestStatus status = getFolderItemsByIds(concat(std::move(newIds), updatedIds), out);
    if (status != DVRequestStatus::Success)
        return status;
    for (const std::string &id : deletedIds) {
        // Has no name or parent, just kind and guid: RemoteChangeBuilder pairs it with the cache
        // entry by these and takes the name from there.
        auto placeholder = std::make_unique<RemoteSyncItem>(ItemType::Dir, id);
        placeholder->setDeleted(true);
        out.add(std::move(placeholder));
    }
    if (!lockedIds.empty())
        LOG(ERROR) << "Found locked folders: " << joined(lockedIds);
    return DVRequestStatus::Success;
}

// Same order as for folders: the fetch first, then the placeholders, so a failed fetch adds none.
DVRequestStatus RemoteScanner::getFileItems(std::vector<std::string> newIds,
                                            const std::vector<std::string> &updatedIds,
                                            const std::vector<std::string> &deletedIds,
                                            const std::vector<std::string> &lockedIds,
                                            SyncItemMultiList<RemoteSyncItem> &out)
{
    const DVRequestStatus status = getFileItemsByIds(concat(std::move(newIds), updatedIds), out);
    if (status != DVRequestStatus::Success)
        return status;
    // A locked file is treated as deleted on the server.
    for (const std::vector<std::string> *ids : {&deletedIds, &lockedIds}) {
        for (const std::string &id : *ids) {
            auto placeholder = std::make_unique<RemoteSyncItem>(ItemType::File, id);
            placeholder->setDeleted(true);
            out.add(std::move(placeholder));
        }
    }
    return DVRequestStatus::Success;
}

DVRequestStatus RemoteScanner::getFolderItemsByIds(const std::vector<std::string> &ids,
                                                   SyncItemMultiList<RemoteSyncItem> &out)
{
    return getItemsByIds(ids, true, out);
}

DVRequestStatus RemoteScanner::getFileItemsByIds(const std::vector<std::string> &ids,
                                                 SyncItemMultiList<RemoteSyncItem> &out)
{
    return getItemsByIds(ids, false, out);
}

// Requests the ids in pages of a size that depends on the kind. An empty id list makes no request
// and returns Success; a failing page ends the loop with the earlier pages already in out.
DVRequestStatus RemoteScanner::getItemsByIds(const std::vector<std::string> &ids, bool folders,
                                             SyncItemMultiList<RemoteSyncItem> &out)
{
    const std::size_t pageSize = folders ? kFolderPageSize : kFilePageSize;
    const char *operation = folders ? "Sync::RemoteScanner::getFolderItemsByIds"
                                    : "Sync::RemoteScanner::getFileItemsByIds";
    for (std::size_t offset = 0; offset < ids.size(); offset += pageSize) {
        // The min keeps the last page inside the list: with 250 ids and a page size of 100, say,
        // the pages start at 0, 100 and 200 and the last one holds 50.
        const std::vector<std::string> page(ids.begin() + offset,
                                            ids.begin() + std::min(ids.size(), offset + pageSize));
        LOG(INFO) << "Getting " << page.size() << " items from Server (paging offset=" << offset
                  << ", limit=" << pageSize << ")";
        Nembrik::DVEntryList records;
        DVRequestStatus status;
        {
            auto manager = folders ? m_requestFactory.createForFolders() : m_requestFactory.create();
            status = folders ? manager->getFolderItemsFromId(records, page)
                             : manager->getFileItemsFromId(records, page);
        }
        if (isCancelled(status, operation) || status != DVRequestStatus::Success)
            return status;
        // The record type differs by kind, DVSyncableItem for folders and DVSyncItemInfo for
        // files, and must match the request made above.
        if (folders)
            out.merge(SyncUtils::convertItemList<SyncItemMultiList<RemoteSyncItem>,
                                                 Nembrik::DVSyncableItem, RemoteSyncItem>(
                records, ItemType::Dir));
        else
            out.merge(SyncUtils::convertItemList<SyncItemMultiList<RemoteSyncItem>,
                                                 Nembrik::DVSyncItemInfo, RemoteSyncItem>(
                records, ItemType::File));
        // Counts the ids asked for, so progress moves on by the full page even if the server
        // returns fewer records.
        addProgress(static_cast<int64_t>(page.size()));
    }
    return DVRequestStatus::Success;
}

void RemoteScanner::addProgress(int64_t count)
{
    // The counter advances on every sync, while the event goes out on a first sync alone and needs
    // a sender, which may be null.
    m_fetched += count;
    if (m_firstSync && m_eventSender != nullptr)
        m_eventSender->sendSourceStatusSummary(m_fetched, m_total);
}

} // namespace Sync
