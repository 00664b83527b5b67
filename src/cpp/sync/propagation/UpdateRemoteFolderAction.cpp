#include "sync/propagation/UpdateRemoteFolderAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

UpdateRemoteFolderAction::UpdateRemoteFolderAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender, SharedFolderHelper &sharedFolderHelper,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, bool disableAfterSuccess)
    : m_cache(cache), m_eventSender(eventSender), m_sharedFolderHelper(sharedFolderHelper),
      m_requestManager(std::move(requestManager)), m_disableAfterSuccess(disableAfterSuccess)
{ }

UpdateRemoteFolderAction::~UpdateRemoteFolderAction() = default;

Nembrik::DVRequestStatus UpdateRemoteFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::UpdateRemoteFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
