/*
 * Derives cache, upload and download records from the items of a change and updates their state in
 * memory. Cache records start as clones of the server's record and take over local fields, while
 * upload records start blank and receive chosen fields only. Transfers wrap their own clone of a
 * record together with a file stream. Nothing here writes to the store: getParentGuid merely
 * queries it, and saving a built or changed record is left to the caller. The upload failure count
 * links two steps, being carried into a new upload record and raised by registerUploadFailure.
 */
#include "sync/store/StoreItemsUtils.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "dovaris/UploadDVSyncItem.h"
#include "http/DefaultUploadProgressObserver.h"
#include "http/DownloadProgressObserver.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/ContentTypes.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <algorithm>
#include <cstdio>

namespace Sync {

namespace {

using Nembrik::DVFolderItemInfo;
using Nembrik::DVSyncItemInfo;
using Nembrik::EItemInfoStatus;

/// The shared part of the file cache builders; prefix names the public method in log lines.
std::unique_ptr<DVSyncItemInfo> buildFileCacheItem(const LocalSyncItem &local,
                                                   const RemoteSyncItem &remote, bool withChecksum,
                                                   const char *prefix)
{
    // Fetched first but judged together with the kinds, so a file item without a file record is
    // refused like a folder.
    const DVSyncItemInfo *record = remote.getSyncItemInfo();
    if (!local.isFile() || !remote.isFile() || record == nullptr) {
        LOG(ERROR) << prefix << ": wrong items type";
        return nullptr;
    }
    // Working on a clone leaves the remote item's record untouched, and fields not set below keep
    // the server's values.
    std::unique_ptr<DVSyncItemInfo> item(record->clone());
    item->setLuid(local.getLuid());
    item->setCreationTime(local.getCreationTime());
    item->setModificationTime(local.getModificationTime());
    item->setStatus(EItemInfoStatus::Synced);
    // Asked for only on demand, because obtaining the checksum can mean reading the local file.
    if (withChecksum)
        item->setChecksum(local.getChecksum());
    // Equal etags record that the local content corresponds to the server version just cached: a
    // remote etag "e5" leaves "e5" in both fields.
    item->setLocalItemEtag(item->getRemoteItemEtag());
    // Uses the name from the server's record, not the local one.
    item->setContentType(Nembrik::getContentTypeForFile(item->getName()));
    return item;
}

bool isSafeGuid(const std::string &guid)
{
    // "." and ".." consist of permitted characters, so the test below would accept them, yet as
    // path components they name a folder. A guid such as "a..b" is an ordinary name and passes.
    if (guid.empty() || guid == "." || guid == "..")
        return false;
    // The ranges are spelled out so the result does not depend on the locale, and a negative char
    // simply fails instead of being undefined as it would be for isalnum.
    return std::all_of(guid.begin(), guid.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '.' || c == '-';
    });
}

} // namespace

std::unique_ptr<DVSyncItemInfo> StoreItemsUtils::createFileCacheItem(const LocalSyncItem &local,
                                                                     const RemoteSyncItem &remote)
{
    return buildFileCacheItem(local, remote, true, "Sync::StoreItemsUtils::createFileCacheItem");
}

std::unique_ptr<DVSyncItemInfo>
StoreItemsUtils::createFileCacheItemWithoutChecksum(const LocalSyncItem &local,
                                                    const RemoteSyncItem &remote)
{
    return buildFileCacheItem(local, remote, false,
                              "Sync::StoreItemsUtils::createFileCacheItemWithoutChecksum");
}

std::unique_ptr<DVSyncItemInfo>
StoreItemsUtils::createFileCacheItemKeepingId(const LocalSyncItem &local,
                                              const RemoteSyncItem &remote,
                                              const Nembrik::DVSyncableItem &cacheEntry)
{
    std::unique_ptr<DVSyncItemInfo> item = createFileCacheItem(local, remote);
    // Null means the items were refused and already logged. Otherwise any id cloned from the
    // remote record is overwritten, because it need not belong to the row being updated.
    if (item)
        item->setId(cacheEntry.getId());
    return item;
}

