#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Carries a metadata-only server change to the cache.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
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

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
