#include "sync/propagation/UpdateCacheUploadStatusAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

UpdateCacheUploadStatusAction::UpdateCacheUploadStatusAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

UpdateCacheUploadStatusAction::~UpdateCacheUploadStatusAction() = default;

Nembrik::DVRequestStatus UpdateCacheUploadStatusAction::propagate(
    const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::UpdateCacheUploadStatusAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
