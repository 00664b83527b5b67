#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class DVMediaRequestManager;
class DVSyncItemInfo;
class DVSyncableItem;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class IncomingItemsStore;
class QuotaHandler;

/*
 * Carries a server file to the root folder: a new file or a new version is downloaded into the
 * spool folder (resumed there by a later pass when cut) and moved into place; a file the server
 * only moved or renamed is moved locally. The download URL is refreshed before every transfer.
 *
 * A local file is replaced only while it still has the size and time the cache recorded; one
 * changed since then is renamed to a conflict copy first (uploaded as new by the next pass). A
 * new file never replaces anything. A download whose file cannot be put in place fails the item.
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

    Nembrik::DVRequestStatus downloadNewItem(const ChangeSyncItem &change) const;
    Nembrik::DVRequestStatus downloadItem(const ChangeSyncItem &change) const;
    Nembrik::DVRequestStatus moveItem(const ChangeSyncItem &change) const;
    bool isContentChanged(const ChangeSyncItem &change) const;
    bool checkDownloadedFileSize(const ChangeSyncItem &change) const;
    /// Downloads a copy of the record with the download URL the server gives now.
    Nembrik::DVRequestStatus refreshAndDownload(const Nembrik::DVSyncItemInfo &record) const;
    void sendHistoryEvent(const ChangeSyncItem &change, int operation, int result) const;

private:
    /// refreshAndDownload, once more from scratch when the spool file was larger than the item,
    /// and once more when the URL expired (or, for a new file, the item was not found).
    Nembrik::DVRequestStatus transfer(const ChangeSyncItem &change,
                                      const Nembrik::DVSyncItemInfo &remote, bool newFile) const;
    /// Moves the spool file to dest or, when dest is taken meanwhile, to another free name; the
    /// path used, "" on failure.
    std::string placeNewFile(const ChangeSyncItem &change, const std::string &spool,
                             const std::string &dest) const;
    /// Replaces the known local file at dest with the spool file; a local file that no longer
    /// matches the cache entry is renamed to a conflict copy first.
    bool replaceKnownFile(const std::string &spool, const std::string &dest,
                          const Nembrik::DVSyncableItem &cacheEntry) const;
    /// Two server items at one path: when the one this device holds at the change's path is
    /// the newer (the larger server id), it moves to a clash-free name (status 12, renamed on
    /// the server by the next pass) and the incoming one takes the path. Every device then
    /// moves the same item aside, and none renames both. False when the cache could not record
    /// the move: the path is then not taken.
    bool moveNewerHolderAside(const ChangeSyncItem &change) const;
    void notify(const ChangeSyncItem &change, int activity) const;
    void removeIncoming(const ChangeSyncItem &change) const;
    std::string spoolFileOf(const ChangeSyncItem &change) const;

    Nembrik::FileSystemStore &m_cache;
    const std::string m_spoolPath;
    EventSender &m_eventSender;
    QuotaHandler &m_quotaHandler;
    IncomingItemsStore &m_incomingStore;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace Sync
