#include "sync/propagation/DeleteLocalFolderAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

DeleteLocalFolderAction::DeleteLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

DeleteLocalFolderAction::~DeleteLocalFolderAction() = default;

Nembrik::DVRequestStatus DeleteLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DeleteLocalFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
