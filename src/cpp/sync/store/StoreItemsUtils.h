#pragma once

// Builders that turn the items of a change into the records that go into the local cache or to
// the server, the transfer records of uploads and downloads with their progress observers, and
// the state updates of those records. Every builder returns a new object owned by the caller, or
// null after one Error line "Sync::StoreItemsUtils::<method>: <reason>".

#include "dovaris/DVRequestStatus.h"

#include <cstdint>
#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class DVSyncableItem;
class DVSyncItemInfo;
class DVFolderItemInfo;
class FileSystemStoreInterface;
class FileInputStream;
class OutputStreamObserver;
class UploadDVSyncItem;
class DownloadDVSyncItem;
class DownloadProgressObserver;
class DefaultUploadProgressObserver;
} // namespace Nembrik

namespace Sync {

class LocalSyncItem;
class RemoteSyncItem;
class ChangeSyncItem;

class StoreItemsUtils
{
public:
    // --- records for the cache -----------------------------------------------------------

    /*
     * A clone of the remote file record with the local item's luid, creation and modification
     * time, status 1, the local file's checksum, "local_item_etag" := its "remote_item_etag" and
     * the content type of its name. Name, size, guids and path stay the remote record's. Null
     * (": wrong items type") unless both items are files over a file record.
     */
    static std::unique_ptr<Nembrik::DVSyncItemInfo>
    createFileCacheItem(const LocalSyncItem &local, const RemoteSyncItem &remote);
    /// createFileCacheItem without reading the local file: "checksum" stays the remote record's.
    static std::unique_ptr<Nembrik::DVSyncItemInfo>
    createFileCacheItemWithoutChecksum(const LocalSyncItem &local, const RemoteSyncItem &remote);
    /// createFileCacheItem with the "id" of cacheEntry, so that storing it updates that row.
    static std::unique_ptr<Nembrik::DVSyncItemInfo>
    createFileCacheItemKeepingId(const LocalSyncItem &local, const RemoteSyncItem &remote,
                                 const Nembrik::DVSyncableItem &cacheEntry);
    /// A clone of the remote folder record with the local item's path, luid and times, status 1.
    /// Null (": wrong items type") unless both items are folders over a folder record.
    static std::unique_ptr<Nembrik::DVFolderItemInfo>
    createFolderCacheItem(const LocalSyncItem &local, const RemoteSyncItem &remote);

    // --- records for an upload -----------------------------------------------------------

    /*
     * A new file record holding only: the change's parent guid, the local name, the change's
     * path, the local luid, size, checksum and times, the content type of the name, and the
     * cache record's "num_upload_failures" when it has one. No guid, no status. Null without a
     * local item (": local item not set") or for a folder (": local item is not a file").
     */
    static std::unique_ptr<Nembrik::DVSyncItemInfo>
    createFileCacheItemToUpload(const ChangeSyncItem &change);
    /// A new folder record (folder defaults) with the change's parent guid and path, the local
    /// name, times and luid, and the cached folder's "type" when there is one (the root folder
    /// stays marked). Null without a local item or for a file.
    static std::unique_ptr<Nembrik::DVFolderItemInfo>
    createFolderCacheItemToUpload(const ChangeSyncItem &change);

    /// The change's parent guid when set; else the guid of the cached folder at the parent path
    /// of the change's path; "" when none is cached (or without a store).
    static std::string getParentGuid(const ChangeSyncItem &change,
                                     Nembrik::FileSystemStoreInterface *store);

    // --- transfers -------------------------------------------------------------------------

    /// A new input stream on the record's "local_item_path"; null when the path is empty.
    static std::unique_ptr<Nembrik::FileInputStream>
    createInputStream(const Nembrik::DVSyncItemInfo &item);
    /// An upload over a clone of the record and its input stream; without a stream (empty
    /// path) a metadata-only upload, with a Warning. Never null.
    static std::unique_ptr<Nembrik::UploadDVSyncItem>
    createUploadItem(const Nembrik::DVSyncItemInfo &item);

    /*
     * Where a download of the record is spooled: spoolFolder + "/" + guid + the extension of
     * the name (from its last "." on; the whole name when its only dot is the first byte;
     * nothing without a dot). The guid comes from the server, so it must be non-empty, made of
     * [A-Za-z0-9_.-] and not "." or "..", else "" (Error). An extension holding "/", "\" or a
     * NUL byte is dropped, so the file always lands directly in the spool folder.
     */
    static std::string getSpoolFilePath(const Nembrik::DVSyncableItem &item,
                                        const std::string &spoolFolder);
    /// A download over a clone of the record and an output stream on its spool file (existing
    /// content kept, so the download resumes), the observer attached (borrowed; may be null).
    /// Null with Error ": Error creating a new DownloadSyncItem" when no spool path can be made
    /// or the spool file cannot be opened.
    static std::unique_ptr<Nembrik::DownloadDVSyncItem>
    createDownloadItem(const Nembrik::DVSyncItemInfo &item, Nembrik::OutputStreamObserver *observer,
                       const std::string &spoolFolder);
    /// Progress observers over the record and the listener, both borrowed: they must outlive
    /// the observer.
    static std::unique_ptr<Nembrik::DownloadProgressObserver>
    createDownloadProgressObserver(Nembrik::DVSyncItemInfo *item, EventSender *listener);
    static std::unique_ptr<Nembrik::DefaultUploadProgressObserver>
    createUploadProgressObserver(Nembrik::DVSyncItemInfo *item, EventSender *listener);

    // --- state updates (the caller stores the record afterwards) --------------------------

    /// Copies from the server record, in order: "server_last_update", then status 1, the
    /// validation status, "remote_item_etag", the full "remote_item_url", "local_item_etag" :=
    /// the server's "remote_item_etag", "url" and "server_modification_date".
    static void copyServerFields(Nembrik::DVSyncItemInfo &cacheItem,
                                 const Nembrik::DVSyncItemInfo &serverItem);
    /// Counts one more failed upload (an absent count reads as -1) and sets status 9 (LocalOnly)
    /// when the count was exactly kMaxUploadFailures - 1, else 4 (UploadPending). A record that
    /// starts at 0 becomes local-only at its fifth failure, one without the count at its sixth.
    static void registerUploadFailure(Nembrik::DVSyncItemInfo &item);
    /// Clears "luid" and sets status 13 (Disabled).
    static void markItemDisabled(Nembrik::DVSyncableItem &item);

    /// The count that an upload failure must reach to leave the record local-only.
    static constexpr int32_t kMaxUploadFailures = 5;
};

/*
 * The history result code of an upload or update: Success gives 16 for validation 0, 6 for 2
 * or 3, 5 for 4, 20 for 5 and 1 for anything else; UnknownMediaException 4;
 * FolderMaxCountReached 21; FolderMaxNestingDepthReached 22; DownloadedFolderWasMoved 1; any
 * other status 15.
 */
int historyResultFromStatus(Nembrik::DVRequestStatus status, int32_t validationStatus);

} // namespace Sync
