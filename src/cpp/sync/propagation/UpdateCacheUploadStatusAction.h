#pragma once

#include "sync/propagation/PropagateAction.h"

#include <cstdint>

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Stores what a server change of validation status alone brings (validation status, server
 * dates, download URL) in the file's cache row, leaving its status, and reports it in history.
 * Always Success.
 */
class UpdateCacheUploadStatusAction : public PropagateAction
{
public:
    UpdateCacheUploadStatusAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        IncomingItemsStore &incomingStore);
    ~UpdateCacheUploadStatusAction() override;

    UpdateCacheUploadStatusAction(const UpdateCacheUploadStatusAction &) = delete;
    UpdateCacheUploadStatusAction &operator=(const UpdateCacheUploadStatusAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;
    void sendResultEvent(const ChangeSyncItem &change, int32_t validationStatus) const;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
