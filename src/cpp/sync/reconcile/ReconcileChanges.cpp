/*
 * Merges the local and remote changes of one pass into a single list of changes to carry out.
 * reconcile first lets selective sync and the filters turn some changes into cache status changes,
 * then matches remote changes to local ones by guid and after that by path, then takes the local
 * changes left over, and last adjusts the combined list. The processed flag on the input changes
 * is the state these steps share: a step that settles a change sets it so that later loops pass
 * the change by. The order of the steps therefore matters. Changes passed on without a conflict go
 * out as clones, so the input lists keep their own objects.
 */
#include "sync/reconcile/ReconcileChanges.h"

#include "dovaris/DVSyncableItem.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "event/EventSender.h"
#include "event/ExcludedItemsReport.h"
#include "event/HistoryEvent.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/utils/SyncUtils.h"
#include "sync/filters/Filter.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <algorithm>
#include <sstream>

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;

namespace Sync {

namespace {

/// The folder at path goes up as a new server item in this pass (it gets a new guid).
bool isUploadedAnew(const ChangeList &out, const std::string &path)
{
    // One path can hold several changes, for example a deletion and a creation, so the search goes
    // on until a locally created folder is found.
    for (const ChangeSyncItem *change : out.getItems(path)) {
        const ChangeKind kind = change->getChangeKind();
        if (change->isFolder() && kind.location == ChangeLocation::Local &&
            kind.type == ChangeType::Created)
            return true;
    }
    return false;
}

} // namespace

// sender and report may be null; history events, progress and report entries are then dropped
// while the reconciling goes on.
ReconcileChanges::ReconcileChanges(Nembrik::FileSystemStoreInterface *store, EventSender *sender,
                                   Nembrik::ExcludedItemsReport *report,
                                   IncomingItemsStoreInterface *inc, const std::string &rootPath)
    : m_store(store), m_sender(sender), m_report(report), m_inc(inc), m_rootPath(rootPath)
{
}

ReconcileChanges::~ReconcileChanges() = default;

// The filters are optional: while one is unset, its test is skipped and nothing is excluded for
// that reason.
void ReconcileChanges::setFileTypeFilter(std::unique_ptr<Filter> filter)
{
    m_fileTypeFilter = std::move(filter);
}

void ReconcileChanges::setFileSizeFilter(std::unique_ptr<Filter> filter)
{
    m_fileSizeFilter = std::move(filter);
}

void ReconcileChanges::setInvalidCharsFilter(std::unique_ptr<InvalidCharsFilter> filter)
{
    m_invalidCharsFilter = std::move(filter);
}

// Without a helper, touchesReadOnlyFolder answers false for every change.
void ReconcileChanges::setSharedFolderHelper(std::shared_ptr<SharedFolderHelper> helper)
{
    m_sharedFolderHelper = std::move(helper);
}

void ReconcileChanges::setFirstSync(bool firstSync)
{
    m_firstSync = firstSync;
}

void ReconcileChanges::setSelectedFolders(const std::vector<std::string> &folders)
{
    m_selectedFolders = folders;
}

void ReconcileChanges::setRemoteChecksumProvider(RemoteChecksumProvider provider)
{
    m_remoteChecksum = std::move(provider);
}

ChangeList ReconcileChanges::reconcile(ChangeList &local, ChangeList &remote,
                                       const CacheList &cache)
{
    ChangeList out;
    // With no change on either side the pass ends here, before the progress event and before the
    // cache is consulted.
    if (local.empty() && remote.empty())
        return out;
    if (m_firstSync && m_sender != nullptr)
        m_sender->sendSourceStatusProgress(0, 0);

    // Both steps must run before the matching, which skips the remote changes they mark. Selective
    // sync goes first because the filters look only at unprocessed changes: a remote change it has
    // disabled is not announced as excluded as well.
    out.merge(preprocessSelectiveSyncItems(remote, cache));
    out.merge(preprocessFilteredItems(local, remote));

    // The index holds plain pointers into local, so nothing may remove a change from that list
    // while the loop below runs.
    const GuidIndex index = indexByGuid(local);

    // The flag is read at each turn, so a remote change that a handler marks while dealing with
    // another one is skipped when the loop reaches it.
    for (ChangeSyncItem *change : remote.getAllItems()) {
        if (change->isProcessed())
            continue;
        // The guid is tried before the path, so an item that has different paths on the two sides
        // is still met as one item.
        if (ChangeSyncItem *localChange = findLocalByGuid(*change, index)) {
            out.merge(handleConflict(*localChange, *change));
            continue;
        }
        const std::vector<ChangeSyncItem *> atPath = local.getItems(change->getPath());
        // Only the first local change at the path decides. If a filter has already settled it,
        // there is no path conflict and the remote change goes on to the steps below.
        if (!atPath.empty() && !atPath.front()->isProcessed()) {
            const std::vector<ChangeSyncItem *> remotes = remote.getItems(change->getPath());
            // A file that shares its path with other remote changes is handled together with the
            // whole list at that path; folders and single files take the plain path conflict.
            if (change->isFile() && remotes.size() >= 2)
                out.merge(handleFirstSyncFilePathConflict(*atPath.front(), *change, remotes));
            else
                out.merge(handlePathConflict(*atPath.front(), *change, local, remote));
            continue;
        }
        // A deletion gets this far only if no local change matched it by guid and type or stood
        // unprocessed first at its path.
        if (change->getChangeType() == ChangeType::Deleted) {
            out.merge(handleRemoteDeletion(*change, local, remote, cache));
            continue;
        }
        out.add(change->clone());
    }

    // This list is taken after the remote loop, so local changes already marked there or by the
    // filters are not in it.
    for (ChangeSyncItem *change : local.getUnprocessedItems()) {
        // The change is neither put out nor marked as processed; this pass leaves it alone.
        if (SyncItemUtils::isUnvalidatedLocalChange(*change)) {
            LOG(INFO) << "Skip update on not yet validated item: "
                      << LogUtils::obfuscatePath(change->getPath());
            continue;
        }
        // Tested before the deleted-folder rule, so a deletion inside a read-only folder is dealt
        // with as a read-only violation.
        if (touchesReadOnlyFolder(*change)) {
            out.merge(handleModificatonInReadOnlyFolder(*change));
            change->setProcessed(true);
            continue;
        }
        // The rule is given what has been put out so far, so it has to run after the remote loop
        // has added its changes.
        if (keepLocallyDeletedFolder(*change, out, cache))
            continue;
        out.add(change->clone());
    }
    // The cached guid of a parent that goes up anew (its server folder was deleted) is gone: the
    // parent is looked up again when a local change below it goes up, also one that a conflict
    // with the server's change of the item put out before the folder's deletion was met.
    for (ChangeSyncItem *change : out.getAllItems()) {
        // Example: /a goes up anew and /a/b.txt still names the old guid of /a as its parent; that
        // guid is emptied. Changes without a local item keep theirs. The loop edits changes but
        // adds none to the list it walks.
        if (change->getLocalItem() != nullptr && change->getChangeKind().location == ChangeLocation::Local
            && !change->getParentGuid().empty()
            && isUploadedAnew(out, Nembrik::PathUtils::getParentPath(change->getPath())))
            change->setParentGuid(std::string());
    }

    // This needs the complete list, so any new step that adds changes to out belongs above it.
    moveNewItemsOffServerPaths(out);
    processTwins();
    return out;
}

ReconcileChanges::GuidIndex ReconcileChanges::indexByGuid(const ChangeList &local)
{
    // A change without guid (a new local item) is never found by guid: it is not indexed.
    GuidIndex index;
    // Processed changes are indexed too, so a lookup can return a local change that a filter has
    // already settled.
    for (ChangeSyncItem *change : local.getAllItems()) {
        std::string guid = change->getGuid();
        if (!guid.empty())
            index.emplace(std::move(guid), change);
    }
    return index;
}

ChangeSyncItem *ReconcileChanges::findLocalByGuid(const ChangeSyncItem &remote,
                                                  const GuidIndex &index) const
{
    const std::string guid = remote.getGuid();
    if (guid.empty())
        return nullptr;
    // A guid match alone is not enough: a file and a folder with the same guid are not paired, and
    // the first entry of the same type is returned.
    const auto range = index.equal_range(guid);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->getType() == remote.getType())
            return it->second;
    }
    return nullptr;
}

