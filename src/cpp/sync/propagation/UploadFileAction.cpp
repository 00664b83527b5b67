/*
 * Uploads a local file in a fixed order: cache row, server metadata, content and, if requested,
 * removal of the local copy. propagate rereads the file and passes a current change to the virtual
 * upload, which a subclass can replace. Both versions end in transferData, which sends the bytes
 * and turns the reply into the row's next state. UploadPending marks the row from before the
 * transfer until it is complete, so a later pass can recognise unfinished work. The file is
 * compared again after the transfer and before removal, because it may be written at any time.
 */
#include "sync/propagation/UploadFileAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "dovaris/UploadDVSyncItem.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "platform/filesystem/FileSystemOS.h"
#include "http/DefaultUploadProgressObserver.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace Sync {

namespace {
constexpr int kActivityUploading = 80;
// Marks the end of a transfer and not its success: it is also sent when the transfer failed.
constexpr int kActivityUploaded = 81;
constexpr int kHistoryRemoteAdd = 2;
constexpr int kHistoryLocalDelete = 5;
constexpr int kHistoryDone = 1;
// The only validation status with which transferData goes on to remove the local copy.
constexpr int32_t kValidationAccepted = 1;

} // namespace

UploadFileAction::UploadFileAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
    QuotaHandler &quotaHandler, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
    bool disableAfterSuccess)
    : m_cache(cache), m_eventSender(eventSender), m_quotaHandler(quotaHandler),
      m_requestManager(std::move(requestManager)), m_disableAfterSuccess(disableAfterSuccess)
{ }

// Defined here because destroying the unique_ptr needs the complete DVMediaRequestManager type,
// which the header need not include.
UploadFileAction::~UploadFileAction() = default;

// Returns null for an empty path or a failed stat, which callers treat as a file that cannot be
// reached at the moment.
std::unique_ptr<LocalSyncItem> UploadFileAction::readLocalItem(const std::string &path)
{
    // One stat in UTC seconds: a QFileInfo's local times would read the time zone per call.
    Nembrik::FileStat st;
    if (path.empty() || Nembrik::FileSystemOS::getFileStat(path, &st) != 0)
        return nullptr;
    // Whatever is not a directory is treated as a file; a directory gets no size.
    const bool folder = S_ISDIR(st.st_mode);
    auto item = std::make_unique<LocalSyncItem>(folder ? ItemType::Dir : ItemType::File);
    if (!folder)
        item->setSize(static_cast<int64_t>(st.st_size));
    // For /r/a.txt the last slash is at index 2, so the name starts at 3. Without a slash, rfind
    // returns npos, adding 1 wraps to 0 and the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    item->setPath(path);
    item->setName(name);
    item->setModificationTime(static_cast<int64_t>(st.st_mtime));
    // A creation time of 0 stands for a file system that reports none.
    item->setCreationTime(st.hasBirthTime ? st.birthTime : 0);
    item->setHidden(!name.empty() && name[0] == '.');
    return item;
}

// Compares the disk with the local item in the change, which propagate may already have replaced
// with a newer reading. A file that cannot be read now counts as unchanged, so its disappearance
// alone does not turn an upload into a retry.
bool UploadFileAction::isChangedSinceScan(const ChangeSyncItem &change)
{
    const LocalSyncItem *scanned = change.getLocalItem();
    const std::unique_ptr<LocalSyncItem> now = readLocalItem(change.getPath());
    if (scanned == nullptr || now == nullptr)
        return false;
    return now->getModificationTime() != scanned->getModificationTime()
        || now->getSize() != scanned->getSize();
}

Nembrik::DVRequestStatus UploadFileAction::propagate(const ChangeSyncItem &change) const
{
    logAction(change);
    std::unique_ptr<LocalSyncItem> fresh = readLocalItem(change.getPath());
    // With no file there is nothing to send, and Success leaves the cache untouched.
    if (fresh == nullptr) {
        LOG(WARNING) << "Cannot access item at path: "
                     << Nembrik::LogUtils::obfuscatePath(change.getPath())
                     << ", probably it was renamed or deleted";
        return Nembrik::DVRequestStatus::Success;
    }
    const LocalSyncItem *scanned = change.getLocalItem();
    // Size and time both match, so the details gathered by the scan still hold and the change is
    // used as it is.
    if (scanned != nullptr && scanned->getModificationTime() == fresh->getModificationTime()
        && scanned->getSize() == fresh->getSize())
        return upload(change);

    LOG(INFO) << "Item was changed. Update change item with new local info";
    // The change is const and belongs to the caller, so the new reading goes into a clone. Without
    // it, the cache row and the upload would carry the old size and time.
    std::unique_ptr<ChangeSyncItem> current = change.clone();
    current->setLocalItem(std::move(fresh));
    return upload(*current);
}

