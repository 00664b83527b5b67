#pragma once

#include "sync/propagation/PropagateAction.h"

#include <cstdint>
#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class DefaultUploadProgressObserver;
class DVMediaRequestManager;
class DVSyncItemInfo;
class FileSystemStore;
class UploadDVSyncItem;
} // namespace Nembrik

namespace Sync {

class LocalSyncItem;
class QuotaHandler;

/*
 * Carries a new local file to the server: the metadata first (the server assigns the item), then
 * the content. The cache entry is written at status 4 once the item exists on the server and at
 * status 1 once its content is complete there; an upload that does not finish stays at 4 for
 * the next pass to resume. The base of the update of an existing remote file.
 */
class UploadFileAction : public PropagateAction
{
public:
    UploadFileAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        QuotaHandler &quotaHandler, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
        bool disableAfterSuccess);
    ~UploadFileAction() override;

    UploadFileAction(const UploadFileAction &) = delete;
    UploadFileAction &operator=(const UploadFileAction &) = delete;

    /// Re-reads the local file: gone gives Success with nothing stored; a size or time that
    /// changed since the scan is uploaded as it is now.
    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;
    /// The Info line that announces the transfer.
    virtual void logAction(const ChangeSyncItem &change) const;
    /// The transfer itself.
    virtual Nembrik::DVRequestStatus upload(const ChangeSyncItem &change) const;
    /// The history event of the finished transfer (operation 2).
    virtual void sendResultEvent(const Nembrik::DVSyncItemInfo &entry,
        Nembrik::DVRequestStatus status) const;
    /// Item notification (entry guid, activity, entry name).
    void sendItemNotification(const Nembrik::DVSyncItemInfo &entry, int activity) const;
    /*
     * With disableAfterSuccess: removes the local copy and marks the entry disabled (status 13,
     * no luid), then sends the local-delete event. A local file whose size or modification time
     * no longer matches the entry is kept (the next pass sees it as modified). Always Success.
     */
    Nembrik::DVRequestStatus performPostActionDisable(Nembrik::DVSyncItemInfo &entry) const;

    /// Disable the local copy once the server has the item (CreatedDisabled, ModifiedDisabled).
    bool isDisableAfterSuccess() const { return m_disableAfterSuccess; }

protected:
    /// The file at path as it is now; null when nothing is there.
    static std::unique_ptr<LocalSyncItem> readLocalItem(const std::string &path);
    /// The file at the change's path still exists and its modification time or size differs
    /// from the change's local item: it was written during the transfer.
    static bool isChangedSinceScan(const ChangeSyncItem &change);
    /*
     * Sends the content from the stream's position and records the outcome: 80 before, 81 and
     * the result event after. An update (update true) takes the server time as its last update
     * always and drops the entry when the server no longer has the item.
     */
    Nembrik::DVRequestStatus transferData(const ChangeSyncItem &change,
        Nembrik::DVSyncItemInfo &entry, Nembrik::UploadDVSyncItem &uploadItem,
        Nembrik::DefaultUploadProgressObserver &observer, int64_t serverTime, bool update) const;
    static void logRemovedFromCache(const Nembrik::DVSyncItemInfo &entry);
    /*
     * The server item of a new upload exists but its pending row could not take the item's
     * GUID. Left empty, nothing could ever reuse that item and the next pass would make a
     * second one: the content goes into it all the same and the row is dropped, so that the
     * next pass finds one new file of one content on both sides and pairs them as twins.
     * Always InternalError: the pass must not report success.
     */
    Nembrik::DVRequestStatus completeUnrecordedItem(const ChangeSyncItem &change,
        Nembrik::DVSyncItemInfo &entry, Nembrik::UploadDVSyncItem &uploadItem) const;

    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    QuotaHandler &m_quotaHandler;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    const bool m_disableAfterSuccess;
};

} // namespace Sync
