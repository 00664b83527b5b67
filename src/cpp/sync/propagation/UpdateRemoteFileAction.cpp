#include "sync/propagation/UpdateRemoteFileAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/ChangeSyncItem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

UpdateRemoteFileAction::~UpdateRemoteFileAction() = default;

void UpdateRemoteFileAction::logAction(const ChangeSyncItem &change) const
{
    LOG(INFO) << "Updating existing remote file: "
              << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << " GUID = " << change.getGuid();
}

Nembrik::DVRequestStatus UpdateRemoteFileAction::upload(const ChangeSyncItem &) const
{
    return Nembrik::DVRequestStatus::Success;
}

void UpdateRemoteFileAction::sendResultEvent(const Nembrik::DVSyncItemInfo &,
    Nembrik::DVRequestStatus) const
{ }

} // namespace Sync
