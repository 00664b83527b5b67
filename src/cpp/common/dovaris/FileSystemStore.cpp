/*
 * Puts one interface over two stores, one for folder records and one for file records, and turns
 * their generic entries into typed records. Lookups and writes go to one store, after a check that
 * logs and gives an empty or false result when that store is absent. Lists are read through query
 * filters that set the conditions or a repeatable order. Clearing and the batch calls address both
 * stores and combine their results, while the batch calls pass over an absent store without
 * logging.
 */
#include "dovaris/FileSystemStore.h"

#include "dovaris/ItemsStoreQueryFilter.h"
#include "utils/Logging.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

namespace Nembrik {

namespace {

const char *const LocalItemPath = "local_item_path";

// Oldest first; rows with equal dates in insertion order, so the result does not depend on
// the plan SQLite picks.
class CreationOrderFilter : public QueryFilter
{
public:
    // The id is appended only to a clause that exists; after an empty one, ", id ASC" would stand
    // alone and break the statement.
    std::string getOrderByClause(const std::string &orderColumn, bool descending) const override
    {
        const std::string clause = QueryFilter::getOrderByClause(orderColumn, descending);
        return clause.empty() ? clause : clause + ", id ASC";
    }
};

// By path as stored (byte order), rows of equal paths oldest first: the stores index the path,
// so SQLite reads in that order instead of sorting the whole table.
class PathOrderFilter : public QueryFilter
{
public:
    // Equal paths are ordered by date and then by id, so duplicates come out in the same sequence
    // on each read.
    std::string getOrderByClause(const std::string &orderColumn, bool descending) const override
    {
        const std::string clause = QueryFilter::getOrderByClause(orderColumn, descending);
        return clause.empty() ? clause : clause + ", creation_date ASC, id ASC";
    }
};

// Moves ownership to the derived type. The cast is tested before release(), so an entry of another
// type is still owned by the argument and is destroyed when nullptr is returned. A null entry, as
// from a lookup without a match, also gives nullptr.
template <class Record>
std::unique_ptr<Record> as(std::unique_ptr<DVStoreEntry> entry)
{
    if (auto *record = dynamic_cast<Record *>(entry.get())) {
        entry.release();
        return std::unique_ptr<Record>(record);
    }
    return nullptr;
}

// True means the caller must stop. Callers put it first in their conditions, so short-circuit
// evaluation keeps a null store from being dereferenced.
bool missing(const DVStoreInterface *store, const char *method)
{
    if (store)
        return false;
    LOG(ERROR) << method << ": cache not initialized";
    return true;
}

enum class Order { Creation, Path };

/// columns: those to read, none for all.
DVStoreEntryList allEntries(DVStoreInterface *store, const char *method, Order order,
                            const std::vector<std::string> &columns = {})
{
    DVStoreEntryList list;
    if (missing(store, method))
        return list;
    // Both branches sort ascending (false is the descending flag). The filter is a local object
    // passed by pointer, so it has to live until getAllEntries returns.
    if (order == Order::Path) {
        PathOrderFilter filter;
        store->getAllEntries(columns, LocalItemPath, false, &filter, list);
        return list;
    }
    CreationOrderFilter filter;
    store->getAllEntries(columns, "creation_date", false, &filter, list);
    return list;
}

/// The items store's columns but the download address; none when the store has no columns.
std::vector<std::string> columnsWithoutAddress(DVStoreInterface *store)
{
    std::vector<std::string> columns;
    // A null store gives an empty list here without logging, because this runs as an argument of
    // allEntries, which then makes the check and logs.
    if (store) {
        for (std::string &name : store->getColumnNames()) {
            // Columns are dropped by name, so one added to the store later is read without a
            // change here.
            if (name != "url" && name != "remote_item_url")
                columns.push_back(std::move(name));
        }
    }
    return columns;
}

} // namespace

FileSystemStore::FileSystemStore(std::unique_ptr<DVStoreInterface> folderStore,
                                 std::unique_ptr<DVStoreInterface> itemsStore)
    : m_folderStore(std::move(folderStore)), m_itemsStore(std::move(itemsStore))
{
}

FileSystemStore::~FileSystemStore()
{
    // The explicit resets fix the order, items before folders, whatever the order in which the
    // members are declared.
    m_itemsStore.reset();
    m_folderStore.reset();
}

bool FileSystemStore::clear()
{
    const char *method = "Nembrik::FileSystemStore::clear";
    // Each store is cleared in a statement of its own, so a failure with the folders does not keep
    // the items from being cleared. Joining both calls with && would skip the second.
    const bool folders = !missing(m_folderStore.get(), method) && m_folderStore->removeAllEntries();
    const bool items = !missing(m_itemsStore.get(), method) && m_itemsStore->removeAllEntries();
    return folders && items;
}

ItemsList<DVSyncItemInfo> FileSystemStore::getItemsPendingValidation()
{
    ItemsList<DVSyncItemInfo> result;
    if (missing(m_itemsStore.get(), "Nembrik::FileSystemStore::getItemsPendingValidation"))
        return result;
    ItemsStoreQueryFilter filter;
    // 0 is Scanning and 5 is Awaiting; both mean that the file still waits for its verdict.
    filter.setCondition("validation_status", "=", 0);
    filter.addCondition("validation_status", "=", 5, "OR");
    DVStoreEntryList entries;
    m_itemsStore->getAllEntries(entries, "", true, &filter);
    for (DVStoreEntry *entry : entries) {
        const auto *item = dynamic_cast<const DVSyncItemInfo *>(entry);
        // Of the matching rows, those without a guid or with status UploadPending are left out.
        // The result gets clones, in which a relative "remote_item_url" has been made absolute
        // where "url" allows it.
        if (item && item->isOnServer())
            result.push_back(std::unique_ptr<DVSyncItemInfo>(item->clone()));
    }
    return result;
}

std::unique_ptr<DVFolderItemInfo> FileSystemStore::getFolderByPath(const std::string &path)
{
    if (missing(m_folderStore.get(), "Nembrik::FileSystemStore::getFolderByPath"))
        return nullptr;
    // The path is compared as the store holds it; no conversion is done here.
    return as<DVFolderItemInfo>(m_folderStore->getEntry(LocalItemPath, path));
}

std::unique_ptr<DVFolderItemInfo> FileSystemStore::getFolderByGuid(const std::string &guid)
{
    if (missing(m_folderStore.get(), "Nembrik::FileSystemStore::getFolderByGuid"))
        return nullptr;
    return as<DVFolderItemInfo>(m_folderStore->getEntry("guid", guid));
}

std::unique_ptr<DVFolderItemInfo> FileSystemStore::getFolderByLinkId(const std::string &linkId)
{
    const char *method = "Nembrik::FileSystemStore::getFolderByLinkId";
    if (missing(m_folderStore.get(), method))
        return nullptr;
    // Only a whole number reaches the query, in canonical form, so the INTEGER column compares it
    // as a number.
    int64_t id = 0;
    const char *end = linkId.data() + linkId.size();
    const auto parsed = std::from_chars(linkId.data(), end, id);
    // The parse must use up the whole text: "12a" stops early, " 12" does not start with a digit
    // and a number beyond 64 bits is out of range, so all three are refused. "007" passes and is
    // looked up as "7". A minus sign is accepted.
    if (linkId.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
        LOG(ERROR) << method << ": invalid link id";
        return nullptr;
    }
    return as<DVFolderItemInfo>(m_folderStore->getEntry("link_id", std::to_string(id)));
}

std::unique_ptr<DVSyncItemInfo> FileSystemStore::getItemByPath(const std::string &path)
{
    if (missing(m_itemsStore.get(), "Nembrik::FileSystemStore::getItemByPath"))
        return nullptr;
    return as<DVSyncItemInfo>(m_itemsStore->getEntry(LocalItemPath, path));
}

std::unique_ptr<DVSyncItemInfo> FileSystemStore::getItemById(unsigned long id)
{
    if (missing(m_itemsStore.get(), "Nembrik::FileSystemStore::getItemById"))
        return nullptr;
    // Where unsigned long has 64 bits, the cast below would wrap: 4294967297 would become 1 and
    // return another file's record.
    if (id > std::numeric_limits<uint32_t>::max())
        return nullptr;
    return as<DVSyncItemInfo>(m_itemsStore->getEntry(static_cast<uint32_t>(id)));
}

std::unique_ptr<DVSyncItemInfo> FileSystemStore::getItemByGuid(const std::string &guid)
{
    if (missing(m_itemsStore.get(), "Nembrik::FileSystemStore::getItemByGuid"))
        return nullptr;
    return as<DVSyncItemInfo>(m_itemsStore->getEntry("guid", guid));
}

std::string FileSystemStore::getFolderGuidByPath(const std::string &path)
{
    const std::unique_ptr<DVFolderItemInfo> folder = getFolderByPath(path);
    // An empty result means either no folder at this path or a folder without a guid; callers
    // cannot tell them apart here.
    return folder ? folder->getGuid() : std::string();
}

bool FileSystemStore::updateFolderItem(DVFolderItemInfo *folder)
{
    return updateFolder(folder);
}

DVStoreEntryList FileSystemStore::getSharedFolders()
{
    DVStoreEntryList list;
    if (missing(m_folderStore.get(), "Nembrik::FileSystemStore::getSharedFolders"))
        return list;
    ItemsStoreQueryFilter filter;
    // The conditions are joined by OR: a folder is listed when its share_type is 1 or 2, or when
    // its link_id differs from -1.
    filter.setCondition("share_type", "=", 1);
    filter.addCondition("share_type", "=", 2, "OR");
    filter.addCondition("link_id", "!=", -1, "OR");
    // Only these seven columns are requested. Code that reads another field from the result,
    // directly or through the permissions list, needs its column added here.
    m_folderStore->getAllEntries({LocalItemPath, "guid", "share_type", "access", "link_allowed",
                                  "share_allowed", "link_id"},
                                 "", true, &filter, list);
    return list;
}

std::vector<std::string> FileSystemStore::getSharedFolderPaths()
{
    std::vector<std::string> paths;
    const DVStoreEntryList folders = getSharedFolders();
    paths.reserve(folders.size());
    for (const DVStoreEntry *folder : folders)
        paths.push_back(folder->getStringProperty(LocalItemPath));
    return paths;
}

std::vector<Sync::FolderPermissions> FileSystemStore::getSharedFoldersPermissions()
{
    std::vector<Sync::FolderPermissions> permissions;
    const DVStoreEntryList folders = getSharedFolders();
    for (const DVStoreEntry *entry : folders) {
        // An entry that is not a folder record is skipped, so the result can be shorter than the
        // list.
        if (const auto *folder = dynamic_cast<const DVFolderItemInfo *>(entry))
            permissions.push_back(Sync::makeFolderPermissions(*folder));
    }
    return permissions;
}

std::vector<std::string> FileSystemStore::getFolderPathsWithStatus(int32_t status)
{
    std::vector<std::string> paths;
    if (missing(m_folderStore.get(), "Nembrik::FileSystemStore::getFolderPathsWithStatus"))
        return paths;
    ItemsStoreQueryFilter filter;
    filter.setCondition("status", "=", status);
    DVStoreEntryList folders;
    // The path is the only column requested, since nothing else of the record is used.
    m_folderStore->getAllEntries({LocalItemPath}, "", true, &filter, folders);
    paths.reserve(folders.size());
    for (const DVStoreEntry *folder : folders)
        paths.push_back(folder->getStringProperty(LocalItemPath));
    return paths;
}

std::vector<std::string> FileSystemStore::getDisabledFolders()
{
    // The enum value is cast because the status column is compared as a plain integer.
    return getFolderPathsWithStatus(static_cast<int32_t>(EItemInfoStatus::Disabled));
}

std::vector<std::string> FileSystemStore::getReenabledFolders()
{
    return getFolderPathsWithStatus(static_cast<int32_t>(EItemInfoStatus::Reenabled));
}

DVStoreEntryList FileSystemStore::getAllFolders()
{
    return allEntries(m_folderStore.get(), "Nembrik::FileSystemStore::getAllFolders", Order::Creation);
}

DVStoreEntryList FileSystemStore::getAllItems()
{
    return allEntries(m_itemsStore.get(), "Nembrik::FileSystemStore::getAllItems", Order::Creation);
}

DVStoreEntryList FileSystemStore::getAllItemsWithoutAddress()
{
    // The columns are asked from the store on each call and passed on as the set to read, which
    // leaves out both address fields.
    return allEntries(m_itemsStore.get(), "Nembrik::FileSystemStore::getAllItemsWithoutAddress",
                      Order::Creation, columnsWithoutAddress(m_itemsStore.get()));
}

DVStoreEntryList FileSystemStore::getAllFoldersByPath()
{
    return allEntries(m_folderStore.get(), "Nembrik::FileSystemStore::getAllFoldersByPath", Order::Path);
}

DVStoreEntryList FileSystemStore::getAllItemsWithoutAddressByPath()
{
    // Same columns as the variant by creation date, but in path order, where entries with a common
    // path prefix stand next to each other.
    return allEntries(m_itemsStore.get(), "Nembrik::FileSystemStore::getAllItemsWithoutAddressByPath",
                      Order::Path, columnsWithoutAddress(m_itemsStore.get()));
}

bool FileSystemStore::removeItem(const DVStoreEntry *entry)
{
    return !missing(m_itemsStore.get(), "Nembrik::FileSystemStore::removeItem")
           && m_itemsStore->removeEntry(entry);
}

bool FileSystemStore::removeFolder(const DVStoreEntry *entry)
{
    return !missing(m_folderStore.get(), "Nembrik::FileSystemStore::removeFolder")
           && m_folderStore->removeEntry(entry);
}

bool FileSystemStore::removeItems(const std::vector<unsigned int> &ids)
{
    // Nothing to remove counts as success, even when the store is absent, and nothing is logged.
    // The other list methods treat an empty list alike.
    if (ids.empty())
        return true;
    return !missing(m_itemsStore.get(), "Nembrik::FileSystemStore::removeItems")
           && m_itemsStore->removeEntries(ids);
}

bool FileSystemStore::removeFolders(const std::vector<unsigned int> &ids)
{
    if (ids.empty())
        return true;
    return !missing(m_folderStore.get(), "Nembrik::FileSystemStore::removeFolders")
           && m_folderStore->removeEntries(ids);
}

bool FileSystemStore::addFolder(DVStoreEntry *entry)
{
    // False covers both an absent store and a failed write; only the first is logged here.
    return !missing(m_folderStore.get(), "Nembrik::FileSystemStore::addFolder")
           && m_folderStore->addEntry(entry);
}

bool FileSystemStore::addItem(DVStoreEntry *entry)
{
    return !missing(m_itemsStore.get(), "Nembrik::FileSystemStore::addItem")
           && m_itemsStore->addEntry(entry);
}

bool FileSystemStore::addFolders(const std::vector<DVStoreEntry *> &entries)
{
    if (entries.empty())
        return true;
    return !missing(m_folderStore.get(), "Nembrik::FileSystemStore::addFolders")
           && m_folderStore->addEntries(entries);
}

bool FileSystemStore::addItems(const std::vector<DVStoreEntry *> &entries)
{
    if (entries.empty())
        return true;
    return !missing(m_itemsStore.get(), "Nembrik::FileSystemStore::addItems")
           && m_itemsStore->addEntries(entries);
}

bool FileSystemStore::updateItem(const DVStoreEntry *entry)
{
    return !missing(m_itemsStore.get(), "Nembrik::FileSystemStore::updateItem")
           && m_itemsStore->updateEntry(entry);
}

bool FileSystemStore::updateFolder(const DVStoreEntry *entry)
{
    return !missing(m_folderStore.get(), "Nembrik::FileSystemStore::updateFolder")
           && m_folderStore->updateEntry(entry);
}

bool FileSystemStore::updateItems(const std::vector<DVStoreEntry *> &entries)
{
    if (entries.empty())
        return true;
    return !missing(m_itemsStore.get(), "Nembrik::FileSystemStore::updateItems")
           && m_itemsStore->updateEntries(entries);
}

bool FileSystemStore::updateFolders(const std::vector<DVStoreEntry *> &entries)
{
    if (entries.empty())
        return true;
    return !missing(m_folderStore.get(), "Nembrik::FileSystemStore::updateFolders")
           && m_folderStore->updateEntries(entries);
}

std::vector<std::string> FileSystemStore::getChildFolderGuids(const std::string &parentGuid)
{
    std::vector<std::string> guids;
    // Without this test an empty guid would be searched for as a value and could match folders
    // whose parent_guid is empty. It comes before the store check, so an empty argument logs
    // nothing.
    if (parentGuid.empty()
        || missing(m_folderStore.get(), "Nembrik::FileSystemStore::getChildFolderGuids"))
        return guids;
    ItemsStoreQueryFilter filter;
    filter.addTextCondition("parent_guid", "=", parentGuid);
    DVStoreEntryList folders;
    m_folderStore->getAllEntries({"guid"}, "", true, &filter, folders);
    for (const DVStoreEntry *folder : folders) {
        std::string guid = folder->getStringProperty("guid");
        // Folders that have no guid yet are left out, so the count can be lower than the number of
        // child folders.
        if (!guid.empty())
            guids.push_back(std::move(guid));
    }
    return guids;
}

bool FileSystemStore::hasFailedWrite() const
{
    // An absent store does not count as a failed write; isInitFailed() reports that state.
    return (m_folderStore && m_folderStore->hasFailedWrite())
           || (m_itemsStore && m_itemsStore->hasFailedWrite());
}

void FileSystemStore::beginBatch()
{
    // An absent store is skipped, so a batch can run on one store alone.
    if (m_itemsStore)
        m_itemsStore->beginBatch();
    if (m_folderStore)
        m_folderStore->beginBatch();
}

bool FileSystemStore::commitBatch()
{
    // Both commits run before the results are combined, so a failure in the items store does not
    // hold back the folders. False can therefore mean that one of the two stores did commit. An
    // absent store counts as success.
    const bool items = !m_itemsStore || m_itemsStore->commitBatch();
    const bool folders = !m_folderStore || m_folderStore->commitBatch();
    return items && folders;
}

bool FileSystemStore::endBatch()
{
    // Evaluated separately for the same reason: both batches have to be ended, even when the first
    // call fails.
    const bool items = !m_itemsStore || m_itemsStore->endBatch();
    const bool folders = !m_folderStore || m_folderStore->endBatch();
    return items && folders;
}

void FileSystemStore::discardBatch()
{
    // No result is returned, so callers learn nothing here about whether a batch was open.
    if (m_itemsStore)
        m_itemsStore->discardBatch();
    if (m_folderStore)
        m_folderStore->discardBatch();
}

bool FileSystemStore::isInitFailed() const
{
    // An absent store counts as failed. Each pointer is tested before its store is asked, and both
    // stores must be present and initialized for false.
    return !m_folderStore || m_folderStore->isInitFailed() || !m_itemsStore
           || m_itemsStore->isInitFailed();
}

} // namespace Nembrik
