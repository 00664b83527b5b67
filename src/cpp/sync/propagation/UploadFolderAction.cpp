#include "sync/propagation/UploadFolderAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

UploadFolderAction::UploadFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
    SharedFolderHelper &sharedFolderHelper,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, bool disableAfterSuccess)
    : m_cache(cache), m_eventSender(eventSender), m_sharedFolderHelper(sharedFolderHelper),
      m_requestManager(std::move(requestManager)), m_disableAfterSuccess(disableAfterSuccess)
{ }

UploadFolderAction::~UploadFolderAction() = default;

Nembrik::DVRequestStatus UploadFolderAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::UploadFolderAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
