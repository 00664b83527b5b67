#include "sync/propagation/UploadFileAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

UploadFileAction::UploadFileAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
    QuotaHandler &quotaHandler, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
    bool disableAfterSuccess)
    : m_cache(cache), m_eventSender(eventSender), m_quotaHandler(quotaHandler),
      m_requestManager(std::move(requestManager)), m_disableAfterSuccess(disableAfterSuccess)
{ }

UploadFileAction::~UploadFileAction() = default;

Nembrik::DVRequestStatus UploadFileAction::propagate(const ChangeSyncItem &change) const
{
    logAction(change);
    LOG(INFO) << "Sync::UploadFileAction::propagate: not carried out: " << change;
    return Nembrik::DVRequestStatus::Success;
}

void UploadFileAction::logAction(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Uploading file: " << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << "; GUID = " << change.getGuid();
}

Nembrik::DVRequestStatus UploadFileAction::upload(const ChangeSyncItem &) const
{
    return Nembrik::DVRequestStatus::Success;
}

void UploadFileAction::sendResultEvent(const Nembrik::DVSyncItemInfo &, Nembrik::DVRequestStatus) const
{ }

} // namespace Sync
