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

bool DeleteLocalFolderAction::removeKnownTree(const std::string &folder,
    std::vector<unsigned int> &fileIds, std::vector<unsigned int> &folderIds) const
{
    namespace fs = std::filesystem;
    const std::string metadata = Nembrik::SyncConstants::getMetadataFileName();
    bool kept = false;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string path = it->path().string();
        const std::string name = it->path().filename().string();
        std::error_code statError;
        const fs::file_status status = it->symlink_status(statError);
        if (fs::is_directory(status)) {
            std::unique_ptr<Nembrik::DVFolderItemInfo> cached = m_cache.getFolderByPath(path);
            if (!cached) {
                kept = true;
                continue;
            }
            addId(folderIds, cached->getId());
            kept = !removeKnownTree(path, fileIds, folderIds) || kept;
            continue;
        }
        if (name == metadata && fs::is_regular_file(status))
            continue;
        std::unique_ptr<Nembrik::DVSyncItemInfo> cached = m_cache.getItemByPath(path);
        if (cached)
            addId(fileIds, cached->getId());
        if (!cached || !LocalItemGuard::matchesCacheEntry(path, *cached)) {
            LOG(INFO) << "Keeping " << LogUtils::obfuscatePath(path)
                      << ": not synced or changed since the last sync";
            kept = true;
            continue;
        }
        if (Nembrik::FileSystem::removeFile(path) != 0) {
            LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate"
                       << ": error removing local item " << LogUtils::obfuscatePath(path)
                       << " : " << std::strerror(errno);
            kept = true;
        }
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate: cannot list "
                   << LogUtils::obfuscatePath(folder) << " : " << error.message();
        return false;
    }
    if (kept)
        return false;
    Nembrik::FileSystem::removeFile(folder + "/" + metadata);
    if (::rmdir(folder.c_str()) == 0 || errno == ENOENT)
        return true;
    LOG(ERROR) << "Sync::DeleteLocalFolderAction::propagate"
               << ": error removing local item " << LogUtils::obfuscatePath(folder) << " : "
               << std::strerror(errno);
    return false;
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
    const bool removed = removeKnownTree(path, fileIds, folderIds);
    // Every row met goes: what stays on disk is no longer on the server and is uploaded as new,
    // together with the folders that hold it.
    m_cache.removeItems(fileIds);
    m_cache.removeFolders(folderIds);
    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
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
