#include "sync/propagation/SelectiveSyncCacheUpdateAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

SelectiveSyncCacheUpdateAction::SelectiveSyncCacheUpdateAction(
    Nembrik::FileSystemStore &cache, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_incomingStore(incomingStore)
{ }

SelectiveSyncCacheUpdateAction::~SelectiveSyncCacheUpdateAction() = default;

Nembrik::DVRequestStatus SelectiveSyncCacheUpdateAction::propagate(
    const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::SelectiveSyncCacheUpdateAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
