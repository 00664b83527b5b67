#pragma once

#include "sync/propagation/PropagateAction.h"

class EventSender;

namespace Nembrik {
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

/*
 * Disables a file inside a folder that selective sync excludes: the local copy is deleted and
 * the cache row kept with status 13 (disabled) and an empty luid, so the item stays known and on
 * the server. A file that is already gone counts as deleted; one that cannot be deleted, or was
 * changed since the last sync, keeps its cache row for a later pass. Always returns Success: a
 * failed disable never stops the run.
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
