/*
 * Brings server-side file changes to the local disk: new files, repeated downloads, new content
 * and moves. Downloaded bytes go to a spool file, are checked against the expected size and only
 * then moved to their destination; the cache row is built from the file as it lies there. A change
 * takes one of three routes, and a move that cannot be done by renaming falls back to a download.
 * Where a later step relies on the row, such as deleting the copy at an old place, the row is
 * committed first.
 */
#include "sync/propagation/DownloadFileAction.h"

#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "http/DownloadProgressObserver.h"
#include "event/EventSender.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

namespace {
// Activities passed to notify around a transfer. kDownloaded is sent after a failed transfer too,
// so it marks the end of the activity and not a success.
constexpr int kDownloading = 82;
constexpr int kDownloaded = 83;
constexpr int kHistoryLocalAdd = 1;
constexpr int kHistoryRemoteUpdate = 4;
constexpr int kHistoryDone = 1;
constexpr int kHistoryNotOnServer = 19;
// Limits the search for a free name in placeNewFile, so names that keep being taken cannot hold up
// the pass forever.
constexpr int kPlaceAttempts = 3;
} // namespace

DownloadFileAction::DownloadFileAction(Nembrik::FileSystemStore &cache,
    const std::string &spoolPath, EventSender &eventSender, QuotaHandler &quotaHandler,
    IncomingItemsStore &incomingStore,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_cache(cache), m_spoolPath(spoolPath), m_eventSender(eventSender),
      m_quotaHandler(quotaHandler), m_incomingStore(incomingStore),
      m_requestManager(std::move(requestManager))
{ }

// Destroying the owned request manager needs its complete type, which this source file includes.
DownloadFileAction::~DownloadFileAction() = default;

DVRequestStatus DownloadFileAction::propagate(const ChangeSyncItem &change) const
{
    const ChangeType type = change.getChangeType();
    if (type == ChangeType::Created || type == ChangeType::ReDownload)
        return downloadNewItem(change);

    LOG(INFO) << "Updating local file: " << LogUtils::obfuscatePath(change.getPath())
              << "; GUID = " << change.getGuid();
    // Content is tested before the move because downloadItem also handles a new path. A file both
    // edited and moved on the server is fetched once and placed at its new path; testing the move
    // first would only rename the old bytes.
    if (isContentChanged(change))
        return downloadItem(change);
    if (SyncItemUtils::isRemotelyMoved(change))
        return moveItem(change);

    const CacheSyncItem *cached = change.getCacheItem();
    const RemoteSyncItem *remote = change.getRemoteItem();
    LOG(INFO) << "Not download not move. Local serverLastUpdateTime: "
              << (cached != nullptr ? cached->getServerLastUpdate() : 0)
              << "; remote serverLastUpdateTime: "
              << (remote != nullptr ? remote->getServerLastUpdate() : 0);
    // Nothing is left to do on disk, so the entry is taken out of the incoming store as handled.
    removeIncoming(change);
    return DVRequestStatus::Success;
}

// Compares the server ETag kept in the cache record with the one the server item carries now;
// sizes and times play no part. If either record is missing the answer is true, which leads to
// downloadItem, where the records are checked again before a transfer starts.
bool DownloadFileAction::isContentChanged(const ChangeSyncItem &change) const
{
    const Nembrik::DVSyncItemInfo *remote = change.getRemoteSyncItemInfo();
    const Nembrik::DVSyncItemInfo *cached = change.getCacheSyncItemInfo();
    if (remote == nullptr || cached == nullptr) {
        LOG(ERROR) << "Sync::DownloadFileAction::isContentChanged" << ": wrong intput parameters";
        return true;
    }
    if (cached->getRemoteItemEtag() == remote->getRemoteItemEtag())
        return false;
    LOG(INFO) << "Content changed local Etag: " << cached->getLocalItemEtag()
              << "; remote ETag: " << remote->getRemoteItemEtag();
    return true;
}

// Works out the path from the server item each time, so the steps after a transfer need not hand
// it on. An empty string means the change has no remote entry, and checkDownloadedFileSize treats
// that like a file that cannot be read.
std::string DownloadFileAction::spoolFileOf(const ChangeSyncItem &change) const
{
    const Nembrik::DVSyncableItem *remote = change.getRemoteEntry();
    return remote != nullptr ? StoreItemsUtils::getSpoolFilePath(*remote, m_spoolPath)
                             : std::string();
}

bool DownloadFileAction::checkDownloadedFileSize(const ChangeSyncItem &change) const
{
    const std::string spool = spoolFileOf(change);
    const std::unique_ptr<LocalSyncItem> local =
        spool.empty() ? nullptr : createLocalSyncItem(spool);
    if (!local || local->isFolder()) {
        LOG(ERROR) << "Cannot access downloaded file";
        return false;
    }
    // The remote entry cannot be null here: without one the spool path is empty and the method has
    // already returned.
    const int64_t expected = change.getRemoteEntry()->getSize();
    // Shorter and longer files are both refused. With 1000 bytes expected and 980 found, the spool
    // file is deleted, so a later attempt starts from nothing. The callers then return Success
    // without touching the cache row or the incoming entry.
    if (local->getSize() != expected) {
        LOG(ERROR) << "Downloaded size: " << local->getSize()
                   << " not equal to expected one: " << expected
                   << "; try to download next time. GUID = " << change.getGuid();
        Nembrik::FileSystem::removeFile(spool);
        return false;
    }
    return true;
}

// Asks the server for the item again before each download, because the URL in the scanned record
// may have expired. A failed query returns its own status; an empty answer, or a first entry that
// is not a file record, becomes NotFound.
DVRequestStatus DownloadFileAction::refreshAndDownload(const Nembrik::DVSyncItemInfo &record) const
{
    Nembrik::DVEntryList fresh;
    const DVRequestStatus status = m_requestManager->getFileItemsFromId(fresh, {record.getGuid()});
    if (status != DVRequestStatus::Success)
        return status;
    const auto *first =
        fresh.size() > 0 ? dynamic_cast<const Nembrik::DVSyncItemInfo *>(fresh[0]) : nullptr;
    if (first == nullptr) {
        LOG(INFO) << "The server no longer has GUID = " << record.getGuid();
        return DVRequestStatus::NotFound;
    }
    // The record is const and belongs to the change, so the new URL goes into a clone; the other
    // fields stay as the change had them. Clone and observer must live until downloadItem returns,
    // since they are passed on as plain pointers.
    const std::unique_ptr<Nembrik::DVSyncItemInfo> copy(record.clone());
    Nembrik::DVSyncItemInfo &info = *copy;
    info.setRemoteItemUrl(first->getRemoteItemUrl());

    if (!Nembrik::FileSystem::folderExists(m_spoolPath))
        Nembrik::FileSystem::createFolder(m_spoolPath);
    const auto observer = StoreItemsUtils::createDownloadProgressObserver(&info, &m_eventSender);
    const auto item = StoreItemsUtils::createDownloadItem(info, observer.get(), m_spoolPath);
    if (!item)
        return DVRequestStatus::GenericError;
    return m_requestManager->downloadItem(item.get(), &m_eventSender);
}

// Makes at most two attempts, each with at most two downloads, so four is the ceiling. Each
// download fetches a new URL first, which is why repeating it is enough after Expired. NotFound is
// retried only for a new file; for a known one it goes straight back to downloadItem, which takes
// it as a delete on the server.
DVRequestStatus DownloadFileAction::transfer(const ChangeSyncItem &change,
    const Nembrik::DVSyncItemInfo &remote, bool newFile) const
{
    const auto attempt = [&] {
        DVRequestStatus status = refreshAndDownload(remote);
        if (status == DVRequestStatus::InvalidContentRange) {
            // The spool file outgrew the item: start over now rather than fail every pass.
            LOG(INFO) << "Spool file of GUID = " << change.getGuid()
                      << " is larger than the item, downloading it from scratch";
            // The oversized file has to go before the second try, or that one would start from the
            // same bytes and be refused again.
            Nembrik::FileSystem::removeFile(spoolFileOf(change));
            status = refreshAndDownload(remote);
        }
        return status;
    };
    DVRequestStatus status = attempt();
    if (status == DVRequestStatus::Expired || (newFile && status == DVRequestStatus::NotFound)) {
        if (newFile)
            LOG(INFO) << "Download url expired for file: "
                      << LogUtils::obfuscatePath(change.getPath())
                      << ", updating info and retrying";
        status = attempt();
    }
    return status;
}

// Moves the spool file to a free name and returns the path used, or an empty string. Only EEXIST
// leads to another name; a different error ends the search, as a new name would not cure it. If
// dest is taken in the meantime, the first move fails, a new target is asked for and the second
// move uses it; after three such failures the method gives up.
std::string DownloadFileAction::placeNewFile(const ChangeSyncItem &change,
    const std::string &spool, const std::string &dest) const
{
    const std::string root = LocalItemGuard::rootFolderOf(m_cache);
    std::string target = dest;
    for (int attempt = 0; attempt < kPlaceAttempts && !target.empty(); ++attempt) {
        const int error = LocalItemGuard::moveNoReplace(spool, target);
        if (error == 0)
            return target;
        if (error != EEXIST) {
            LOG(ERROR) << "Cannot move downloaded file " << LogUtils::obfuscatePath(target)
                       << " : " << std::strerror(error);
            return std::string();
        }
        // Something took the name after it was chosen: choose again.
        target = SyncUtils::checkAndGetItemDestinationPath(change, root);
    }
    LOG(ERROR) << "Cannot move downloaded file: no free name for "
               << LogUtils::obfuscatePath(dest);
    return std::string();
}

// Overwrites dest only while it is what the cache recorded, or when nothing is there. A file
// edited since then is first moved to a conflict copy; if that fails, the result is false and the
// edit stays where it is.
bool DownloadFileAction::replaceKnownFile(const std::string &spool, const std::string &dest,
    const Nembrik::DVSyncableItem &cacheEntry) const
{
    if (Nembrik::FileSystem::pathExists(dest)
        && !LocalItemGuard::matchesCacheEntry(dest, cacheEntry)) {
        const std::string copy = LocalItemGuard::moveAsideAsConflictCopy(dest);
        if (copy.empty()) {
            LOG(ERROR) << "Cannot move downloaded file: the local file "
                       << LogUtils::obfuscatePath(dest)
                       << " changed since the last sync and cannot be kept aside";
            return false;
        }
        LOG(WARNING) << "Local file " << LogUtils::obfuscatePath(dest)
                     << " changed since the last sync, kept as " << LogUtils::obfuscatePath(copy);
        // The path was vacated a moment ago, so a file found here now is a newcomer. The move then
        // fails instead of overwriting it, and the edited file remains under its conflict name.
        const int error = LocalItemGuard::moveNoReplace(spool, dest);
        if (error != 0)
            LOG(ERROR) << "Cannot move downloaded file " << LogUtils::obfuscatePath(dest) << " : "
                       << std::strerror(error);
        return error == 0;
    }
    if (!Nembrik::FileSystem::moveFile(spool, dest)) {
        LOG(ERROR) << "Cannot move downloaded file";
        return false;
    }
    return true;
}

// Decides which of two server items with the same path keeps it: a holder with the newer GUID
// gives way to the incoming file. True means the caller may go on, even if nothing was moved, and
// its choice of destination then deals with a path still in use. False comes only from a failed
// commit after the rename.
bool DownloadFileAction::moveNewerHolderAside(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    const std::string incoming = change.getGuid();
    if (incoming.empty() || !Nembrik::FileSystem::pathExists(path))
        return true;
    const std::unique_ptr<Nembrik::DVSyncItemInfo> holder = m_cache.getItemByPath(path);
    // The holder is moved only if it is a different server item, marked synced and unchanged on
    // disk. A file with an edit not yet uploaded therefore keeps its path and its row.
    if (holder == nullptr || holder->getGuid().empty() || holder->getGuid() == incoming
        || holder->getStatus() != static_cast<int32_t>(Nembrik::EItemInfoStatus::Synced)
        || !LocalItemGuard::matchesCacheEntry(path, *holder))
        return true;
    const std::string &held = holder->getGuid();
    // A longer GUID counts as newer, and equal lengths are compared as text. A held "1000" is thus
    // newer than an incoming "999", though plain text order would say the opposite.
    const bool heldIsNewer = held.size() != incoming.size() ? held.size() > incoming.size() : held > incoming;
    if (!heldIsNewer)
        return true;
    // Stamped with the server's time of the item, as a device that downloads it names it.
    const std::string aside = SyncUtils::generateNameForConflictItem(holder->getName(), path,
        holder->getServerLastUpdate());
    if (aside.empty() || LocalItemGuard::renameNoReplace(path, aside) != 0) {
        LOG(ERROR) << "Cannot move " << LogUtils::obfuscatePath(path) << " aside for GUID: " << incoming;
        return true;
    }
    const std::unique_ptr<LocalSyncItem> moved = createLocalSyncItem(aside);
    if (moved == nullptr)
        return true;
    LOG(WARNING) << "Two server items at " << LogUtils::obfuscatePath(path) << ": GUID " << held
                 << " moves to " << LogUtils::obfuscatePath(aside) << ", GUID " << incoming << " takes the path";
    // The row is changed only after the rename has worked and the file could be read under its new
    // name.
    LocalItemGuard::markStoredElsewhere(*holder, *moved);
    m_cache.updateItem(holder.get());
    // On disk before another file takes the path: the next pass would take that one for the holder.
    return m_cache.commitBatch();
}

DVRequestStatus DownloadFileAction::downloadNewItem(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    LOG(INFO) << "Downloading new file: " << LogUtils::obfuscatePath(path)
              << "; GUID = " << change.getGuid();
    // Checked before the transfer and its notification, so a file that does not fit leaves nothing
    // to undo.
    if (!m_quotaHandler.fitsOnLocalStorage(change))
        return DVRequestStatus::LocalSpaceExceeded;

    const bool reDownload = change.getChangeType() == ChangeType::ReDownload;
    // Without a GUID the server cannot be asked for the file, so only the row is cleaned up. This
    // comes before the check for a remote record, which such an item need not have.
    if (reDownload && change.getGuid().empty()) {
        LOG(WARNING) << "Request to redownload local only item (with no guid): "
                     << LogUtils::obfuscatePath(path) << " - delete it from store";
        if (const Nembrik::DVSyncableItem *cached = change.getCacheEntry())
            m_cache.removeItem(cached);
        return DVRequestStatus::Success;
    }
    const Nembrik::DVSyncItemInfo *remoteInfo = change.getRemoteSyncItemInfo();
    const RemoteSyncItem *remote = change.getRemoteItem();
    if (remoteInfo == nullptr)
        return DVRequestStatus::InvalidParam;

    notify(change, kDownloading);
    const DVRequestStatus status = transfer(change, *remoteInfo, true);
    if (status != DVRequestStatus::Success) {
        notify(change, kDownloaded);
        // Other failures go back to the caller with the incoming entry still in place. NotFound is
        // final, so the item is cleared away and reported as Success.
        if (status != DVRequestStatus::NotFound)
            return status;
        // Gone here and on the server: a cache row left for it would be fetched every pass.
        if (reDownload && change.getCacheEntry() != nullptr)
            m_cache.removeItem(change.getCacheEntry());
        removeIncoming(change);
        sendHistoryEvent(change, kHistoryLocalAdd, kHistoryNotOnServer);
        return DVRequestStatus::Success;
    }

    const std::string spool = spoolFileOf(change);
    // The holder has to leave before the destination is chosen, or the path would still look
    // taken. If its new row was not committed, nothing may be placed there: the old row would then
    // describe the wrong file.
    if (!reDownload && !moveNewerHolderAside(change)) {
        notify(change, kDownloaded);
        return DVRequestStatus::InternalError;
    }
    const std::string dest =
        SyncUtils::checkAndGetItemDestinationPath(change, LocalItemGuard::rootFolderOf(m_cache));
    if (!checkDownloadedFileSize(change)) {
        notify(change, kDownloaded);
        return DVRequestStatus::Success;
    }
    const std::string placed = dest.empty() ? dest : placeNewFile(change, spool, dest);
    if (placed.empty()) {
        notify(change, kDownloaded);
        return DVRequestStatus::GenericError;
    }
    const std::unique_ptr<LocalSyncItem> local = createLocalSyncItem(placed);
    if (!local) {
        LOG(ERROR) << "Cannot access moved downloaded file";
        return DVRequestStatus::Success;
    }
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry =
        StoreItemsUtils::createFileCacheItem(*local, *remote);
    if (!entry)
        return DVRequestStatus::GenericError;
    // The file landed under another name than the change asked for, and the row has to show that
    // before it is stored.
    if (placed != path)
        LocalItemGuard::markStoredElsewhere(*entry, *local);
    bool stored;
    if (reDownload) {
        // A repeated download already has a row, so its id is reused and that row updated; adding
        // one would leave two rows for the same file.
        entry->setId(change.getCacheItemId());
        stored = m_cache.updateItem(entry.get());
    } else {
        stored = m_cache.addItem(entry.get());
    }
    // A new file at its server path may wait for the batch: the next pass finds it as the twin of
    // its server item. A row rewritten, or a file put under another name, may not.
    if (stored && (reDownload || placed != path))
        stored = m_cache.commitBatch();
    // The incoming entry goes only after the row was stored and, where required above, committed.
    // After a failure it stays, so the item is not forgotten.
    if (stored)
        removeIncoming(change);
    notify(change, kDownloaded);
    sendHistoryEvent(change, kHistoryLocalAdd, kHistoryDone);
    return DVRequestStatus::Success;
}

// Fetches new content for a file the cache already knows and keeps its row id. If the server also
// moved the file, the bytes go to a free name at the new place; otherwise they replace the old
// file. When neither works, placed stays empty and the method returns before the row is touched.
DVRequestStatus DownloadFileAction::downloadItem(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    LOG(INFO) << "Downloading file: " << LogUtils::obfuscatePath(path)
              << "; GUID = " << change.getGuid();
    if (!m_quotaHandler.fitsOnLocalStorage(change))
        return DVRequestStatus::LocalSpaceExceeded;
    const Nembrik::DVSyncItemInfo *remoteInfo = change.getRemoteSyncItemInfo();
    const RemoteSyncItem *remote = change.getRemoteItem();
    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
    if (remoteInfo == nullptr || cached == nullptr)
        return DVRequestStatus::InvalidParam;

    notify(change, kDownloading);
    const DVRequestStatus status = transfer(change, *remoteInfo, false);
    if (status != DVRequestStatus::Success) {
        notify(change, kDownloaded);
        // Deleted on the server since the scan: the next pass takes in the delete.
        return status == DVRequestStatus::NotFound ? DVRequestStatus::Success : status;
    }

    const std::string spool = spoolFileOf(change);
    if (!checkDownloadedFileSize(change)) {
        notify(change, kDownloaded);
        return DVRequestStatus::Success;
    }
    const bool moved = SyncItemUtils::isRemotelyMoved(change);
    std::string placed;
    if (moved) {
        const std::string dest = SyncUtils::checkAndGetItemDestinationPath(
            change, LocalItemGuard::rootFolderOf(m_cache));
        placed = dest.empty() ? dest : placeNewFile(change, spool, dest);
    } else if (replaceKnownFile(spool, path, *cached)) {
        placed = path;
    }
    if (placed.empty()) {
        notify(change, kDownloaded);
        return DVRequestStatus::GenericError;
    }
    const std::unique_ptr<LocalSyncItem> local = createLocalSyncItem(placed);
    if (!local) {
        LOG(ERROR) << "Cannot access moved downloaded file";
        return DVRequestStatus::Success;
    }
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry =
        StoreItemsUtils::createFileCacheItemKeepingId(*local, *remote, *cached);
    if (!entry)
        return DVRequestStatus::GenericError;
    // The change's path, not the server's at the scan: a move of this file sent up in this
    // pass puts the edit at the new place.
    entry->setLocalItemPath(path);
    if (placed != path)
        LocalItemGuard::markStoredElsewhere(*entry, *local);
    // A rename or move of this file sent up earlier in the pass left the server's later time in
    // the row: keep it, or the next pass takes that change of ours for one of the server's.
    if (const std::unique_ptr<Nembrik::DVSyncItemInfo> current = m_cache.getItemById(entry->getId())) {
        // The later time wins: with 100 from the scan and 140 in the current row, 140 is stored.
        entry->setServerLastUpdate(std::max(entry->getServerLastUpdate(), current->getServerLastUpdate()));
        // Its server folder too: one made in this pass was not known when the change was built.
        if (current->getLocalItemPath() == path && !current->getParentGuid().empty())
            entry->setParentGuid(current->getParentGuid());
        m_cache.updateItem(entry.get());
    } else {
        // The row went earlier in this pass with a folder deleted above the file's old place:
        // the file now on disk gets a row of its own, or the next pass takes it for a new one.
        m_cache.addItem(entry.get());
    }
    // On disk at once: with the old row the next pass would take the new bytes for a local edit.
    const bool recorded = m_cache.commitBatch();
    removeIncoming(change);

    if (moved) {
        // The copy at the old place goes only while it is what the cache knew; an edited one
        // stays and is uploaded as a new file by the next pass.
        const std::string old = cached->getLocalItemPath();
        // The old copy is deleted only once the new row is committed; until then the old row may
        // still describe it. If the new file landed on the old path, there is no second copy to
        // delete.
        if (old != placed && recorded) {
            if (LocalItemGuard::matchesCacheEntry(old, *cached))
                Nembrik::FileSystem::removeFile(old);
            else if (Nembrik::FileSystem::pathExists(old))
                LOG(WARNING) << "Local file " << LogUtils::obfuscatePath(old)
                             << " changed since the last sync, kept at its old place";
        }
    }
    notify(change, kDownloaded);
    sendHistoryEvent(change, kHistoryRemoteUpdate, kHistoryDone);
    return DVRequestStatus::Success;
}

// Follows a move on the server by renaming the local file, without a transfer. The row is then
// rebuilt from the file at its new place under the same id.
DVRequestStatus DownloadFileAction::moveItem(const ChangeSyncItem &change) const
{
    const RemoteSyncItem *remote = change.getRemoteItem();
    const Nembrik::DVSyncableItem *changeEntry = change.getCacheEntry();
    if (remote == nullptr || changeEntry == nullptr)
        return DVRequestStatus::InvalidParam;
    std::unique_ptr<Nembrik::DVSyncableItem> cached(changeEntry->clone());
    // An earlier step of this pass may have rewritten the row, so the current one, found by GUID,
    // tells where the file lies now. The entry in the change is the fallback and still supplies
    // the id for the new row.
    if (std::unique_ptr<Nembrik::DVSyncItemInfo> byGuid = m_cache.getItemByGuid(change.getGuid()))
        cached = std::move(byGuid);
    const std::string old = cached->getLocalItemPath();
    const std::string path = change.getPath();
    const std::string dest =
        SyncUtils::checkAndGetItemDestinationPath(change, LocalItemGuard::rootFolderOf(m_cache));
    if (dest.empty())
        return DVRequestStatus::GenericError;

    if (Nembrik::FileSystem::pathExists(old) && !LocalItemGuard::matchesCacheEntry(old, *cached)) {
        // Moving it would record an unsynced edit as synced: the next pass sees both changes.
        LOG(INFO) << "Local file " << LogUtils::obfuscatePath(old)
                  << " changed since the last sync, its move is left for the next pass";
        return DVRequestStatus::Success;
    }
    // A missing old file ends up here as well: the check above lets it through, the rename fails
    // and downloadItem fetches the content. A destination taken in the meantime takes the same way
    // instead of being overwritten.
    if (LocalItemGuard::renameNoReplace(old, dest) != 0) {
        LOG(INFO) << "Cannot move file: " << LogUtils::obfuscatePath(old)
                  << " GUID: " << change.getGuid() << "; trying to download it...";
        return downloadItem(change);
    }
    const std::unique_ptr<LocalSyncItem> local = createLocalSyncItem(dest);
    if (!local) {
        LOG(ERROR) << "Cannot move file, try next time";
        return DVRequestStatus::Success;
    }
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry =
        StoreItemsUtils::createFileCacheItemKeepingId(*local, *remote, *changeEntry);
    if (!entry)
        return DVRequestStatus::GenericError;
    if (dest != path)
        LocalItemGuard::markStoredElsewhere(*entry, *local);
    // On disk at once, as after a download that replaced the file.
    if (m_cache.updateItem(entry.get()) && m_cache.commitBatch())
        removeIncoming(change);
    sendHistoryEvent(change, kHistoryRemoteUpdate, kHistoryDone);
    return DVRequestStatus::Success;
}

// Reports the path of the change, even when the file was placed under another name.
void DownloadFileAction::sendHistoryEvent(const ChangeSyncItem &change, int operation,
                                          int result) const
{
    LocalItemGuard::sendHistory(m_eventSender, change.getGuid(), change.getPath(), operation,
                                result);
}

// Without a remote entry there is no GUID or name to report, so nothing is sent.
void DownloadFileAction::notify(const ChangeSyncItem &change, int activity) const
{
    const Nembrik::DVSyncableItem *remote = change.getRemoteEntry();
    if (remote != nullptr)
        m_eventSender.sendSyncItemNotification(remote->getGuid(), activity, remote->getName());
}

// Does nothing for a change without a remote item. Callers choose the moment, since an entry still
// in the store is what marks the item as not yet handled.
void DownloadFileAction::removeIncoming(const ChangeSyncItem &change) const
{
    if (const RemoteSyncItem *remote = change.getRemoteItem())
        m_incomingStore.removeItem(*remote);
}

} // namespace Sync
