#include "sync/propagation/DisableLocalFileAction.h"

#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

namespace Sync {

DisableLocalFileAction::DisableLocalFileAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender)
    : m_cache(cache), m_eventSender(eventSender)
{ }

DisableLocalFileAction::~DisableLocalFileAction() = default;

Nembrik::DVRequestStatus DisableLocalFileAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DisableLocalFileAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