std::unique_ptr<DVFolderItemInfo>
StoreItemsUtils::createFolderCacheItem(const LocalSyncItem &local, const RemoteSyncItem &remote)
{
    const DVFolderItemInfo *record = remote.getFolderItemInfo();
    if (!local.isFolder() || !remote.isFolder() || record == nullptr) {
        LOG(ERROR) << "Sync::StoreItemsUtils::createFolderCacheItem: wrong items type";
        return nullptr;
    }
    std::unique_ptr<DVFolderItemInfo> item(record->clone());
    // Here the path comes from the local item, unlike in the file builder, which keeps the remote
    // record's path.
    item->setLocalItemPath(local.getPath());
    item->setLuid(local.getLuid());
    item->setCreationTime(local.getCreationTime());
    item->setModificationTime(local.getModificationTime());
    item->setStatus(EItemInfoStatus::Synced);
    return item;
}

std::unique_ptr<DVSyncItemInfo>
StoreItemsUtils::createFileCacheItemToUpload(const ChangeSyncItem &change)
{
    const LocalSyncItem *local = change.getLocalItem();
    if (local == nullptr) {
        LOG(ERROR) << "Sync::StoreItemsUtils::createFileCacheItemToUpload: local item not set";
        return nullptr;
    }
    if (!change.isFile() || !local->isFile()) {
        LOG(ERROR)
            << "Sync::StoreItemsUtils::createFileCacheItemToUpload: local item is not a file";
        return nullptr;
    }
    // Starts from an empty record instead of a clone, so no guid or status of an earlier version
    // slips into the upload.
    auto item = std::make_unique<DVSyncItemInfo>();
    item->setParentGuid(change.getParentGuid());
    item->setName(local->getName());
    // The path is the change's, while the name above is the local item's.
    item->setLocalItemPath(change.getPath());
    item->setLuid(local->getLuid());
    item->setSize(local->getSize());
    item->setChecksum(local->getChecksum());
    item->setCreationTime(local->getCreationTime());
    item->setModificationTime(local->getModificationTime());
    item->setContentType(Nembrik::getContentTypeForFile(local->getName()));
    if (const DVSyncItemInfo *cached = change.getCacheSyncItemInfo()) {
        // An absent count has to stay absent. registerUploadFailure reads it as -1, so writing 0
        // in its place would make the record give up one failure earlier.
        if (const auto failures = cached->findIntProperty("num_upload_failures"))
            item->setNumUploadFailures(*failures);
    }
    return item;
}

std::unique_ptr<DVFolderItemInfo>
StoreItemsUtils::createFolderCacheItemToUpload(const ChangeSyncItem &change)
{
    const LocalSyncItem *local = change.getLocalItem();
    if (local == nullptr) {
        LOG(ERROR) << "Sync::StoreItemsUtils::createFolderCacheItemToUpload: local item not set";
        return nullptr;
    }
    if (!change.isFolder() || !local->isFolder()) {
        LOG(ERROR) << "Sync::StoreItemsUtils::createFolderCacheItemToUpload: local item is not a "
                      "folder";
        return nullptr;
    }
    auto item = std::make_unique<DVFolderItemInfo>();
    item->setParentGuid(change.getParentGuid());
    item->setName(local->getName());
    item->setModificationTime(local->getModificationTime());
    item->setCreationTime(local->getCreationTime());
    item->setLocalItemPath(change.getPath());
    item->setLuid(local->getLuid());
    // Without a cached folder the type stays as the constructor left it.
    if (const DVFolderItemInfo *cached = change.getCacheFolderItemInfo())
        item->setType(cached->getType());
    return item;
}

