#include "sync/propagation/PropagationManager.h"

#include "client/SyncManagerConfig.h"
#include "sync/propagation/PropagateActionFactory.h"

namespace Sync {

using Nembrik::DVRequestStatus;

PropagationManager::PropagationManager(PropagateActionFactoryInterface &factory,
                                       EventSender &eventSender,
                                       Nembrik::FileSystemStoreInterface &store,
                                       Nembrik::SyncManagerConfig &config)
    : m_factory(factory), m_eventSender(eventSender), m_store(store), m_config(config)
{
}

DVRequestStatus PropagationManager::propagateChanges(SyncItemMultiList<ChangeSyncItem> &&changes)
{
    DVRequestStatus result = DVRequestStatus::Success;
    for (ChangeSyncItem *change : changes.getAllItems()) {
        if (m_config.getStateFlag())
            return result;
        if (change->isProcessed())
            continue;
        const std::unique_ptr<PropagateAction> action = m_factory.getPropagateAction(*change);
        const DVRequestStatus status = action ? action->propagate(*change) : DVRequestStatus::Success;
        change->setProcessed(true);
        if (status != DVRequestStatus::Success && result == DVRequestStatus::Success)
            result = status;
    }
    return result;
}

} // namespace Sync
