#include "sync/propagation/DeleteRemoteFileAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

DeleteRemoteFileAction::DeleteRemoteFileAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_cache(cache), m_eventSender(eventSender), m_requestManager(std::move(requestManager))
{ }

DeleteRemoteFileAction::~DeleteRemoteFileAction() = default;

Nembrik::DVRequestStatus DeleteRemoteFileAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DeleteRemoteFileAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
