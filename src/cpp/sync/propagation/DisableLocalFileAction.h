#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

/*
 * Carries the disabling of a local file.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class DisableLocalFileAction : public PropagateAction
{
public:
    DisableLocalFileAction(Nembrik::FileSystemStore &cache, EventSender &eventSender);
    ~DisableLocalFileAction() override;

    DisableLocalFileAction(const DisableLocalFileAction &) = delete;
    DisableLocalFileAction &operator=(const DisableLocalFileAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
};

} // namespace Sync
