/*
 * Runs one sync pass between a local folder and the server. The pass reads the cache, scans the
 * local folder, fetches remote items into the incoming store and turns both sides into change
 * lists; ReconcileChanges merges these into one list, which PropagationManager carries out. The
 * stores, the config and the first-sync flag are shared across the steps, so their order matters:
 * reenabled folders are handled before the cache is read, and both change lists are complete
 * before reconciling. Cancellation is read from a config flag around the scans, and a failed
 * remote scan or propagation ends the pass with its converted status.
 */
#include "sync/pass/FileSystemSync.h"

#include "client/PlatformAdapter.h"
#include "client/SyncManagerConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/ExcludedItemsReport.h"
#include "event/SyncProcessNotificationManager.h"
#include "event/SyncStatusEvent.h"
#include "platform/device/ProcessHeap.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/propagation/PropagateActionFactory.h"
#include "sync/propagation/PropagationManager.h"
#include "sync/reconcile/ReconcileChanges.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/reconcile/TwinContentChecksum.h"
#include "sync/scan/LocalChangeBuilder.h"
#include "sync/scan/LocalScanner.h"
#include "sync/scan/RemoteChangeBuilder.h"
#include "sync/scan/RemoteScanner.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/utils/SyncUtils.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <sstream>

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::DVSyncStatus;
using Nembrik::LogUtils;

namespace {

const char *const kCancelled = ": interrupting sync loop on user cancellation request";
const std::size_t kMaxLoggedItems = 100;

// The printed changes for a log line; the logger writes the first 100 and an ellipsis.
std::vector<std::string> printed(const SyncItemMultiList<ChangeSyncItem> &changes)
{
    std::vector<std::string> out;
    for (const ChangeSyncItem *change : changes.getAllItems()) {
        // Stops at 101 entries, not 100: with 100 in hand, 100 > 100 is false and one more is
        // added, which lets the logger see that the list goes on. Changes beyond that are never
        // turned into text.
        if (out.size() > kMaxLoggedItems)
            break;
        std::ostringstream one;
        one << *change;
        out.push_back(one.str());
    }
    return out;
}

} // namespace

// The parts must bring a local scanner, since getLocalChanges dereferences it unchecked. A stored
// sync time of 0 means that no pass has recorded one yet, which makes this a first sync;
// restartAsFirstSync writes the same 0 to return to that state.
FileSystemSync::FileSystemSync(Nembrik::SyncManagerConfig &config, Nembrik::FileSystemStore *store,
                               std::unique_ptr<IncomingItemsStore> incomingStore,
                               const MediaRequestManagerFactory &requestManagerFactory,
                               FileSystemSyncParts parts)
    : m_config(config),
      m_store(store),
      m_incomingStore(std::move(incomingStore)),
      m_requestManagerFactory(requestManagerFactory),
      m_parts(std::move(parts)),
      m_name("FileSystem"),
      m_firstSync(config.getLastFsSyncTime() == 0)
{
}

FileSystemSync::~FileSystemSync() = default;

// Call it before sync(), which passes the current manager to its EventSender at the start. Without
// a manager the direct notifications of this class are skipped.
void FileSystemSync::setNotificationManager(std::shared_ptr<Nembrik::SyncProcessNotificationManager> manager)
{
    m_notificationManager = std::move(manager);
}

// Tries the second store even when the first one fails, and logs a null store in the same way as a
// failed clear.
void FileSystemSync::cleanup()
{
    if (!m_store || !m_store->clear())
        LOG(ERROR) << "Cannot clean FileSystemStore";
    if (!m_incomingStore || !m_incomingStore->clear())
        LOG(ERROR) << "Cannot clean IncomingItemsStore";
}

