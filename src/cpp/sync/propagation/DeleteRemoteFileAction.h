#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

/*
 * Carries a local file deletion to the server: the file goes to the server's trash and its cache
 * row is dropped. A file the server no longer has (or no longer lets us reach) counts as done;
 * any other failure is returned and the row stays, so a later pass tries again.
 */
class DeleteRemoteFileAction : public PropagateAction
{
public:
    DeleteRemoteFileAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~DeleteRemoteFileAction() override;

    DeleteRemoteFileAction(const DeleteRemoteFileAction &) = delete;
    DeleteRemoteFileAction &operator=(const DeleteRemoteFileAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace Sync
