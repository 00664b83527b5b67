#pragma once

#include "sync/propagation/PropagateAction.h"

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Carries the target status of a selective-sync change to the cache.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class SelectiveSyncCacheUpdateAction : public PropagateAction
{
public:
    SelectiveSyncCacheUpdateAction(
        Nembrik::FileSystemStore &cache, IncomingItemsStore &incomingStore);
    ~SelectiveSyncCacheUpdateAction() override;

    SelectiveSyncCacheUpdateAction(const SelectiveSyncCacheUpdateAction &) = delete;
    SelectiveSyncCacheUpdateAction &operator=(const SelectiveSyncCacheUpdateAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
