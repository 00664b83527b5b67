#include "sync/propagation/DownloadFileAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

DownloadFileAction::DownloadFileAction(Nembrik::FileSystemStore &cache,
    const std::string &spoolPath, EventSender &eventSender, QuotaHandler &quotaHandler,
    IncomingItemsStore &incomingStore,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_cache(cache), m_spoolPath(spoolPath), m_eventSender(eventSender),
      m_quotaHandler(quotaHandler), m_incomingStore(incomingStore),
      m_requestManager(std::move(requestManager))
{ }

DownloadFileAction::~DownloadFileAction() = default;

Nembrik::DVRequestStatus DownloadFileAction::propagate(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Sync::DownloadFileAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
