#include "sync/propagation/DisableLocalFolderAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

DisableLocalFolderAction::DisableLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender)
    : m_cache(cache), m_eventSender(eventSender)
{ }

DisableLocalFolderAction::~DisableLocalFolderAction() = default;

Nembrik::DVRequestStatus DisableLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DisableLocalFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