// Needs both stores to be set. A pass that ends before setLastFsSyncTime does not record the new
// server time, so the next remote scan starts again from the earlier one.
DVSyncStatus FileSystemSync::sync(const std::string &rootArg)
{
    std::vector<std::string> selectedFolders;
    if (m_firstSync) {
        LOG(INFO) << "First sync, use weak twin detection for conflicted items";
        selectedFolders = m_config.getSelectedFolders();
        LOG(INFO) << "Selected folders: " << LogUtils::obfuscatePaths(selectedFolders);
    } else {
        // A later pass measures changes against the cache, which is usable only with a root entry
        // that has a guid. If the caches can be emptied, the pass goes on as a first sync with
        // selectedFolders still empty.
        const auto rootEntry = m_store->getFolderByPath(m_config.getRootFolderPath());
        if (!rootEntry || rootEntry->getGuid().empty()) {
            LOG(ERROR) << "Guid not set for root folder";
            if (!restartAsFirstSync())
                return DVSyncStatus::RootFolderCacheError;
        }
    }

    logSyncStep("Handling reenabled selective sync folders...");
    const std::vector<std::string> reenabledFolders = m_store->getReenabledFolders();
    LOG(INFO) << "Reenabled folders: " << LogUtils::obfuscatePaths(reenabledFolders);
    const std::vector<std::string> disabledFolders = m_store->getDisabledFolders();
    LOG(INFO) << "Disabled folders: " << LogUtils::obfuscatePaths(disabledFolders);
    FsStoreHelper storeHelper(m_store);
    // This call and the next one work on the store, so both come before getCacheItems reads it. A
    // root folder that cannot be restored is only logged, and the pass continues.
    storeHelper.markReenabledItems(reenabledFolders);
    performRestoredRootFolderActions(reenabledFolders);

    logSyncStep("Getting cache items...");
    SyncItemList<CacheSyncItem> cacheItems = storeHelper.getCacheItems();
    LOG(INFO) << "Cache items count: " << cacheItems.size();

    // The scans get the root without trailing slashes, so "/data/sync/" becomes "/data/sync",
    // while the reconciler below gets rootArg as it was passed.
    const std::string scanRoot = Nembrik::PathUtils::removeTrailingSlashes(rootArg);
    logSyncStep("Getting local changes... ");
    EventSender eventSender(m_name, m_notificationManager);

    SyncItemMultiList<ChangeSyncItem> localChanges =
        getLocalChanges(scanRoot, cacheItems, reenabledFolders, disabledFolders);
    LOG(INFO) << "Local changes items: " << printed(localChanges);

    // The local scan returns a list and no status, so a cancel request made during it can be seen
    // only in this flag.
    if (m_config.getStateFlag()) {
        LOG(INFO) << "Sync::FileSystemSync::sync" << kCancelled;
        return DVSyncStatus::Cancelled;
    }

    logSyncStep("Getting remote changes...");
    int64_t serverTime = 0;
    SyncItemMultiList<ChangeSyncItem> remoteChanges;
    const DVRequestStatus remoteStatus =
        getRemoteChanges(scanRoot, cacheItems, remoteChanges, serverTime, &eventSender);
    // Both tests are needed: getRemoteChanges can return Success with an empty list when the flag
    // was set by the time its scan ended, and that must not be taken for a server without changes.
    if (remoteStatus == DVRequestStatus::OperationCanceled || m_config.getStateFlag()) {
        LOG(INFO) << "Sync::FileSystemSync::sync" << kCancelled;
        return DVSyncStatus::Cancelled;
    }
    if (remoteStatus != DVRequestStatus::Success) {
        LOG(ERROR) << "Sync::FileSystemSync::sync" << ": Error during getting remote changes: "
                   << remoteStatus;
        return Nembrik::convertToSyncStatus(remoteStatus);
    }
    LOG(INFO) << "remote changes items: " << remoteChanges.size();

    Nembrik::ExcludedItemsReport report;
    ReconcileChanges reconciler(m_store, &eventSender, &report, m_incomingStore.get(), rootArg);

    // False means that folder moves were resolved and all three lists are out of date. The cache
    // and the disk are read again, but the server is not asked: the remote changes are rebuilt
    // from the incoming store, which the scan has already filled.
    if (!reconciler.processFolderMoveConflicts(localChanges, remoteChanges, cacheItems)) {
        LOG(WARNING) << "There where some folder move conflicts, after resolution scan again";
        cacheItems = storeHelper.getCacheItems();
        LOG(INFO) << "Cache items count: " << cacheItems.size();
        localChanges = getLocalChanges(scanRoot, cacheItems, reenabledFolders, disabledFolders);
        remoteChanges = buildRemoteChanges(scanRoot, cacheItems, "total remote items: ");
        LOG(INFO) << "remote changes items: " << remoteChanges.size();
    }

    // Everything set on the reconciler from here on, the filters as well as the helper, checksum
    // provider and first-sync flag, has to be in place before reconcile() runs.
    reconciler.setFileSizeFilter(m_parts.makeFileSizeFilter());
    reconciler.setInvalidCharsFilter(m_parts.makeInvalidCharsFilter(scanRoot));
    reconciler.setFileTypeFilter(m_parts.makeFileTypeFilter());
    if (m_firstSync)
        reconciler.setSelectedFolders(selectedFolders);

    reconciler.fixPathes(localChanges, remoteChanges, cacheItems);

    // Built from the lists once fixPathes has worked on them and before they are dropped. The
    // reconciler shares ownership, while the action factory gets the bare object, so this local
    // pointer must live until propagation ends.
    const auto sharedFolderHelper = std::make_shared<SharedFolderHelper>(
        SyncUtils::getSharedFoldersPermissions(localChanges, remoteChanges, cacheItems));
    reconciler.setSharedFolderHelper(sharedFolderHelper);

    // After the first sync, twins are one item only when the server copy has the local bytes.
    reconciler.setRemoteChecksumProvider(makeSpoolChecksumProvider(m_requestManagerFactory, getSpoolDir()));

    logSyncStep("Reconcile changes...");
    reconciler.setFirstSync(m_firstSync);
    SyncItemMultiList<ChangeSyncItem> changes =
        reconciler.reconcile(localChanges, remoteChanges, cacheItems);

    // Nothing below reads these three lists, and on a first sync they can cover the whole account.
    // Emptying them here lets the next logSyncStep give their memory back before the transfers
    // start.
    localChanges = SyncItemMultiList<ChangeSyncItem>();
    remoteChanges = SyncItemMultiList<ChangeSyncItem>();
    cacheItems = SyncItemList<CacheSyncItem>();
    // Stored before propagation: remote changes are rebuilt from the whole remote-changes cache
    // every pass, so what propagation leaves undone is met again.
    m_config.setLastFsSyncTime(serverTime);

    LOG(INFO) << "changed items: " << printed(changes);
    processExcludedItems(report);

    refreshQuota(m_config, *m_requestManagerFactory.create());
    // Saved ahead of propagation, so that the sync time set above is kept even if the transfers
    // are cut short.
    m_config.save();
    QuotaHandler quotaHandler(m_config);
    const std::string spoolDir = getSpoolDir();

    // Locals are destroyed in reverse order, so the event sender, quota handler and spool path
    // declared above outlive the factory and the manager that work with them.
    PropagateActionFactory actionFactory(*m_store, spoolDir, eventSender, quotaHandler,
                                         m_requestManagerFactory, *sharedFolderHelper,
                                         *m_incomingStore);
    actionFactory.setScanTime(serverTime);
    PropagationManager propagationManager(actionFactory, eventSender, *m_store, m_config,
                                          m_incomingStore.get());

    // Has to stay ahead of propagateChanges, which is given the list by move and leaves nothing
    // dependable to count.
    logSummary(changes);
    if (m_notificationManager)
        m_notificationManager->postSyncProcessStatus(Nembrik::SyncStatusEvent::PropagateChangeStart);

    if (cacheWriteFailed())
        return DVSyncStatus::CacheError;
    logSyncStep("Propagate changes...");
    const DVRequestStatus propagationStatus = propagationManager.propagateChanges(std::move(changes));
    if (cacheWriteFailed())
        return DVSyncStatus::CacheError;
    // A cancel request during the transfers comes back as OperationCanceled, so a cancelled pass
    // is never reported as a success.
    if (propagationStatus != DVRequestStatus::Success) {
        LOG(ERROR) << "Sync::FileSystemSync::sync" << ": Error during change propagation remote changes: "
                   << propagationStatus;
        return Nembrik::convertToSyncStatus(propagationStatus);
    }
    return DVSyncStatus::Success;
}

