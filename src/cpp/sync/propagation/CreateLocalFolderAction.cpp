#include "sync/propagation/CreateLocalFolderAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

CreateLocalFolderAction::CreateLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

CreateLocalFolderAction::~CreateLocalFolderAction() = default;

Nembrik::DVRequestStatus CreateLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::CreateLocalFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
