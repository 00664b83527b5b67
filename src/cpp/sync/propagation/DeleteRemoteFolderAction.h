#pragma once

#include "sync/propagation/PropagateAction.h"

#include <cstdint>
#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

/*
 * Carries a local folder deletion to the server: its cached sub-folders go to the server's trash
 * deepest first, the folder itself last, then its cache row is dropped (the rows below it are the
 * propagation manager's). Files inside are not deleted one by one. The first failure stops the
 * walk and is returned; the folder's row then stays for a later pass.
 *
 * A folder whose server copy holds what this device has not seen (a cached file in a newer
 * version; with a folder reader and the scan's server time, also an item that reached the
 * folder since the scan) is left, row and all, for the next pass to meet it.
 */
class DeleteRemoteFolderAction : public PropagateAction
{
public:
    DeleteRemoteFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
        std::unique_ptr<Nembrik::DVMediaRequestManager> folderReader = nullptr, int64_t scanTime = 0);
    ~DeleteRemoteFolderAction() override;

    DeleteRemoteFolderAction(const DeleteRemoteFolderAction &) = delete;
    DeleteRemoteFolderAction &operator=(const DeleteRemoteFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;
    /// Deletes the folder on the server after all of its cached sub-folders.
    Nembrik::DVRequestStatus deleteFromLeaf(const std::string &guid) const;

private:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_folderReader;
    int64_t m_scanTime;
};

} // namespace Sync
