#pragma once

#include "sync/propagation/UploadFileAction.h"

namespace Sync {

/*
 * Carries a local change of a file the server already has: an unchanged content goes as a
 * metadata-only request (renames and moves), a new content as metadata then the whole file, and
 * an upload left pending by an earlier pass (cache status 4, same size and time) continues from
 * the byte after the server's last one, or from the first byte into the same item when the
 * server names no byte to resume after. Keeps the base's propagate and post-upload disable.
 */
class UpdateRemoteFileAction : public UploadFileAction
{
public:
    using UploadFileAction::UploadFileAction;
    ~UpdateRemoteFileAction() override;

    void logAction(const ChangeSyncItem &change) const override;
    Nembrik::DVRequestStatus upload(const ChangeSyncItem &change) const override;
    /// The history event of the update (operation 4).
    void sendResultEvent(const Nembrik::DVSyncItemInfo &entry,
        Nembrik::DVRequestStatus status) const override;

    /// Different sizes, or equal sizes and a local MD5 other than the cache "checksum". Without
    /// a local or a cache file item: Error, true.
    bool isContentChanged(const ChangeSyncItem &change) const;
    /// The cache entry is pending upload (status 4) with the local item's size and time.
    bool isResumable(const ChangeSyncItem &change) const;

private:
    Nembrik::DVRequestStatus dropEntry(const Nembrik::DVSyncItemInfo &entry) const;
};

} // namespace Sync
