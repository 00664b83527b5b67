#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

/*
 * Disables a folder that selective sync excludes, once its files and sub-folders are gone: a
 * folder holding nothing but ignored files (its ".syncmetadata") is deleted and its cache row
 * kept with status 13 and an empty luid. Anything else in it keeps the folder, and its row, as
 * they are. Always Success.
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