std::string StoreItemsUtils::getParentGuid(const ChangeSyncItem &change,
                                           Nembrik::FileSystemStoreInterface *store)
{
    std::string guid = change.getParentGuid();
    // A guid already known to the change wins, and the store is not asked. Without a store an
    // empty guid is returned as it is.
    if (!guid.empty() || store == nullptr)
        return guid;
    const std::string parent = Nembrik::PathUtils::getParentPath(change.getPath());
    // A path with no parent part gives "" without a query, so the store is never asked for the
    // folder at an empty path.
    return parent.empty() ? std::string() : store->getFolderGuidByPath(parent);
}

std::unique_ptr<Nembrik::FileInputStream>
StoreItemsUtils::createInputStream(const DVSyncItemInfo &item)
{
    const std::string path = item.getLocalItemPath();
    // Only an empty path gives null. Whether the file exists is not checked here, so a returned
    // stream says nothing about that.
    if (path.empty()) {
        LOG(ERROR) << "Sync::StoreItemsUtils::createInputStream: can't get local item path for "
                      "input stream creation";
        return nullptr;
    }
    return std::make_unique<Nembrik::FileInputStream>(path);
}

std::unique_ptr<Nembrik::UploadDVSyncItem>
StoreItemsUtils::createUploadItem(const DVSyncItemInfo &item)
{
    std::unique_ptr<Nembrik::FileInputStream> stream = createInputStream(item);
    // A missing stream is tolerated: the null pointer is passed on and the upload carries the
    // record alone. The error line from createInputStream therefore precedes this warning in the
    // log.
    if (!stream) {
        LOG(WARNING) << "Sync::StoreItemsUtils::createUploadItem: Creating an upload item without "
                        "actual file associated, this is ok as long as we only need to propagate "
                        "metadata changes";
    }
    // The upload owns its copy, so later changes to item do not reach it.
    return std::make_unique<Nembrik::UploadDVSyncItem>(
        std::unique_ptr<DVSyncItemInfo>(item.clone()), std::move(stream));
}

std::string StoreItemsUtils::getSpoolFilePath(const Nembrik::DVSyncableItem &item,
                                              const std::string &spoolFolder)
{
    const std::string guid = item.getGuid();
    // Checked before any path is put together, since the guid becomes part of a file name.
    if (!isSafeGuid(guid)) {
        LOG(ERROR) << "Sync::StoreItemsUtils::getSpoolFilePath: the item's guid cannot name a "
                      "spool file";
        return std::string();
    }
    const std::string name = item.getName();
    std::string extension;
    // Searches from the end, so "a.tar.gz" yields ".gz" and, with guid "g1", the file "g1.gz".
    // Apart from the folder, the path depends on guid and extension alone: renaming "a.txt" to
    // "b.txt" finds the same spool file again, renaming it to "a.md" does not.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        extension = name.substr(dot);
        // The explicit length 3 is needed because a plain C string would end at the NUL and leave
        // it out of the set. A name like "x.a/b" yields ".a/b", which is dropped, leaving just the
        // guid.
        if (extension.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            extension.clear();
    }
    return spoolFolder + "/" + guid + extension;
}

std::unique_ptr<Nembrik::DownloadDVSyncItem>
StoreItemsUtils::createDownloadItem(const DVSyncItemInfo &item,
                                    Nembrik::OutputStreamObserver *observer,
                                    const std::string &spoolFolder)
{
    const std::string spoolPath = getSpoolFilePath(item, spoolFolder);
    // FileOutputStream cannot tell whether it opened its file, so the spool file is opened once
    // here in append mode: that creates it when missing and keeps what a previous attempt wrote.
    FILE *probe =
        spoolPath.empty() ? nullptr : Nembrik::FileSystem::openOutputFile(spoolPath, "ab");
    // Covers both an unusable guid, where no open is attempted, and a file that could not be
    // opened. In the first case getSpoolFilePath has already logged its own error.
    if (probe == nullptr) {
        LOG(ERROR) << "Sync::StoreItemsUtils::createDownloadItem: Error creating a new "
                      "DownloadSyncItem";
        return nullptr;
    }
    // Closed before the real stream is created on the same path, so two handles are not open at
    // once. A newly created file stays behind empty.
    std::fclose(probe);
    auto stream = std::make_unique<Nembrik::FileOutputStream>(spoolPath);
    stream->setObserver(observer);
    return std::make_unique<Nembrik::DownloadDVSyncItem>(
        std::unique_ptr<DVSyncItemInfo>(item.clone()), std::move(stream));
}