bool ReconcileChanges::touchesReadOnlyFolder(const ChangeSyncItem &change) const
{
    if (!m_sharedFolderHelper || change.getChangeKind().location != ChangeLocation::Local)
        return false;
    if (change.getChangeType() == ChangeType::Modified && change.getCacheItem() != nullptr &&
        m_sharedFolderHelper->isInReadOnlyFolder(change.getCacheItem()->getPath()))
        return true;
    return m_sharedFolderHelper->isInReadOnlyFolder(change.getPath());
}

ChangeList ReconcileChanges::preprocessSelectiveSyncItems(ChangeList &remote,
                                                          const CacheList &cache)
{
    ChangeList result;
    if (remote.empty())
        return result;
    // Cached folders disabled on an earlier pass count on every pass, whatever the selection.
    const std::vector<std::string> guids =
        SyncUtils::getSelectiveSyncFoldersGuid(remote, cache, m_selectedFolders);
    if (guids.empty()) {
        LOG(INFO) << "Skip selective sync preprocessing: no guid to check";
        return result;
    }
    // An empty guid never matches. Otherwise an empty string in the list would catch every change
    // that has no parent guid.
    const auto listed = [&guids](const std::string &guid) {
        return !guid.empty() && std::find(guids.begin(), guids.end(), guid) != guids.end();
    };
    for (ChangeSyncItem *change : remote.getAllItems()) {
        // A change matches through its own guid or its direct parent's. With only G1 listed, a
        // change whose parent is G2 is not caught even if G2 lies inside G1; G2 has to be listed
        // itself.
        if (listed(change->getParentGuid()) || listed(change->getGuid()))
            result.add(createCacheStatusChange(*change, EItemInfoStatus::Disabled));
    }
    std::ostringstream line;
    line << "Items changed by selective sync preprocessing: ";
    for (const auto &entry : result)
        line << *entry.second;
    LOG(INFO) << line.str();
    return result;
}

