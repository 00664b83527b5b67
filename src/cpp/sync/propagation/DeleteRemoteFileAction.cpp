/*
 * Carries the deletion of a local file to the server, then forgets the file locally. For a file
 * with a cached etag, the server is first asked whether it holds a newer version, and the delete
 * request follows only if it does not. The cache row, the notification and the history event wait
 * for an answer that counts as deleted. A failed read or delete returns its status and leaves the
 * row in place.
 */
#include "sync/propagation/DeleteRemoteFileAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/propagation/ServerVersionCheck.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <string>
#include <utility>

namespace Sync {

namespace {
constexpr int kActivityDeleted = 56;
constexpr int kHistoryRemoteDelete = 6;
constexpr int kHistoryDone = 1;

// Besides Success, these answers mean the file is out of reach for this device, so repeating the
// delete would gain nothing. Statuses not listed count as failures and keep the row.
bool countsAsDeleted(Nembrik::DVRequestStatus status)
{
    switch (status) {
    case Nembrik::DVRequestStatus::Success:
    case Nembrik::DVRequestStatus::ErrorRetrievingMediaItem:
    case Nembrik::DVRequestStatus::ItemInTrash:
    case Nembrik::DVRequestStatus::MediaOwnerNotFound:
    case Nembrik::DVRequestStatus::MediaAccessDenied:
        return true;
    default:
        return false;
    }
}
} // namespace

DeleteRemoteFileAction::DeleteRemoteFileAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_cache(cache), m_eventSender(eventSender), m_requestManager(std::move(requestManager))
{ }

DeleteRemoteFileAction::~DeleteRemoteFileAction() = default;

Nembrik::DVRequestStatus DeleteRemoteFileAction::propagate(const ChangeSyncItem &change) const
{
    const std::string guid = change.getGuid();
    LOG(INFO) << "Deleting remote file: " << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << "; GUID = " << guid;
    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
    // Without a GUID there is nothing to address on the server, so only the row goes, with no
    // request and no events.
    if (guid.empty()) {
        if (cached != nullptr)
            m_cache.removeItem(cached);
        return Nembrik::DVRequestStatus::Success;
    }

    // The cast gives null both for a missing entry and for one of another type; with no etag to
    // compare, the delete is then sent without the version check.
    if (const auto *file = dynamic_cast<const Nembrik::DVSyncItemInfo *>(cached)) {
        std::string movedOn;
        const Nembrik::DVRequestStatus read = ServerVersionCheck::findNewerVersion(*m_requestManager,
            {{guid, file->getRemoteItemEtag()}}, movedOn);
        // If the version cannot be read, nothing is deleted, since an unseen edit could be lost.
        if (read != Nembrik::DVRequestStatus::Success)
            return read;
        if (!movedOn.empty()) {
            // Edited on another device since our scan: the next pass brings the edit back.
            LOG(WARNING) << "Remote file with GUID: " << guid
                         << " has a version this device has not seen; not deleted";
            return Nembrik::DVRequestStatus::Success;
        }
    }

    const Nembrik::DVRequestStatus status = m_requestManager->deleteItem(guid);
    if (!countsAsDeleted(status))
        return status;
    if (cached != nullptr)
        m_cache.removeItem(cached);
    m_eventSender.sendSyncItemNotification(std::to_string(change.getCacheItemId()),
        kActivityDeleted, change.getName());
    Nembrik::HistoryEvent event(guid, change.getPath(), kHistoryRemoteDelete);
    event.setResult(kHistoryDone);
    m_eventSender.sendHistoryEvent(event);
    // Returns Success rather than status, so an answer such as ItemInTrash does not reach the
    // caller as an error.
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