std::unique_ptr<Nembrik::DownloadProgressObserver>
StoreItemsUtils::createDownloadProgressObserver(DVSyncItemInfo *item, EventSender *listener)
{
    return std::make_unique<Nembrik::DownloadProgressObserver>(item, listener);
}

std::unique_ptr<Nembrik::DefaultUploadProgressObserver>
StoreItemsUtils::createUploadProgressObserver(DVSyncItemInfo *item, EventSender *listener)
{
    return std::make_unique<Nembrik::DefaultUploadProgressObserver>(item, listener);
}

void StoreItemsUtils::copyServerFields(DVSyncItemInfo &cacheItem, const DVSyncItemInfo &serverItem)
{
    cacheItem.setServerLastUpdate(serverItem.getServerLastUpdate());
    cacheItem.setStatus(EItemInfoStatus::Synced);
    cacheItem.setValidationStatus(serverItem.getValidationStatus());
    cacheItem.setRemoteItemEtag(serverItem.getRemoteItemEtag());
    cacheItem.setRemoteItemUrl(serverItem.getRemoteItemUrl());
    // Both etags come from the server record, giving the same equality that buildFileCacheItem
    // sets up. Fields not named in this method, such as the id, name and checksum, keep the cached
    // values.
    cacheItem.setLocalItemEtag(serverItem.getRemoteItemEtag());
    cacheItem.setUrl(serverItem.getUrl());
    cacheItem.setServerModificationDate(serverItem.getServerModificationDate());
}

void StoreItemsUtils::registerUploadFailure(DVSyncItemInfo &item)
{
    // Only the failure that reaches the limit gives up: a record that the validation check puts
    // back with a higher count is retried.
    const int32_t before = item.hasProperty("num_upload_failures") ? item.getNumUploadFailures() : -1;
    item.setNumUploadFailures(before + 1);
    // Compares the count from before the increment, and for equality: 3 becomes 4 and stays
    // pending, 4 becomes 5 and turns local-only, 5 becomes 6 and is pending again. Using >= would
    // end the retries of records already past the limit.
    item.setStatus(before == kMaxUploadFailures - 1 ? EItemInfoStatus::LocalOnly
                                                    : EItemInfoStatus::UploadPending);
}

// Takes the common base type, whereas registerUploadFailure needs a file record for its counter.
void StoreItemsUtils::markItemDisabled(Nembrik::DVSyncableItem &item)
{
    item.setLuid(std::string());
    item.setStatus(EItemInfoStatus::Disabled);
}

int historyResultFromStatus(Nembrik::DVRequestStatus status, int32_t validationStatus)
{
    using Nembrik::DVRequestStatus;
    switch (status) {
    case DVRequestStatus::Success:
        // The validation status matters only after Success. Each inner case returns, the default
        // included, so control cannot fall into the next outer case.
        switch (validationStatus) {
        case 0:
            return 16;
        case 2:
        case 3:
            return 6;
        case 4:
            return 5;
        case 5:
            return 20;
        // Catches 1 and any value not listed. DownloadedFolderWasMoved also gives 1, so that code
        // alone does not tell the two apart.
        default:
            return 1;
        }
    case DVRequestStatus::UnknownMediaException:
        return 4;
    case DVRequestStatus::FolderMaxCountReached:
        return 21;
    case DVRequestStatus::FolderMaxNestingDepthReached:
        return 22;
    case DVRequestStatus::DownloadedFolderWasMoved:
        return 1;
    // A request status added later ends up here until it gets a case of its own.
    default:
        return 15;
    }
}

} // namespace Sync