void UploadFileAction::logAction(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Uploading file: " << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << "; GUID = " << change.getGuid();
}

Nembrik::DVRequestStatus UploadFileAction::upload(const ChangeSyncItem &change) const
{
    // A lambda, so that the path is prepared only when an error is actually logged.
    const auto logPath = [&change] { return Nembrik::LogUtils::obfuscatePath(change.getPath()); };
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry =
        StoreItemsUtils::createFileCacheItemToUpload(change);
    if (entry == nullptr)
        return Nembrik::DVRequestStatus::InvalidParam;
    entry->setParentGuid(StoreItemsUtils::getParentGuid(change, &m_cache));
    if (entry->getParentGuid().empty()) {
        LOG(ERROR) << "Item " << logPath() << " with GUID: " << change.getGuid()
                   << " cannot be uploaded because parent GUID not set";
        return Nembrik::DVRequestStatus::InvalidParam;
    }
    // Checked before the row is added and the server is contacted, so a file that does not fit
    // leaves nothing behind in either place.
    if (!m_quotaHandler.fitsInTheCloud(change)) {
        LOG(ERROR) << "Cannot upload item: " << logPath() << " (size " << change.getSize()
                   << ") because it does not fit in the cloud";
        return Nembrik::DVRequestStatus::QuotaExceeded;
    }

    // The row comes first, so the server never holds an item the cache cannot record. A row
    // left without a GUID (the pass ended before the server answered) is uploaded anew.
    entry->setStatus(Nembrik::EItemInfoStatus::UploadPending);
    if (!m_cache.addItem(entry.get())) {
        LOG(ERROR) << "Cannot add item to cache: " << logPath() << " with GUID: " << change.getGuid()
                   << "; not created on the server";
        return Nembrik::DVRequestStatus::InternalError;
    }
    std::unique_ptr<Nembrik::UploadDVSyncItem> uploadItem = StoreItemsUtils::createUploadItem(*entry);
    int64_t serverTime = 0;
    Nembrik::DVRequestStatus status =
        m_requestManager->uploadItemMetaData(uploadItem.get(), &serverTime, false);
    // The server accepted no item, so the row added above is taken out again and the file counts
    // as new next time.
    if (status != Nembrik::DVRequestStatus::Success) {
        m_cache.removeItem(entry.get());
        return status;
    }

    // The GUID is first known from the metadata reply. It must reach the row before the content is
    // sent, or the cache could not link the server item to this file.
    entry->setGuid(uploadItem->getItem()->getGuid());
    if (!m_cache.updateItem(entry.get()))
        return completeUnrecordedItem(change, *entry, *uploadItem);
    uploadItem->getItem()->setId(entry->getId());
    std::unique_ptr<Nembrik::DefaultUploadProgressObserver> observer =
        StoreItemsUtils::createUploadProgressObserver(entry.get(), &m_eventSender);
    // The final false marks a new item: a missing server item is then returned as an error and the
    // response's own update time is preferred.
    return transferData(change, *entry, *uploadItem, *observer, serverTime, false);
}