namespace {

/// The cached local file no longer matches its cache entry (edited since the last pass).
bool localFileDiffersFromCache(const ChangeSyncItem &change)
{
    // Folders, changes without a cache entry and files that cannot be read with stat count as
    // unchanged, so they do not hold back an exclusion.
    const CacheSyncItem *cache = change.getCacheItem();
    if (cache == nullptr || !change.isFile() || cache->getPath().empty())
        return false;
    Nembrik::FileStat st;
    if (Nembrik::FileSystem::getFileStat(cache->getPath(), &st) != 0)
        return false;
    // Either difference is enough: with size 100 and time 50 in the cache, a file of size 100 and
    // time 60 has been edited.
    return static_cast<int64_t>(st.st_size) != cache->getSize() ||
        static_cast<int64_t>(st.st_mtime) != cache->getModificationTime();
}

} // namespace

ChangeList ReconcileChanges::preprocessFilteredItems(ChangeList &local, ChangeList &remote)
{
    ChangeList result;
    LOG(INFO) << "Process local change items";
    for (ChangeSyncItem *change : local.getUnprocessedItems()) {
        const LocalSyncItem *item = change->getLocalItem();
        // Deletions pass unfiltered, here and in the remote loop below, so that an item a filter
        // would exclude can still be removed.
        if (change->getChangeType() == ChangeType::Deleted || item == nullptr)
            continue;
        // Size is tested before type and ends the turn, so a file that fails both filters is
        // announced once, with code 9.
        if (m_fileSizeFilter && m_fileSizeFilter->filterItem(*item)) {
            LOG(INFO) << "Local item " << LogUtils::obfuscatePath(change->getPath())
                      << "filtered by size: " << item->getSize();
            sendExcludedHistoryEvent(*change, 9);
            result.add(createCacheStatusChange(*change, EItemInfoStatus::Excluded));
            continue;
        }
        if (m_fileTypeFilter && m_fileTypeFilter->filterItem(*item)) {
            LOG(INFO) << "Local item " << LogUtils::obfuscatePath(change->getPath())
                      << " filtered by file type";
            sendExcludedHistoryEvent(*change, 11);
            result.add(createCacheStatusChange(*change, EItemInfoStatus::Excluded));
        }
    }

    const GuidIndex localIndex = indexByGuid(local);

    LOG(INFO) << "Process remote change items";
    for (ChangeSyncItem *change : remote.getUnprocessedItems()) {
        if (change->getChangeType() == ChangeType::Deleted)
            continue;
        filterRemoteChange(*change, localIndex, result);
    }
    return result;
}

