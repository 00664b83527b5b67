#pragma once

// Minimal version of the propagation manager: runs each unprocessed change's action in list order
// and marks it processed; stops (Success) when the abort flag is set at the top of the loop.

#include "dovaris/DVRequestStatus.h"
#include "sync/ChangeSyncItem.h"
#include "sync/SyncItemList.h"

class EventSender;

namespace Nembrik {
class FileSystemStoreInterface;
class SyncManagerConfig;
}

namespace Sync {

class PropagateActionFactoryInterface;

class PropagationManager
{
public:
    /// All borrowed.
    PropagationManager(PropagateActionFactoryInterface &factory, EventSender &eventSender,
                       Nembrik::FileSystemStoreInterface &store, Nembrik::SyncManagerConfig &config);

    /// Success, or the status of the first failed change. The list keeps its changes.
    Nembrik::DVRequestStatus propagateChanges(SyncItemMultiList<ChangeSyncItem> &&changes);

private:
    PropagateActionFactoryInterface &m_factory;
    EventSender &m_eventSender;
    Nembrik::FileSystemStoreInterface &m_store;
    Nembrik::SyncManagerConfig &m_config;
};

} // namespace Sync
