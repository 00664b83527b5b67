#include "sync/LocalChangeBuilder.h"

namespace Sync {

SyncItemMultiList<ChangeSyncItem>
LocalChangeBuilder::build(const SyncItemList<LocalSyncItem> &, const SyncItemList<CacheSyncItem> &,
                          const std::vector<std::string> &, const std::vector<std::string> &) const
{
    return SyncItemMultiList<ChangeSyncItem>();
}

} // namespace Sync