bool FileSystemSync::restartAsFirstSync()
{
    // The caches were deleted or rebuilt. A first sync matches both sides again as twins and
    // deletes nothing on either side; every server folder is selected, so none is disabled.
    LOG(WARNING) << "Sync::FileSystemSync::sync: the cache holds no root folder: syncing again "
                    "as a first sync";
    // If the cache store cannot be cleared, the incoming store is not touched, and the sync time
    // and first-sync flag keep their values.
    if (!m_store->clear() || !m_incomingStore->clear()) {
        LOG(ERROR) << "Sync::FileSystemSync::sync: cannot empty the caches";
        return false;
    }
    // The time and the flag must change together, since the remote scanner is given both: 0 as its
    // starting point, and the flag to treat the scan as a first one.
    m_config.setLastFsSyncTime(0);
    m_firstSync = true;
    LOG(INFO) << "First sync, use weak twin detection for conflicted items";
    return true;
}

// Asks the store whether a write has failed instead of collecting the result of each call, so
// sync() can check once before the transfers and once after them.
bool FileSystemSync::cacheWriteFailed() const
{
    if (!m_store->hasFailedWrite())
        return false;
    LOG(ERROR) << "Sync::FileSystemSync::sync: a cache write failed: ending the pass, so that "
                  "nothing is done that the cache cannot record";
    return true;
}

