#include "sync/propagation/ParallelPropagation.h"

#include "client/SyncManagerConfig.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/PropagateActionFactoryInterface.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <algorithm>

namespace Sync {

ParallelPropagation::ParallelPropagation(const PropagateActionFactoryInterface &factory,
    EventSender &eventSender, Nembrik::SyncManagerConfig &config,
    const Nembrik::FileSystemStoreInterface *cache)
    : m_factory(factory), m_eventSender(eventSender), m_config(config), m_cache(cache)
{ }

Nembrik::DVRequestStatus ParallelPropagation::uploadFiles(std::vector<ChangeSyncItem *> changes,
    std::vector<ErrorItem> &errors)
{
    return transfer(changes, errors, true);
}

Nembrik::DVRequestStatus ParallelPropagation::downloadFiles(std::vector<ChangeSyncItem *> changes,
    std::vector<ErrorItem> &errors)
{
    return transfer(changes, errors, false);
}

Nembrik::DVRequestStatus ParallelPropagation::transfer(std::vector<ChangeSyncItem *> &changes,
    std::vector<ErrorItem> &errors, bool upload)
{
    changes.erase(std::remove(changes.begin(), changes.end(), nullptr), changes.end());
    std::stable_sort(changes.begin(), changes.end(),
        [](const ChangeSyncItem *a, const ChangeSyncItem *b) { return a->getSize() < b->getSize(); });

    const char *noun = upload ? "upload" : "download";
    const char *verb = upload ? ") uploading item " : ") downloading item ";
    for (ChangeSyncItem *change : changes) {
        if (m_config.getStateFlag()) {
            LOG(INFO) << "Terminating " << noun << " loop on user cancellation request";
            return Nembrik::DVRequestStatus::Success;
        }
        const std::unique_ptr<PropagateAction> action = m_factory.getPropagateAction(*change);
        if (!action)
            continue;
        Nembrik::DVRequestStatus status = action->propagate(*change);
        if (m_cache && m_cache->hasFailedWrite()) {
            LOG(ERROR) << "Sync::ParallelPropagation::transfer: the cache failed a write: stopping "
                       << noun;
            errors.push_back({change->getGuid(), change->getPath(), status});
            return Nembrik::DVRequestStatus::InternalError;
        }
        if (status == Nembrik::DVRequestStatus::Success)
            continue;

        errors.push_back({change->getGuid(), change->getPath(), status});
        const std::string path = Nembrik::LogUtils::obfuscatePath(change->getPath());
        if (SyncUtils::isEndSyncError(status, m_config)) {
            LOG(ERROR) << "Fatal error (code " << status << verb << change->getGuid() << ", "
                       << path << ": stopping " << noun;
            return status;
        }
        LOG(ERROR) << "Error (code " << status << verb << change->getGuid() << ", " << path
                   << ": continue";
    }
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
