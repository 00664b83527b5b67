/*
 * Takes the server's current state of an uploaded file into its cached row, drops the incoming
 * change and reports the outcome to the history. No file content is transferred.
 */
#include "sync/propagation/UpdateCacheUploadStatusAction.h"

#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/Logging.h"

#include <memory>

namespace Sync {

using Nembrik::DVRequestStatus;

namespace {
constexpr int kHistoryRemoteAdd = 2;
}

UpdateCacheUploadStatusAction::UpdateCacheUploadStatusAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

UpdateCacheUploadStatusAction::~UpdateCacheUploadStatusAction() = default;

DVRequestStatus UpdateCacheUploadStatusAction::propagate(const ChangeSyncItem &change) const
{
    const Nembrik::DVSyncItemInfo *cached = change.getCacheSyncItemInfo();
    const Nembrik::DVSyncItemInfo *remote = change.getRemoteSyncItemInfo();
    // Both records are required; if either is missing, neither store is touched and no event is
    // sent.
    if (cached == nullptr || remote == nullptr)
        return DVRequestStatus::InvalidParam;
    // Works on a copy of the cached record and overwrites just the validation status, the two
    // server dates and the remote URL. The other fields keep their cached values, so a differing
    // version tag in the remote record is not taken over here.
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry(cached->clone());
    const int32_t validation = remote->getValidationStatus();
    entry->setValidationStatus(validation);
    entry->setServerModificationDate(remote->getServerModificationDate());
    entry->setServerLastUpdate(remote->getServerLastUpdate());
    entry->setRemoteItemUrl(remote->getStoredRemoteItemUrl());
    LOG(INFO) << "Item: " << change.getName() << " (guid: " << change.getGuid()
              << ") upload status changed to " << validation;
    m_cache.updateItem(entry.get());
    m_incomingStore.removeItem(*change.getRemoteItem());
    sendResultEvent(change, validation);
    return DVRequestStatus::Success;
}

void UpdateCacheUploadStatusAction::sendResultEvent(const ChangeSyncItem &change,
                                                    int32_t validationStatus) const
{
    // The request status passed on is fixed to Success, so the reported result varies only with
    // the validation status.
    LocalItemGuard::sendHistory(m_eventSender, change.getGuid(), change.getPath(),
                                kHistoryRemoteAdd,
                                historyResultFromStatus(DVRequestStatus::Success,
                                                        validationStatus));
}

} // namespace Sync
