/*
 * Deletes a local folder tree that the server deleted, sparing whatever the cache does not know or
 * no longer matches. propagate finds the path under which the cache holds the folder, and
 * removeKnownTree walks the disk, deletes matching files and emptied folders, and gathers the ids
 * of the rows it meets. The walk itself only reads the cache; the rows are removed afterwards in
 * two batches, followed by the folder's own row and its incoming item. The history event is sent
 * only when the whole folder is gone.
 */
#include "sync/propagation/DeleteLocalFolderAction.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/items/SyncConstants.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

namespace {
constexpr int kHistoryLocalDelete = 5;
constexpr int kHistoryDone = 1;

// Skips ids that name no row: cast to unsigned, -1 would become 4294967295 and be passed on as an
// id.
void addId(std::vector<unsigned int> &ids, int32_t id)
{
    if (id > 0)
        ids.push_back(static_cast<unsigned int>(id));
}
} // namespace

DeleteLocalFolderAction::DeleteLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

DeleteLocalFolderAction::~DeleteLocalFolderAction() = default;

bool DeleteLocalFolderAction::removeKnownTree(const std::string &folder, const std::string &cachedFolder,
    std::vector<unsigned int> &fileIds, std::vector<unsigned int> &folderIds) const
{
    // Swaps the folder prefix to get the cache's path. With folder /r/new and cachedFolder /r/old,
    // /r/new/a.txt becomes /r/old/a.txt. The path given must start with folder, which holds for
    // all entries listed below it.
    const auto inCache = [&](const std::string &path) { return cachedFolder + path.substr(folder.size()); };
    namespace fs = std::filesystem;
    const std::string metadata = Nembrik::SyncConstants::getMetadataFileName();
    struct Entry
    {
        std::string path;
        std::string name;
        // Taken without following links, so a link to a directory does not count as a directory:
        // it is checked like a file, and the walk never leaves the tree through it.
        fs::file_status status;
    };
    // A stack of levels instead of recursion, each listed at once, so that neither the stack
    // nor open folders grow with the depth of the tree.
    struct Level
    {
        std::string folder;
        std::vector<Entry> entries;
        std::size_t next = 0;
        bool kept = false;   // something below stays, so the folder stays too
        bool listed = true;
    };
    const auto list = [](const std::string &path) {
        Level level{path};
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            std::error_code statError;
            level.entries.push_back(
                {it->path().string(), it->path().filename().string(), it->symlink_status(statError)});
        }
        // A folder that vanished meanwhile counts as listed and empty, and finish then accepts
        // ENOENT as removed. Other errors mark the level unlisted, so none of its entries are
        // touched and it stays, as do its parents.
        if (error && error != std::errc::no_such_file_or_directory) {
            LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate: cannot list "
                       << LogUtils::obfuscatePath(path) << " : " << error.message();
            level.listed = false;
        }
        return level;
    };
    // Removes a folder whose entries were all handled; false when it stays.
    const auto finish = [&metadata](const Level &level) {
        if (!level.listed || level.kept)
            return false;
        // The walk passes over the metadata file without marking the folder as kept, so it has to
        // go here or rmdir would fail on a folder that is not empty.
        Nembrik::FileSystem::removeFile(level.folder + "/" + metadata);
        // rmdir refuses a folder with content, so an item that arrived after the listing keeps the
        // folder on disk.
        if (::rmdir(level.folder.c_str()) == 0 || errno == ENOENT)
            return true;
        LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate"
                   << ": error removing local item " << LogUtils::obfuscatePath(level.folder)
                   << " : " << std::strerror(errno);
        return false;
    };

    std::vector<Level> levels;
    levels.push_back(list(folder));
    for (;;) {
        // This reference dangles once levels grows or shrinks, so each branch that pushes or pops
        // must leave the round without using top again.
        Level &top = levels.back();
        if (!top.listed || top.next == top.entries.size()) {
            const bool removed = finish(top);
            levels.pop_back();
            if (levels.empty())
                return removed;
            // Carries a kept folder up to its parent without clearing an earlier mark. If
            // /a/b/c.txt was edited, b stays, so a stays and the result is false, though unchanged
            // files beside them are deleted.
            levels.back().kept = !removed || levels.back().kept;
            continue;
        }
        const Entry entry = top.entries[top.next++];
        if (fs::is_directory(entry.status)) {
            std::unique_ptr<Nembrik::DVFolderItemInfo> cached = m_cache.getFolderByPath(inCache(entry.path));
            // A folder the cache does not know is left whole: the walk does not enter it, and its
            // parents stay with it.
            if (!cached) {
                top.kept = true;
                continue;
            }
            addId(folderIds, cached->getId());
            levels.push_back(list(entry.path));
            continue;
        }
        if (entry.name == metadata && fs::is_regular_file(entry.status))
            continue;
        std::unique_ptr<Nembrik::DVSyncItemInfo> cached = m_cache.getItemByPath(inCache(entry.path));
        // Noted before the comparison, so the row of a changed file that stays on disk is
        // collected too.
        if (cached)
            addId(fileIds, cached->getId());
        if (!cached || !LocalItemGuard::matchesCacheEntry(entry.path, *cached)) {
            LOG(INFO) << "Keeping " << LogUtils::obfuscatePath(entry.path)
                      << ": not synced or changed since the last sync";
            top.kept = true;
            continue;
        }
        if (Nembrik::FileSystem::removeFile(entry.path) != 0) {
            LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate"
                       << ": error removing local item " << LogUtils::obfuscatePath(entry.path)
                       << " : " << std::strerror(errno);
            top.kept = true;
        }
    }
}

DVRequestStatus DeleteLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    const std::string logPath = LogUtils::obfuscatePath(path);
    LOG(INFO) << "Deleting local folder: " << logPath << "; GUID = " << change.getGuid();
    if (!change.isFolder()) {
        LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate"
                   << ": error removing local item " << logPath << " : not a folder";
        return DVRequestStatus::Success;
    }

    std::vector<unsigned int> fileIds;
    std::vector<unsigned int> folderIds;
    // Where the cache holds the folder now: at its old path while a move of it here was never
    // sent up, at the new one after an earlier action of the pass moved its rows.
    std::string cachedFolder = path;
    if (!change.getGuid().empty()) {
        if (const std::unique_ptr<Nembrik::DVFolderItemInfo> row = m_cache.getFolderByGuid(change.getGuid()))
            cachedFolder = row->getLocalItemPath();
    }
    const bool removed = removeKnownTree(path, cachedFolder, fileIds, folderIds);
    // Every row met goes: what stays on disk is no longer on the server and is uploaded as new,
    // together with the folders that hold it.
    m_cache.removeItems(fileIds);
    m_cache.removeFolders(folderIds);
    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
    // The walk gathers only ids from below the folder, so the folder's own row has to be removed
    // separately.
    if (cached != nullptr)
        m_cache.removeFolder(cached);
    if (const RemoteSyncItem *remote = change.getRemoteItem())
        m_incomingStore.removeItem(*remote);
    if (!removed) {
        LOG(WARNING) << "Local folder " << logPath
                     << " kept: it holds items that are not synced or changed since the last "
                        "sync; they will be uploaded";
        return DVRequestStatus::Success;
    }
    LocalItemGuard::sendHistory(m_eventSender, change.getGuid(),
                                cached != nullptr ? cached->getLocalItemPath() : path,
                                kHistoryLocalDelete, kHistoryDone, true);
    return DVRequestStatus::Success;
}

} // namespace Sync