// Uses a new builder for each call, so the second scan after a folder move conflict inherits
// nothing from the first builder. The scanner itself is reused.
SyncItemMultiList<ChangeSyncItem>
FileSystemSync::getLocalChanges(const std::string &rootPath, const SyncItemList<CacheSyncItem> &cacheItems,
                                const std::vector<std::string> &reenabledFolders,
                                const std::vector<std::string> &disabledFolders)
{
    return LocalChangeBuilder().scanAndBuild(*m_parts.localScanner, rootPath, cacheItems,
                                             reenabledFolders, disabledFolders);
}

// Scans from the last stored sync time, puts the result into the incoming store and builds the
// changes from that store, not from the scanned items alone. remoteChanges is assigned only on the
// final path; on an early return it stays as the caller passed it.
DVRequestStatus FileSystemSync::getRemoteChanges(const std::string &rootPath,
                                                 const SyncItemList<CacheSyncItem> &cacheItems,
                                                 SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                                 int64_t &serverTime, EventSender *eventSender)
{
    RemoteScanner scanner(m_config);
    scanner.setFirstSync(m_firstSync);
    scanner.setEventSender(eventSender);
    SyncItemMultiList<RemoteSyncItem> items;
    const DVRequestStatus status = scanner.scan(m_config.getLastFsSyncTime(), items, serverTime);
    // The status may still be Success here when only the flag is set, so the caller has to look at
    // the flag as well.
    if (status == DVRequestStatus::OperationCanceled || m_config.getStateFlag()) {
        LOG(INFO) << "Sync::FileSystemSync::getRemoteChanges" << kCancelled;
        return status;
    }
    if (status != DVRequestStatus::Success)
        return status;

    LOG(INFO) << "Remote items from server: " << items.size() << " updating incoming item store";
    // The count is logged first because this call takes the items by move.
    if (!m_incomingStore->updateItems(std::move(items))) {
        LOG(ERROR) << "Sync::FileSystemSync::getRemoteChanges" << ": Cannot reset/access incoming items cache";
        // This status has no case of its own in convertToSyncStatus, so the pass ends with
        // DVSyncStatus::GenericError through the default branch.
        return DVRequestStatus::GenericError;
    }
    // The changes are built from the incoming store, which now holds these items (the list
    // gave them up): on a first pass they are the whole account, not to be held twice.
    items.clear();
    remoteChanges = buildRemoteChanges(rootPath, cacheItems, "Total remote items: ");
    return DVRequestStatus::Success;
}

// Depends only on the incoming store, the root and the cache items, which is why sync() can call
// it again after folder moves without another server request. countLine is just the start of the
// log line.
SyncItemMultiList<ChangeSyncItem>
FileSystemSync::buildRemoteChanges(const std::string &rootPath, const SyncItemList<CacheSyncItem> &cacheItems,
                                   const char *countLine)
{
    RemoteChangeBuilder builder(rootPath, m_incomingStore.get());
    // The placement refers to the same builder that later builds the changes, so both steps work
    // from one root and one set of cache items.
    RemoteChangeBuilder::Placement placement(builder, cacheItems);
    SyncItemMultiList<RemoteSyncItem> incoming = m_incomingStore->getPlacedItems(placement);
    LOG(INFO) << countLine << incoming.size();
    return builder.build(incoming, cacheItems);
}

// Brings the root folder's cache entry back in line with the folder on disk when the root is among
// the reenabled folders. Returns true when there is nothing to restore, and false when the folder
// or its entry is missing or the update fails.
bool FileSystemSync::performRestoredRootFolderActions(const std::vector<std::string> &reenabledFolders)
{
    const std::string rootPath = m_config.getRootFolderPath();
    if (!Nembrik::PathUtils::containsPath(rootPath, reenabledFolders))
        return true;
    LOG(INFO) << "Restoring root folder: " << LogUtils::obfuscatePath(rootPath);

    std::unique_ptr<LocalSyncItem> rootItem = createLocalSyncItem(rootPath);
    const std::unique_ptr<Nembrik::DVFolderItemInfo> rootEntry = m_store->getFolderByPath(rootPath);
    if (!rootItem || !rootEntry) {
        LOG(ERROR) << "Cannot restore root folder: "
                   << (rootItem ? "no root folder entry in the cache" : "root folder not found");
        return false;
    }
    // A folder's luid may be written into the folder first; take the dates after that.
    const std::string luid = rootItem->getLuid();
    // If the second read gives nothing, the first item stays and supplies its earlier dates.
    if (std::unique_ptr<LocalSyncItem> reread = createLocalSyncItem(rootPath))
        rootItem = std::move(reread);
    // The entry is filled in completely before updateFolderItem hands it to the store in one call.
    rootEntry->setLuid(luid);
    rootEntry->setCreationTime(rootItem->getCreationTime());
    rootEntry->setModificationTime(rootItem->getModificationTime());
    rootEntry->setStatus(Nembrik::EItemInfoStatus::Synced);
    if (m_store->updateFolderItem(rootEntry.get()))
        return true;
    LOG(ERROR) << "Error updating root folder entry after restore";
    return false;
}

