#include "sync/propagation/UpdateLocalFolderAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

UpdateLocalFolderAction::UpdateLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

UpdateLocalFolderAction::~UpdateLocalFolderAction() = default;

Nembrik::DVRequestStatus UpdateLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::UpdateLocalFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