// Handles the case where the server has created the item but its GUID could not be written to the
// cache. The content is still sent, so that the item is complete and can be paired with the local
// file. InternalError is returned even if the transfer works, because the cache has no record of
// it.
Nembrik::DVRequestStatus UploadFileAction::completeUnrecordedItem(const ChangeSyncItem &change,
    Nembrik::DVSyncItemInfo &entry, Nembrik::UploadDVSyncItem &uploadItem) const
{
    const std::string logPath = Nembrik::LogUtils::obfuscatePath(change.getPath());
    LOG(ERROR) << "Cannot record the new item in cache: " << logPath << " with GUID: "
               << entry.getGuid() << "; its content is sent so that the next pass pairs it with the file";
    std::unique_ptr<Nembrik::DefaultUploadProgressObserver> observer =
        StoreItemsUtils::createUploadProgressObserver(&entry, &m_eventSender);
    int64_t serverTime = 0;
    Nembrik::DVSyncItemInfo response;
    const Nembrik::DVRequestStatus status = m_requestManager->uploadItemData(&uploadItem,
        &serverTime, &m_eventSender, observer.get(), &response);
    if (status != Nembrik::DVRequestStatus::Success)
        LOG(ERROR) << "Cannot send the content of " << logPath << " (" << status
                   << "): the server item " << entry.getGuid() << " stays without it";
    // The pending row has no stored GUID, and such a row would be uploaded anew as a second item;
    // removing it leaves the pairing to the next pass.
    if (!m_cache.removeItem(&entry))
        LOG(ERROR) << "Cannot remove the pending cache row of " << logPath;
    return Nembrik::DVRequestStatus::InternalError;
}

// Shared by new uploads and updates. serverTime is a local copy whose address goes to
// uploadItemData, so a time obtained there replaces the one from the metadata request.
Nembrik::DVRequestStatus UploadFileAction::transferData(const ChangeSyncItem &change,
    Nembrik::DVSyncItemInfo &entry, Nembrik::UploadDVSyncItem &uploadItem,
    Nembrik::DefaultUploadProgressObserver &observer, int64_t serverTime, bool update) const
{
    // The row with the server id goes to disk before the content goes up: a complete server item
    // that the cache does not know would come back as a second one.
    if (!m_cache.commitBatch())
        return Nembrik::DVRequestStatus::InternalError;
    sendItemNotification(entry, kActivityUploading);
    Nembrik::DVSyncItemInfo response;
    // Separates a pass that need not fail from a file that is really finished. Success with
    // transferred false means that the file must be sent again, so its local copy must stay.
    bool transferred = true;
    Nembrik::DVRequestStatus status = m_requestManager->uploadItemData(&uploadItem, &serverTime,
        &m_eventSender, &observer, &response);

    switch (status) {
    // The failure is registered in the row and stored, and the status itself goes on to the
    // history and the caller.
    case Nembrik::DVRequestStatus::UnknownMediaException:
        StoreItemsUtils::registerUploadFailure(entry);
        m_cache.updateItem(&entry);
        break;
    // A file rewritten during the transfer can itself break the request, so the error becomes
    // Success if the file has changed. Otherwise NetworkError is returned as it is.
    case Nembrik::DVRequestStatus::NetworkError:
        if (isChangedSinceScan(change)) {
            // The entry stays at status 4: the next pass sees the new time and sends it again.
            LOG(WARNING) << "Error (code " << status << ") uploading item " << entry.getGuid()
                         << ": item modified during upload, retry it later";
            status = Nembrik::DVRequestStatus::Success;
            transferred = false;
        }
        break;
    case Nembrik::DVRequestStatus::ErrorRetrievingMediaItem:
        // An update whose server item has vanished drops its row and returns at once, without the
        // closing notification or a history event. For a new item the error goes on to the caller.
        if (update) {
            logRemovedFromCache(entry);
            m_cache.removeItem(&entry);
            return Nembrik::DVRequestStatus::Success;
        }
        break;
    // The server will not take this content, so the row gives up its server item and stays as
    // LocalOnly.
    case Nembrik::DVRequestStatus::MediaUnsupported:
    case Nembrik::DVRequestStatus::ConversionFailed:
        entry.setGuid("");
        entry.setStatus(Nembrik::EItemInfoStatus::LocalOnly);
        m_cache.updateItem(&entry);
        break;
    default:
        break;
    }

    if (status == Nembrik::DVRequestStatus::Success && transferred) {
        // An update takes serverTime in any case; a new item does so only if the response has no
        // time. With serverTime 1700 and a response time of 1650, an update records 1700 and a new
        // item 1650; a response time of 0 gives 1700 in both.
        if (update || response.getServerLastUpdate() <= 0)
            response.setServerLastUpdate(serverTime);
        StoreItemsUtils::copyServerFields(entry, response);
        if (isChangedSinceScan(change)) {
            // What the server holds may mix old and new bytes: keep the entry pending.
            LOG(WARNING) << "Item " << Nembrik::LogUtils::obfuscatePath(change.getPath())
                         << " with GUID: " << entry.getGuid()
                         << " was modified during upload, retry it later";
            entry.setStatus(Nembrik::EItemInfoStatus::UploadPending);
            transferred = false;
        }
        m_cache.updateItem(&entry);
        // Counted even if the file changed meanwhile, because the bytes were sent to the server
        // all the same.
        m_quotaHandler.updateQuotaWithItem(change);
    }

    sendItemNotification(entry, kActivityUploaded);
    sendResultEvent(entry, status);
    // The local copy may go only when the transfer succeeded, the file stayed the same during it
    // and the server accepted the item. Failing one of these, the plain status is returned.
    if (status == Nembrik::DVRequestStatus::Success && transferred
        && entry.getValidationStatus() == kValidationAccepted)
        return performPostActionDisable(entry);
    return status;
}