// Covers two reasons only; items in the report for another reason are not posted from here. The
// debug line is written even when there is no notification manager.
void FileSystemSync::processExcludedItems(const Nembrik::ExcludedItemsReport &report)
{
    for (const auto reason : {Nembrik::ExcludedItemReasonType::InvalidPermissions,
                              Nembrik::ExcludedItemReasonType::InvalidChar}) {
        for (const Nembrik::ExcludedItemInfo &item : report.getExcludedItems(reason)) {
            LOG(DEBUG) << "Sync::FileSystemSync::processExcludedItems"
                       << ": posting notification for excluded item id:" << item.itemId
                       << ", reason: " << static_cast<int>(reason);
            if (m_notificationManager)
                m_notificationManager->postSourceItemExcluded(item);
        }
    }
}

// Logs one line for each pairing of side and item kind. A file deleted on the server adds to
// counts[1][1][2] and shows up as DELETED in the "Remote files changes" line.
void FileSystemSync::logSummary(const SyncItemMultiList<ChangeSyncItem> &changes)
{
    if (changes.size() == 0) {
        LOG(INFO) << "No items to sync";
        return;
    }
    // [location][kind]: new, modified, deleted, redownload
    int64_t counts[2][2][4] = {};
    for (const ChangeSyncItem *change : changes.getAllItems()) {
        const int kind = change->isFolder() ? 0 : 1;
        const ChangeKind changeKind = change->getChangeKind();
        const int location = changeKind.location == ChangeLocation::Remote ? 1 : 0;
        switch (changeKind.type) {
        case ChangeType::Created: ++counts[location][kind][0]; break;
        case ChangeType::Modified: ++counts[location][kind][1]; break;
        case ChangeType::Deleted: ++counts[location][kind][2]; break;
        // Counted under local whatever the location of the change, because only the two local
        // lines print a REDOWNLOAD figure.
        case ChangeType::ReDownload: ++counts[0][kind][3]; break;
        // Retries and the disabled kinds are not counted, so a list made up of these alone logs
        // four lines of zeros and not "No items to sync".
        default: break;
        }
    }
    const char *const labels[2][2] = {{"Local folders changes : ", "Local files changes   : "},
                                      {"Remote folders changes: ", "Remote files changes  : "}};
    for (int location = 0; location < 2; ++location) {
        for (int kind = 0; kind < 2; ++kind) {
            const int64_t *n = counts[location][kind];
            std::ostringstream line;
            line << labels[location][kind] << "NEW - " << n[0] << "; MODIFIED - " << n[1]
                 << "; DELETED - " << n[2];
            if (location == 0)
                line << "; REDOWNLOAD - " << n[3];
            LOG(INFO) << line.str();
        }
    }
}

// Marks the start of a step in the log and trims the heap. Call it after the previous step's lists
// are emptied, as their pages cannot be released earlier.
void FileSystemSync::logSyncStep(const std::string &step)
{
    // A step begins where the last one dropped its lists: what they held goes back to the system
    // instead of staying resident for the rest of the pass.
    Nembrik::ProcessHeap::releaseFreePages();
    // Taken after the release, so the log shows what remains. The shift by 20 divides by 1,048,576
    // and drops the fraction: 5,767,168 bytes, or 5.5 MB, is printed as 5.
    const Nembrik::ProcessHeap::Figures heap = Nembrik::ProcessHeap::figures();
    LOG(INFO) << "=============== " << step << " (Memory " << Nembrik::getProcessMemoryUsageMb()
              << " MB, heap " << (heap.inUse >> 20) << " MB in use and " << (heap.free >> 20)
              << " MB free) ===============";
}

// Called twice in a pass, for the checksum provider and for the action factory, which therefore
// share one folder. A failure to create it is logged and the path is returned all the same, so
// callers cannot take the folder's existence for granted.
std::string FileSystemSync::getSpoolDir()
{
    const std::string path = m_config.getCacheFolder() + "/dovaris_spool";
    if (!Nembrik::FileSystem::createFolder(path))
        LOG(ERROR) << "Cannot create spool dir: " << path;
    return path;
}

} // namespace Sync
