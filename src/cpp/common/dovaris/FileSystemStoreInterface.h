#pragma once

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVStoreInterface.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/ItemsList.h"
#include "dovaris/FolderPermissions.h"

#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

/// The local cache of the synced tree as one object: a folder store and an items store. Every
/// local path in arguments and results is absolute. Returned entries and lists are new and owned
/// by the caller. Failures come back as false, null or an empty result (logged by the stores).
class FileSystemStoreInterface
{
public:
    virtual ~FileSystemStoreInterface() = default;

    virtual DVStoreInterface *getItemsStore() const = 0;
    virtual DVStoreInterface *getFolderStore() const = 0;
    /// Empties both stores (both always run); true only when both succeed.
    virtual bool clear() = 0;
    /// Copies of the file entries whose validation is pending (0 or 5) and that are on the server.
    virtual ItemsList<DVSyncItemInfo> getItemsPendingValidation() = 0;
    /// Lookups are byte-exact and case-sensitive; of several matches the newest row wins.
    virtual std::unique_ptr<DVFolderItemInfo> getFolderByPath(const std::string &path) = 0;
    virtual std::unique_ptr<DVFolderItemInfo> getFolderByGuid(const std::string &guid) = 0;
    /// The link id as decimal text; null for a text that is not a whole number.
    virtual std::unique_ptr<DVFolderItemInfo> getFolderByLinkId(const std::string &linkId) = 0;
    virtual std::unique_ptr<DVSyncItemInfo> getItemByPath(const std::string &path) = 0;
    virtual std::unique_ptr<DVSyncItemInfo> getItemById(unsigned long id) = 0;
    virtual std::unique_ptr<DVSyncItemInfo> getItemByGuid(const std::string &guid) = 0;
    /// "" when there is no folder at the path or it has no guid.
    virtual std::string getFolderGuidByPath(const std::string &path) = 0;
    virtual bool updateFolderItem(DVFolderItemInfo *folder) = 0;
    /// Folders with share type 1 or 2 or with a link id, in store order.
    virtual std::vector<std::string> getSharedFolderPaths() = 0;
    virtual std::vector<Sync::FolderPermissions> getSharedFoldersPermissions() = 0;
    /// Paths of the folders with status 13 (disabled) and 17 (re-enabled).
    virtual std::vector<std::string> getDisabledFolders() = 0;
    virtual std::vector<std::string> getReenabledFolders() = 0;
    /// Every folder or file entry, the oldest "creation_date" first (ties by row id).
    virtual DVStoreEntryList getAllFolders() = 0;
    virtual DVStoreEntryList getAllItems() = 0;
    /// As getAllItems, without the download address ("url", "remote_item_url"), which a pass
    /// holds for every file but never uses: a download asks the server for a fresh one.
    virtual DVStoreEntryList getAllItemsWithoutAddress() { return getAllItems(); }
    /// As getAllFolders and getAllItemsWithoutAddress, for a caller that orders the entries by
    /// path itself: the SQLite stores give them by "local_item_path" as stored (byte order), equal
    /// paths oldest first, which their path index yields without a sort of the whole table.
    virtual DVStoreEntryList getAllFoldersByPath() { return getAllFolders(); }
    virtual DVStoreEntryList getAllItemsWithoutAddressByPath() { return getAllItemsWithoutAddress(); }
    virtual bool removeItem(const DVStoreEntry *entry) = 0;
    virtual bool removeFolder(const DVStoreEntry *entry) = 0;
    /// The bulk writes return true for an empty list without touching the store.
    virtual bool removeItems(const std::vector<unsigned int> &ids) = 0;
    virtual bool removeFolders(const std::vector<unsigned int> &ids) = 0;
    /// The entry receives its new row id.
    virtual bool addFolder(DVStoreEntry *entry) = 0;
    virtual bool addItem(DVStoreEntry *entry) = 0;
    virtual bool addFolders(const std::vector<DVStoreEntry *> &entries) = 0;
    virtual bool addItems(const std::vector<DVStoreEntry *> &entries) = 0;
    /// Rewrites the columns the entry holds in the row of its "id".
    virtual bool updateItem(const DVStoreEntry *entry) = 0;
    virtual bool updateFolder(const DVStoreEntry *entry) = 0;
    virtual bool updateItems(const std::vector<DVStoreEntry *> &entries) = 0;
    virtual bool updateFolders(const std::vector<DVStoreEntry *> &entries) = 0;
    /// Non-empty guids of the folders whose "parent_guid" is parentGuid; none for "".
    virtual std::vector<std::string> getChildFolderGuids(const std::string &parentGuid) = 0;
    /// A store is missing or failed to open (the folder store is asked first).
    virtual bool isInitFailed() const = 0;
    /// A write of either store failed in the database (DVStoreInterface::hasFailedWrite).
    virtual bool hasFailedWrite() const { return false; }
    /// Write batching of both stores (DVStoreInterface::beginBatch); a commit commits the items
    /// store, then the folder store, and is false when either failed.
    virtual void beginBatch() {}
    virtual bool commitBatch() { return true; }
    virtual bool endBatch() { return true; }
    virtual void discardBatch() {}
};

} // namespace Nembrik
