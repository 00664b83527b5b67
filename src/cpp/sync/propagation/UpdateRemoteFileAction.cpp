/*
 * Replaces the base class's upload step for files the server already has, while the base's
 * propagate still rereads the file first. upload picks a route from the cache row and the local
 * file: metadata alone, metadata and then all content, or the rest of a pending upload. Before
 * content is sent, the row is stored as UploadPending with its GUID, which is what isResumable
 * looks for in a later pass. The base's transferData then sends the bytes and settles the row.
 */
#include "sync/propagation/UpdateRemoteFileAction.h"

#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "dovaris/UploadDVSyncItem.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "http/DefaultUploadProgressObserver.h"
#include "ioStream/FileInputStream.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/propagation/ServerVersionCheck.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

namespace {
constexpr int kHistoryRemoteUpdate = 4;
} // namespace

UpdateRemoteFileAction::~UpdateRemoteFileAction() = default;

void UpdateRemoteFileAction::logAction(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Updating existing remote file: "
              << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << " GUID = " << change.getGuid();
}

// Sizes come first, so checksums are asked for only when the sizes are equal. The answer true for
// missing input steers upload away from the metadata-only route.
bool UpdateRemoteFileAction::isContentChanged(const ChangeSyncItem &change) const
{
    const Nembrik::DVSyncItemInfo *cached = change.getCacheSyncItemInfo();
    const LocalSyncItem *local = change.getLocalItem();
    if (cached == nullptr || local == nullptr) {
        LOG(ERROR) << "Sync::UpdateRemoteFileAction::isContentChanged: wrong input parameters";
        return true;
    }
    if (cached->getSize() != local->getSize())
        return true;
    return local->getChecksum() != change.getCacheItem()->getChecksum();
}

// Time and size must match because the bytes already sent belong to the file as the row describes
// it. A row with size 1000 and time 500 does not fit a file of size 1000 and time 501, so that
// file starts again with its metadata.
bool UpdateRemoteFileAction::isResumable(const ChangeSyncItem &change) const
{
    const Nembrik::DVSyncItemInfo *cached = change.getCacheSyncItemInfo();
    const LocalSyncItem *local = change.getLocalItem();
    // A pending row without a GUID never learnt its server item (the pass ended before the
    // metadata reply was read): nothing to resume, the file goes up as a new item.
    return cached != nullptr && local != nullptr && !cached->getGuid().empty()
        && cached->getStatus() == static_cast<int32_t>(Nembrik::EItemInfoStatus::UploadPending)
        && cached->getModificationTime() == local->getModificationTime()
        && cached->getSize() == local->getSize();
}

// Success is returned because dropping the row is the whole remedy: the file then counts as new
// and is uploaded from scratch.
Nembrik::DVRequestStatus UpdateRemoteFileAction::dropEntry(const Nembrik::DVSyncItemInfo &entry) const
{
    m_cache.removeItem(&entry);
    return Nembrik::DVRequestStatus::Success;
}

