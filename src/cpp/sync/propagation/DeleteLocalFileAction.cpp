#include "sync/propagation/DeleteLocalFileAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

DeleteLocalFileAction::DeleteLocalFileAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

DeleteLocalFileAction::~DeleteLocalFileAction() = default;

Nembrik::DVRequestStatus DeleteLocalFileAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DeleteLocalFileAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