bool ReconcileChanges::filterRemoteChange(ChangeSyncItem &change, const GuidIndex &localIndex,
                                          ChangeList &out)
{
    const RemoteSyncItem *item = change.getRemoteItem();
    int code = 0;
    EItemInfoStatus status = EItemInfoStatus::Excluded;
    bool inInvalidFolder = false;
    // The first filter that hits decides code and status, and 0 means that none did. The name test
    // is reached only when size and type let the item through, and it also works for a change
    // without a remote item.
    if (item != nullptr && m_fileSizeFilter && m_fileSizeFilter->filterItem(*item)) {
        LOG(INFO) << "Remote item " << LogUtils::obfuscatePath(change.getPath())
                  << "filtered by size: " << item->getSize();
        code = 9;
    } else if (item != nullptr && m_fileTypeFilter && m_fileTypeFilter->filterItem(*item)) {
        LOG(INFO) << "Remote item " << LogUtils::obfuscatePath(change.getPath())
                  << " filtered by file type";
        code = 11;
    } else if (m_invalidCharsFilter) {
        // A magic folder's own name is exempt from the character test, but the path it lies in is
        // still checked.
        const bool badName = (item == nullptr || !item->isMagicFolder()) &&
            m_invalidCharsFilter->hasInvalidChars(change.getName());
        inInvalidFolder = m_invalidCharsFilter->isInInvalidFolder(change.getPath());
        if (badName || inInvalidFolder) {
            LOG(INFO) << "Remote item " << LogUtils::obfuscatePath(change.getPath())
                      << " filtered by invalid chars";
            code = 12;
            status = EItemInfoStatus::InvalidChars;
        }
    }
    if (code == 0)
        return false;

    // Excluding a remote change removes the cached local copy: never while that copy holds a
    // local edit. The remote change waits; the local change takes its normal way.
    if (findLocalByGuid(change, localIndex) != nullptr || localFileDiffersFromCache(change)) {
        // The change is marked without putting anything out, so the remote loop skips it, and no
        // event or report entry is made. The result is still true because a filter did hit.
        LOG(WARNING) << "Remote item " << LogUtils::obfuscatePath(change.getPath())
                     << " is filtered but its local copy was changed: keep the local copy";
        change.setProcessed(true);
        return true;
    }
    sendExcludedHistoryEvent(change, code);
    std::unique_ptr<ChangeSyncItem> excluded = createCacheStatusChange(change, status);
    // Only names and paths with invalid characters go into the report. If both the name and a
    // parent folder are bad, the path reason is given.
    if (code == 12)
        addExcludedItemToReport(change, inInvalidFolder
                                           ? Nembrik::ExcludedItemReasonType::InvalidCharPath
                                           : Nembrik::ExcludedItemReasonType::InvalidChar);
    out.add(std::move(excluded));
    return true;
}

std::unique_ptr<ChangeSyncItem>
ReconcileChanges::createCacheStatusChange(ChangeSyncItem &change, EItemInfoStatus status)
{
    // Marking the original keeps the later loops from putting it out beside its status change. The
    // copy gets the selective sync flag for filter exclusions too, not just for folders that were
    // deselected.
    change.setProcessed(true);
    std::unique_ptr<ChangeSyncItem> copy = change.clone();
    copy->setSelectiveSyncChange(true);
    copy->setTargetStatus(status);
    return copy;
}

void ReconcileChanges::sendHistoryEvent(const Nembrik::DVSyncableItem &entry, int operation,
                                        ItemType type)
{
    if (m_sender == nullptr)
        return;
    Nembrik::HistoryEvent event(entry.getGuid(), entry.getLocalItemPath(), operation);
    // The result is fixed at 1, so the caller tells events apart by the operation alone.
    event.setResult(1);
    if (type == ItemType::Dir)
        event.setFolder();
    m_sender->sendHistoryEvent(event);
}

void ReconcileChanges::sendExcludedHistoryEvent(const ChangeSyncItem &change, int code)
{
    if (m_sender == nullptr)
        return;
    Nembrik::HistoryEvent event(change.getGuid(), change.getPath(),
                                Nembrik::HistoryEvent::Excluded);
    // The code travels as the result of the event: 9 for size, 11 for file type, 12 for invalid
    // characters.
    event.setResult(code);
    m_sender->sendHistoryEvent(event);
}

void ReconcileChanges::addExcludedItemToReport(const ChangeSyncItem &change,
                                               Nembrik::ExcludedItemReasonType reason)
{
    int activity = 0;
    // The report takes the change type as a number: 0 created, 1 modified, 2 deleted. Any other
    // type is logged and left out, and that check comes before the one for a missing report.
    switch (change.getChangeType()) {
    case ChangeType::Created: activity = 0; break;
    case ChangeType::Modified: activity = 1; break;
    case ChangeType::Deleted: activity = 2; break;
    default:
        LOG(ERROR) << "Sync::ReconcileChanges::addExcludedItemToReport"
                   << " Change type: " << change.getChangeType()
                   << " cannot be processed for excluded item";
        return;
    }
    if (m_report == nullptr)
        return;
    // The id is the luid when the change has a local item, even if a guid is known as well; the
    // guid is used only without one.
    Nembrik::ExcludedItemInfo info;
    info.itemName = change.getName();
    // A local deletion has neither local item nor remote entry: its cache entry's guid names
    // it, so that the report does not refuse it.
    if (change.getLocalItem() != nullptr)
        info.itemId = change.getLocalItem()->getLuid();
    else if (change.getRemoteEntry() != nullptr || change.getCacheEntry() != nullptr)
        info.itemId = change.getGuid();
    info.reason = reason;
    info.activity = activity;
    info.folder = change.isFolder();
    m_report->addExcludedItem(info);
}

} // namespace Sync
