/*
 * Keeps a cache of synced folders and files up to date through one borrowed store pointer, the
 * only state held between calls. Single entries go to the table their type selects, while status
 * and path changes cover whole subtrees. A subtree change first asks setStores for a pair of
 * stores that can update by set. Without that pair, getCacheItems supplies the items, a loop picks
 * those concerned, and partial entries go to the store in one batch of files and one of folders.
 */
#include "sync/store/FsStoreHelper.h"

#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncableItem.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/utils/SyncUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <future>
#include <memory>
#include <utility>

using Nembrik::DVStoreEntry;
using Nembrik::DVStoreLocalPathDecorator;
using Nembrik::LogUtils;
using Nembrik::PathUtils;

namespace Sync {

namespace {

constexpr int32_t ReenabledStatus = static_cast<int32_t>(Nembrik::EItemInfoStatus::Reenabled);

// With false as second argument getLogger does not register a missing logger but returns null,
// which counts here as debug being off.
bool debugEnabled()
{
    el::Logger *logger = el::Loggers::getLogger("default", false);
    return logger && logger->typedConfigurations()->enabled(el::Level::Debug);
}

// Both stores as SQLite stores behind decorators, or null when the set-based path is not open.
struct SetStores
{
    DVStoreLocalPathDecorator *folders = nullptr;
    DVStoreLocalPathDecorator *items = nullptr;
    explicit operator bool() const { return folders && items; }
};

// All or nothing: the fields are filled only when both stores are decorators and both support set
// updates, so a change never takes the set-based way for one table and the entry-wise way for the
// other. A null store, or one of another type, leaves both fields null and the result tests false.
SetStores setStores(Nembrik::FileSystemStoreInterface *store)
{
    SetStores stores;
    if (!store)
        return stores;
    auto *folders = dynamic_cast<DVStoreLocalPathDecorator *>(store->getFolderStore());
    auto *items = dynamic_cast<DVStoreLocalPathDecorator *>(store->getItemsStore());
    if (folders && items && folders->supportsSetUpdates() && items->supportsSetUpdates()) {
        stores.folders = folders;
        stores.items = items;
    }
    return stores;
}

// Only the id is set, to address the row. The caller adds just the columns it means to change, so
// a field filled in here would be written by every bulk update.
std::unique_ptr<Nembrik::DVSyncableItem> partialEntry(const CacheSyncItem &item)
{
    auto entry = std::make_unique<Nembrik::DVSyncableItem>();
    entry->setId(item.getId());
    return entry;
}

// The pointers are borrowed: list must stay alive and unchanged until the store call that receives
// them has returned.
std::vector<DVStoreEntry *> pointers(const std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> &list)
{
    std::vector<DVStoreEntry *> out;
    out.reserve(list.size());
    for (const auto &entry : list)
        out.push_back(entry.get());
    return out;
}

} // namespace

FsStoreHelper::FsStoreHelper(Nembrik::FileSystemStoreInterface *store) : m_store(store) {}

bool FsStoreHelper::addItem(ItemType type, DVStoreEntry *entry)
{
    if (!m_store)
        return false;
    return type == ItemType::Dir ? m_store->addFolder(entry) : m_store->addItem(entry);
}

bool FsStoreHelper::removeItem(ItemType type, const DVStoreEntry *entry)
{
    if (!m_store)
        return false;
    return type == ItemType::Dir ? m_store->removeFolder(entry) : m_store->removeItem(entry);
}

bool FsStoreHelper::updateItem(ItemType type, const DVStoreEntry *entry)
{
    if (!m_store)
        return false;
    return type == ItemType::Dir ? m_store->updateFolder(entry) : m_store->updateItem(entry);
}

SyncItemList<CacheSyncItem> FsStoreHelper::getCacheItems()
{
    SyncItemList<CacheSyncItem> result;
    // The caller gets an empty list, the same as for an empty cache; only the log tells the two
    // apart.
    if (!m_store) {
        LOG(ERROR) << "Sync::FsStoreHelper::getCacheItems: no store";
        return result;
    }
    // Read in path order, so that the list need not sort them; the folders' store beside the
    // files' one, on a thread of its own.
    Nembrik::FileSystemStoreInterface *store = m_store;
    // With both launch flags the library may also defer the read, which then runs inside
    // folders.get() on the calling thread. When it does start a thread, the two reads overlap, so
    // the store has to allow both calls at once.
    std::future<Nembrik::DVStoreEntryList> folders = std::async(
        std::launch::async | std::launch::deferred, [store] { return store->getAllFoldersByPath(); });
    SyncItemList<CacheSyncItem> files =
        SyncUtils::convertItemList<SyncItemList<CacheSyncItem>, Nembrik::DVSyncItemInfo, CacheSyncItem>(
            m_store->getAllItemsWithoutAddressByPath(), ItemType::File);
    // get() waits for the folders, rethrows what their read threw, and can be called only once.
    // Folders are merged before files because a file has to win over a folder with the same path.
    result.merge(SyncUtils::convertItemList<SyncItemList<CacheSyncItem>, Nembrik::DVSyncableItem,
                                            CacheSyncItem>(folders.get(), ItemType::Dir));
    result.merge(files);
    return result;
}

bool FsStoreHelper::markReenabledItems(const std::vector<std::string> &folderPaths)
{
    const char *method = "Sync::FsStoreHelper::markReenabledItems";
    if (folderPaths.empty())
        return true;
    if (!m_store) {
        LOG(ERROR) << method << ": no store";
        return false;
    }
    std::vector<std::string> folders;
    for (const std::string &path : folderPaths) {
        if (PathUtils::removeTrailingSlashes(path).empty())
            LOG(ERROR) << method << ": empty folder path skipped";
        else
            folders.push_back(path);
    }
    // Skipped paths do not count as a failure: a list of nothing but empty paths ends here with
    // true and no write.
    if (folders.empty())
        return true;

    if (const SetStores stores = setStores(m_store)) {
        int64_t files = 0;
        int64_t dirs = 0;
        // Both updates run before their results are combined, so a failure on the files does not
        // keep the folders from being updated.
        const bool itemsOk = stores.items->setStatusAtOrBelow(folders, ReenabledStatus, files);
        const bool foldersOk = stores.folders->setStatusAtOrBelow(folders, ReenabledStatus, dirs);
        LOG(DEBUG) << method << ": " << dirs << " folders and " << files << " files re-enabled";
        return itemsOk && foldersOk;
    }

    const SyncItemList<CacheSyncItem> items = getCacheItems();
    std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> folderUpdates;
    std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> fileUpdates;
    for (const auto &entry : items) {
        const CacheSyncItem &item = *entry.second;
        const std::string path = item.getPath();
        // Either test is enough; together they cover the folders themselves and what lies below
        // them.
        if (!PathUtils::isUnderAnyFolder(path, folders) && !PathUtils::containsPath(path, folders))
            continue;
        if (item.getEntry()->getStatus() == ReenabledStatus)
            continue;
        auto update = partialEntry(item);
        update->setStatus(ReenabledStatus);
        (item.isFolder() ? folderUpdates : fileUpdates).push_back(std::move(update));
    }
    const bool filesOk = m_store->updateItems(pointers(fileUpdates));
    const bool foldersOk = m_store->updateFolders(pointers(folderUpdates));
    return filesOk && foldersOk;
}

bool FsStoreHelper::updateChildrenWithParentPath(const std::string &oldPath,
                                                 const std::string &newPath)
{
    return updateChildren(oldPath, newPath, nullptr);
}

bool FsStoreHelper::updateChildrenWithParentPathAndStatus(const std::string &oldPath,
                                                          const std::string &newPath,
                                                          Nembrik::EItemInfoStatus status)
{
    // updateChildren takes a pointer so that null can mean "leave the status alone". It uses the
    // pointer only during the call, so the address of a local is enough.
    const int32_t value = static_cast<int32_t>(status);
    return updateChildren(oldPath, newPath, &value);
}

bool FsStoreHelper::updateChildren(const std::string &oldPath, const std::string &newPath,
                                   const int32_t *status)
{
    const char *method = status ? "Sync::FsStoreHelper::updateChildrenWithParentPathAndStatus"
                                : "Sync::FsStoreHelper::updateChildrenWithParentPath";
    // Replacing by position: "<old>/x" becomes "<new>/x" whatever trailing "/" either carries.
    const std::string from = PathUtils::removeTrailingSlashes(oldPath);
    const std::string to = PathUtils::removeTrailingSlashes(newPath);
    // A path made up of nothing but slashes is refused like an empty one, since the test comes
    // after trimming.
    if (!m_store || from.empty() || to.empty()) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    // Equal paths would only write back what is stored. With a status there is still something to
    // write, so the call goes on.
    if (from == to && !status)
        return true;

    if (const SetStores stores = setStores(m_store)) {
        // Paths are collected only if they will be logged; otherwise the stores get null and moved
        // stays empty.
        const bool logEach = status && debugEnabled();
        std::vector<std::string> moved;
        int64_t files = 0;
        int64_t dirs = 0;
        const bool filesOk =
            stores.items->updateChildPaths(from, to, status, files, logEach ? &moved : nullptr);
        const bool foldersOk =
            stores.folders->updateChildPaths(from, to, status, dirs, logEach ? &moved : nullptr);
        for (const std::string &path : moved) {
            // moved holds the new paths, so the old one is rebuilt for the log: with from "/a/b"
            // and to "/a/cd", "/a/cd/x" loses its first 5 characters and becomes "/a/b/x".
            LOG(DEBUG) << "updating child " << LogUtils::obfuscatePath(from + path.substr(to.size()))
                       << " old path: " << LogUtils::obfuscatePath(from);
        }
        LOG(DEBUG) << method << ": " << dirs << " folders and " << files << " files moved";
        return filesOk && foldersOk;
    }

    const SyncItemList<CacheSyncItem> items = getCacheItems();
    std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> folderUpdates;
    std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> fileUpdates;
    for (const auto &entry : items) {
        const CacheSyncItem &item = *entry.second;
        const std::string path = item.getPath();
        if (status) {
            LOG(DEBUG) << "updating child " << LogUtils::obfuscatePath(path)
                       << " old path: " << LogUtils::obfuscatePath(from);
        }
        // This test also guards the substr below, which relies on path starting with from and
        // being longer than it.
        if (!PathUtils::isSubPath(from, path))
            continue;
        auto update = partialEntry(item);
        // The rest keeps its leading slash, which is why from and to must have none at the end:
        // moving "/a/b" to "/c" turns "/a/b/x.txt" into "/c" plus "/x.txt".
        update->setLocalItemPath(to + path.substr(from.size()));
        if (status)
            update->setStatus(*status);
        (item.isFolder() ? folderUpdates : fileUpdates).push_back(std::move(update));
    }
    const bool filesOk = m_store->updateItems(pointers(fileUpdates));
    const bool foldersOk = m_store->updateFolders(pointers(folderUpdates));
    return filesOk && foldersOk;
}

} // namespace Sync
