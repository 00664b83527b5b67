#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class IncomingItemsStore;
class QuotaHandler;

/*
 * Carries a server file to the root folder.
 * Minimal version: propagate only logs the change and returns Success; it touches neither
 * the disk nor the cache nor the server. Replace this file with the full action.
 */
class DownloadFileAction : public PropagateAction
{
public:
    DownloadFileAction(Nembrik::FileSystemStore &cache, const std::string &spoolPath,
        EventSender &eventSender, QuotaHandler &quotaHandler, IncomingItemsStore &incomingStore,
        std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~DownloadFileAction() override;

    DownloadFileAction(const DownloadFileAction &) = delete;
    DownloadFileAction &operator=(const DownloadFileAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStore &m_cache;
    const std::string m_spoolPath;
    EventSender &m_eventSender;
    QuotaHandler &m_quotaHandler;
    IncomingItemsStore &m_incomingStore;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace Sync
