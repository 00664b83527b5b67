/*
 * Carries one new local folder to the server, then to the cache, then to the history. propagate
 * builds an entry from the change, finds its parent guid and hands the entry to saveFolder, which
 * fills it in place from the server's answer. The order save, cache, event matters, because the
 * cached row and the event both take their guid from that same entry. saveFolder and one form of
 * applyFolderPermissions are static, so a caller can run them with its own request manager and
 * helper.
 */
#include "sync/propagation/UploadFolderAction.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cstdint>
#include <utility>

namespace Sync {

namespace {
constexpr int kHistoryRemoteAdd = 2;
constexpr int32_t kFolderValidation = 1;
} // namespace

UploadFolderAction::UploadFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
    SharedFolderHelper &sharedFolderHelper,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, bool disableAfterSuccess)
    : m_cache(cache), m_eventSender(eventSender), m_sharedFolderHelper(sharedFolderHelper),
      m_requestManager(std::move(requestManager)), m_disableAfterSuccess(disableAfterSuccess)
{ }

UploadFolderAction::~UploadFolderAction() = default;

Nembrik::DVRequestStatus UploadFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string logPath = Nembrik::LogUtils::obfuscatePath(change.getPath());
    LOG(INFO) << "Uploading folder: " << logPath << "; GUID = " << change.getGuid();
    std::unique_ptr<Nembrik::DVFolderItemInfo> entry =
        StoreItemsUtils::createFolderCacheItemToUpload(change);
    if (entry == nullptr)
        return Nembrik::DVRequestStatus::InvalidParam;
    entry->setParentGuid(StoreItemsUtils::getParentGuid(change, &m_cache));
    // A magic folder may go up without a parent guid. For any other folder the call ends here,
    // before the server is asked, and leaves neither a cache row nor an event.
    if (entry->getParentGuid().empty() && !entry->isMagic()) {
        LOG(ERROR) << "Item " << logPath << " with GUID: " << change.getGuid()
                   << " cannot be uploaded because parent GUID not set";
        return Nembrik::DVRequestStatus::InvalidParam;
    }

    const Nembrik::DVRequestStatus status =
        saveFolder(*m_requestManager, m_sharedFolderHelper, *entry, m_disableAfterSuccess);
    if (status == Nembrik::DVRequestStatus::Success) {
        // The row is added after the save because only then does the entry hold the server's guid,
        // time, status and permissions.
        m_cache.addFolder(entry.get());
        sendResultEvent(*entry, status);
        return status;
    }
    // For these two refusals saveFolder has skipped its own guid, time and permission steps, so
    // just the status is set here before the row is stored. Other failures return without a row or
    // an event.
    if (status == Nembrik::DVRequestStatus::FolderMaxCountReached
        || status == Nembrik::DVRequestStatus::FolderMaxNestingDepthReached) {
        entry->setStatus(Nembrik::EItemInfoStatus::OutOfBounds);
        m_cache.addFolder(entry.get());
        sendResultEvent(*entry, status);
    }
    return status;
}

Nembrik::DVRequestStatus UploadFolderAction::saveFolder(
    Nembrik::DVMediaRequestManager &requestManager, const SharedFolderHelper &helper,
    Nembrik::DVFolderItemInfo &entry, bool disableAfterSuccess)
{
    std::string guid;
    uint64_t serverTimeMs = 0;
    // guid and serverTimeMs are filled by the call and are read only on Success.
    const Nembrik::DVRequestStatus status = requestManager.saveFolder(&entry, guid, &serverTimeMs);
    if (status == Nembrik::DVRequestStatus::Success) {
        entry.setGuid(guid);
        // Integer division drops the milliseconds: 1700000000999 is stored as 1700000000.
        entry.setServerLastUpdate(static_cast<int64_t>(serverTimeMs / 1000));
        entry.setStatus(disableAfterSuccess ? Nembrik::EItemInfoStatus::Disabled
                                            : Nembrik::EItemInfoStatus::Synced);
        // The permissions are looked up by the entry's local path, so the caller must have set
        // that path before the save.
        applyFolderPermissions(helper, entry);
    }
    return status;
}

void UploadFolderAction::sendResultEvent(const Nembrik::DVFolderItemInfo &entry,
    Nembrik::DVRequestStatus status) const
{
    Nembrik::HistoryEvent event(entry.getGuid(), entry.getLocalItemPath(), kHistoryRemoteAdd);
    // The result is derived from the status, so one method serves both the finished upload and the
    // limit refusals.
    event.setResult(historyResultFromStatus(status, kFolderValidation));
    event.setFolder();
    m_eventSender.sendHistoryEvent(event);
}

void UploadFolderAction::applyFolderPermissions(Nembrik::DVFolderItemInfo &entry) const
{
    applyFolderPermissions(m_sharedFolderHelper, entry);
}

void UploadFolderAction::applyFolderPermissions(const SharedFolderHelper &helper,
    Nembrik::DVFolderItemInfo &entry)
{
    const FolderPermissions permissions = helper.getPermissionsForPath(entry.getLocalItemPath());
    entry.setAccess(permissions.access);
    entry.setShareAllowed(permissions.shareAllowed);
    entry.setLinkAllowed(permissions.linkAllowed);
    entry.setShareType(permissions.shareType);
}

} // namespace Sync
