#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

namespace Nembrik {
class DVSyncableItem;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class IncomingItemsStore;

/*
 * Applies a change of selective sync to the cache with the status the reconciliation chose
 * (the change's target status), moving a cached local folder to the change's path when needed.
 * A local file is removed only while it is what the cache recorded. Always Success.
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
    /// The remote record for a remote-side change, else a record built from the local item.
    std::unique_ptr<Nembrik::DVSyncableItem> createCacheEntry(const ChangeSyncItem &change) const;

private:
    void applyModified(const ChangeSyncItem &change, Nembrik::DVSyncableItem &entry) const;

    Nembrik::FileSystemStore &m_cache;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