Nembrik::DVRequestStatus UpdateRemoteFileAction::upload(const ChangeSyncItem &change) const
{
    const std::string logPath = Nembrik::LogUtils::obfuscatePath(change.getPath());
    const std::string guid = change.getGuid();
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry =
        StoreItemsUtils::createFileCacheItemToUpload(change);
    if (entry == nullptr)
        return Nembrik::DVRequestStatus::InvalidParam;
    // GUID and row id come from the change, so that the request addresses the existing server item
    // and the later updates reach the existing row.
    entry->setGuid(guid);
    entry->setId(change.getCacheItemId());
    entry->setParentGuid(StoreItemsUtils::getParentGuid(change, &m_cache));
    if (entry->getParentGuid().empty()) {
        LOG(ERROR) << "Item " << logPath << " with GUID: " << guid
                   << " cannot be updated because parent GUID not set";
        return Nembrik::DVRequestStatus::InvalidParam;
    }

    std::unique_ptr<Nembrik::UploadDVSyncItem> uploadItem = StoreItemsUtils::createUploadItem(*entry);
    std::unique_ptr<Nembrik::DefaultUploadProgressObserver> observer =
        StoreItemsUtils::createUploadProgressObserver(entry.get(), &m_eventSender);
    const Nembrik::DVSyncItemInfo *cached = change.getCacheSyncItemInfo();
    const bool pending = cached != nullptr
        && cached->getStatus() == static_cast<int32_t>(Nembrik::EItemInfoStatus::UploadPending);
    // A pending row is excluded because it was written before its content was sent: a matching
    // checksum there does not show that the server has the bytes. This also keeps metadataOnly and
    // resumable from both being true.
    const bool metadataOnly = !isContentChanged(change) && !guid.empty() && !pending;
    const bool resumable = isResumable(change);

    // The check is needed only where content would be replaced from the first byte. It compares
    // the server's version with the etag in the cache, and it comes before the metadata request so
    // that a refusal changes nothing on the server.
    if (!metadataOnly && !resumable && cached != nullptr && !guid.empty()) {
        std::string movedOn;
        const Nembrik::DVRequestStatus read = ServerVersionCheck::findNewerVersion(*m_requestManager,
            {{guid, cached->getRemoteItemEtag()}}, movedOn);
        if (read != Nembrik::DVRequestStatus::Success)
            return read;
        if (!movedOn.empty()) {
            // Another device replaced the content since our scan: the next pass sees both
            // changes and keeps both versions.
            LOG(WARNING) << "Item " << logPath << " with GUID: " << guid
                         << " has a server version this device has not seen; not replaced";
            return Nembrik::DVRequestStatus::Success;
        }
    }

    // Stays 0 when a resumed upload skips the metadata request; transferData later passes its own
    // copy to uploadItemData to be filled.
    int64_t serverTime = 0;
    if (!resumable) {
        const Nembrik::DVRequestStatus status =
            m_requestManager->uploadItemMetaData(uploadItem.get(), &serverTime, metadataOnly);
        // The server no longer has the item, so the row that points to it is dropped instead of
        // being retried.
        if (status == Nembrik::DVRequestStatus::ErrorRetrievingMediaItem) {
            logRemovedFromCache(*entry);
            return dropEntry(*entry);
        }
        if (status != Nembrik::DVRequestStatus::Success)
            return status;
        if (metadataOnly) {
            // The rename moved the server's update time on: record it, or the next pass takes
            // the item for another device's change.
            if (serverTime > 0)
                entry->setServerLastUpdate(serverTime);
            // No content is outstanding on this route, so the row goes straight to Synced without
            // passing through UploadPending.
            entry->setStatus(Nembrik::EItemInfoStatus::Synced);
            m_cache.updateItem(entry.get());
            sendResultEvent(*entry, Nembrik::DVRequestStatus::Success);
            return performPostActionDisable(*entry);
        }
    }

    // For a pending row that had no GUID, this is the one the metadata reply has just supplied. It
    // has to be in the row before any byte is sent, or an interrupted transfer could not be
    // resumed.
    entry->setGuid(uploadItem->getItem()->getGuid());
    entry->setStatus(Nembrik::EItemInfoStatus::UploadPending);
    if (!m_cache.updateItem(entry.get())) {
        LOG(ERROR) << "Cannot update item in cache: " << logPath << " with GUID: " << guid
                   << "; try to upload during next sync...";
        return Nembrik::DVRequestStatus::Success;
    }
    // The row is already stored at this point, so a file that does not fit stays UploadPending
    // with its GUID and can be picked up by a later pass.
    if (!m_quotaHandler.fitsInTheCloud(change)) {
        LOG(ERROR) << "Cannot upload item: " << logPath << " (size " << change.getSize()
                   << ") because it does not fit in the cloud";
        return Nembrik::DVRequestStatus::QuotaExceeded;
    }

    if (resumable) {
        int64_t offset = 0;
        const Nembrik::DVRequestStatus status =
            m_requestManager->getItemResumeInfo(uploadItem.get(), offset);
        if (status == Nembrik::DVRequestStatus::UnknownMediaException) {
            // No byte to resume after; a server may answer so for an item that holds nothing.
            // The whole file goes into the same item: an item the server does not know refuses
            // the data, and its entry is dropped then (transferData).
            LOG(INFO) << "Unable to resume upload, send the item from its first byte";
            offset = -1;
        } else if (status != Nembrik::DVRequestStatus::Success) {
            return status;
        }
        // The offset is the index of the last byte the server holds. For a file of 1000 bytes,
        // offset 599 gives next 600 with 400 bytes to send, 999 gives 1000 with nothing left, and
        // -1 gives 0, the whole file.
        const int64_t next = offset + 1;
        // An empty file also comes here with offset -1, since next 0 is not below size 0.
        if (next >= change.getSize()) {
            Nembrik::DVEntryList items;
            const Nembrik::DVRequestStatus read = m_requestManager->getFileItemsFromId(items, {guid});
            // Only a reply with exactly one file item is accepted as proof that the upload was
            // completed.
            const auto *server = items.size() == 1
                ? dynamic_cast<const Nembrik::DVSyncItemInfo *>(items[0]) : nullptr;
            if (read != Nembrik::DVRequestStatus::Success || server == nullptr) {
                LOG(INFO) << "Unable to resume upload of fully uploaded item with GUID:" << guid
                          << ". Start from scratch next time";
                // The cleared GUID makes isResumable false in the next pass, and time 0 no longer
                // matches a file with a real timestamp.
                entry->setModificationTime(0);
                entry->setGuid("");
                m_cache.updateItem(entry.get());
                return Nembrik::DVRequestStatus::Success;
            }
            LOG(INFO) << "Trying to resume upload of fully uploaded item with GUID:" << guid
                      << ". Mark it as remote";
            // The content arrived in an earlier pass whose end was not recorded, so the row, quota
            // and history are completed here without sending data.
            StoreItemsUtils::copyServerFields(*entry, *server);
            m_cache.updateItem(entry.get());
            m_quotaHandler.updateQuotaWithItem(change);
            sendResultEvent(*entry, Nembrik::DVRequestStatus::Success);
            return Nembrik::DVRequestStatus::Success;
        }
        LOG(INFO) << "Resume upload of item " << change.getName() << " (from byte " << next
                  << " to byte " << entry->getSize() << ")";
        // Progress and stream must start at the same byte: progress counts what is already there,
        // and the data has to continue exactly where the server's copy ends. If the seek fails,
        // the row stays pending.
        observer->setOffset(next);
        if (uploadItem->getStream() == nullptr || uploadItem->getStream()->seek(next) != 0) {
            LOG(ERROR) << "Cannot seek to byte " << next << " of " << logPath
                       << "; try to upload during next sync...";
            return Nembrik::DVRequestStatus::Success;
        }
    }

    // The final true marks an update: transferData then prefers serverTime to the time in the
    // response and drops the row if the server no longer has the item.
    return transferData(change, *entry, *uploadItem, *observer, serverTime, true);
}

// transferData in the base class calls this as a virtual method, so a finished transfer is
// recorded as operation 4 here and not as the base's 2.
void UpdateRemoteFileAction::sendResultEvent(const Nembrik::DVSyncItemInfo &entry,
    Nembrik::DVRequestStatus status) const
{
    Nembrik::HistoryEvent event(entry.getGuid(), entry.getLocalItemPath(), kHistoryRemoteUpdate);
    event.setResult(historyResultFromStatus(status, entry.getValidationStatus()));
    m_eventSender.sendHistoryEvent(event);
}

} // namespace Sync
