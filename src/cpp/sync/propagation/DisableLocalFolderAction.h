#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

/*
 * Carries the disabling of a local folder.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class DisableLocalFolderAction : public PropagateAction
{
public:
    DisableLocalFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender);
    ~DisableLocalFolderAction() override;

    DisableLocalFolderAction(const DisableLocalFolderAction &) = delete;
    DisableLocalFolderAction &operator=(const DisableLocalFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
};

} // namespace Sync
