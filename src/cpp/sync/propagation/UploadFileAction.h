#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class DVSyncItemInfo;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class QuotaHandler;

/*
 * Carries a new local file to the server; the base of the update of an existing remote file.
 * Minimal version: propagate only announces the transfer (logAction) and returns Success;
 * upload and sendResultEvent do nothing. It touches neither the disk nor the cache nor the
 * server. Replace this file with the full action.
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

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;
    /// The Info line that announces the transfer.
    virtual void logAction(const ChangeSyncItem &change) const;
    /// The transfer itself.
    virtual Nembrik::DVRequestStatus upload(const ChangeSyncItem &change) const;
    /// The history event of the finished transfer.
    virtual void sendResultEvent(const Nembrik::DVSyncItemInfo &entry,
        Nembrik::DVRequestStatus status) const;

    /// Disable the local copy once the server has the item (CreatedDisabled, ModifiedDisabled).
    bool isDisableAfterSuccess() const { return m_disableAfterSuccess; }

protected:
    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    QuotaHandler &m_quotaHandler;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    const bool m_disableAfterSuccess;
};

} // namespace Sync
