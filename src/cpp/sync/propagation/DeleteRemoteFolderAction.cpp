#include "sync/propagation/DeleteRemoteFolderAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

DeleteRemoteFolderAction::DeleteRemoteFolderAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_cache(cache), m_eventSender(eventSender), m_requestManager(std::move(requestManager))
{ }

DeleteRemoteFolderAction::~DeleteRemoteFolderAction() = default;

Nembrik::DVRequestStatus DeleteRemoteFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DeleteRemoteFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