void UploadFileAction::logRemovedFromCache(const Nembrik::DVSyncItemInfo &entry)
{
    LOG(INFO) << "Update on item with GUID: " << entry.getGuid()
              << " failed, remove item from cache"
              << ", so next time item will be uploaded from scratch";
}

// Virtual so that a subclass can record its own operation number; the validation status also
// affects the result shown.
void UploadFileAction::sendResultEvent(const Nembrik::DVSyncItemInfo &entry,
    Nembrik::DVRequestStatus status) const
{
    Nembrik::HistoryEvent event(entry.getGuid(), entry.getLocalItemPath(), kHistoryRemoteAdd);
    event.setResult(historyResultFromStatus(status, entry.getValidationStatus()));
    m_eventSender.sendHistoryEvent(event);
}

void UploadFileAction::sendItemNotification(const Nembrik::DVSyncItemInfo &entry,
    int activity) const
{
    m_eventSender.sendSyncItemNotification(entry.getGuid(), activity, entry.getName());
}

// Each way out returns Success, because the upload is already done and a local copy that stays
// does not undo it. The order is compare, commit, remove, mark the row, report.
Nembrik::DVRequestStatus UploadFileAction::performPostActionDisable(
    Nembrik::DVSyncItemInfo &entry) const
{
    if (!m_disableAfterSuccess)
        return Nembrik::DVRequestStatus::Success;
    const std::string path = entry.getLocalItemPath();
    const std::string logPath = Nembrik::LogUtils::obfuscatePath(path);

    // Only the bytes that were uploaded may go: a file written since keeps its local copy.
    const std::unique_ptr<LocalSyncItem> now = readLocalItem(path);
    // With an uploaded size of 1000 and time 500, a file now at size 1000 and time 510 is kept. If
    // the file cannot be read, there is nothing to compare and the removal is still tried.
    if (now != nullptr
        && (now->getSize() != entry.getSize()
            || now->getModificationTime() != entry.getModificationTime())) {
        LOG(WARNING) << "Disabled item " << logPath
                     << " changed since its upload; the local copy is kept";
        return Nembrik::DVRequestStatus::Success;
    }

    // The uploaded item's row goes to disk before its local copy goes.
    if (!m_cache.commitBatch())
        return Nembrik::DVRequestStatus::Success;
    // Cleared first so that an older error is not reported for this removal.
    errno = 0;
    if (Nembrik::FileSystem::removeFile(path) != 0) {
        // Saved before logging, since the log calls may change errno themselves.
        const int error = errno;
        LOG(ERROR) << "Error removing disabled item " << logPath << " : " << std::strerror(error);
        return Nembrik::DVRequestStatus::Success;
    }
    // Done only after the removal, so that a failed one does not leave a row saying disabled
    // beside a file that still exists.
    StoreItemsUtils::markItemDisabled(entry);
    if (!m_cache.updateItem(&entry))
        LOG(ERROR) << "Error updating cache for disabled item: " << logPath;

    // Recorded as a local deletion, separate from the upload event sent before it; the item on the
    // server is not touched.
    Nembrik::HistoryEvent event(entry.getGuid(), path, kHistoryLocalDelete);
    event.setResult(kHistoryDone);
    m_eventSender.sendHistoryEvent(event);
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
