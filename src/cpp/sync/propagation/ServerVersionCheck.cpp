#include "sync/propagation/ServerVersionCheck.h"

#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "utils/Logging.h"

#include <vector>

namespace Sync {

namespace {
constexpr std::size_t kIdsPerRequest = 100;
} // namespace

Nembrik::DVRequestStatus ServerVersionCheck::findNewerVersion(
    Nembrik::DVMediaRequestManager &requestManager, const std::map<std::string, std::string> &seen,
    std::string &movedOn)
{
    movedOn.clear();
    auto next = seen.begin();
    while (next != seen.end()) {
        std::vector<std::string> ids;
        for (; next != seen.end() && ids.size() < kIdsPerRequest; ++next)
            if (!next->second.empty())
                ids.push_back(next->first);
        if (ids.empty())
            continue;
        Nembrik::DVEntryList items;
        const Nembrik::DVRequestStatus status = requestManager.getFileItemsFromId(items, ids);
        if (status != Nembrik::DVRequestStatus::Success) {
            LOG(WARNING) << "Sync::ServerVersionCheck::findNewerVersion: cannot read the server versions ("
                         << status << ")";
            return status;
        }
        for (const auto *entry : items) {
            const auto *server = dynamic_cast<const Nembrik::DVSyncItemInfo *>(entry);
            if (server == nullptr)
                continue;
            const auto known = seen.find(server->getGuid());
            if (known != seen.end() && server->getRemoteItemEtag() != known->second) {
                movedOn = known->first;
                return Nembrik::DVRequestStatus::Success;
            }
        }
    }
    return Nembrik::DVRequestStatus::Success;
}

std::map<std::string, std::string> ServerVersionCheck::cachedFilesBelow(Nembrik::FileSystemStore &cache,
    const std::string &folderPath)
{
    std::map<std::string, std::string> files;
    if (folderPath.empty())
        return files;
    const std::string prefix = folderPath.back() == '/' ? folderPath : folderPath + "/";
    const Nembrik::DVStoreEntryList all = cache.getAllItems();
    for (const auto *entry : all) {
        const auto *file = dynamic_cast<const Nembrik::DVSyncItemInfo *>(entry);
        if (file != nullptr && !file->getGuid().empty() && file->getLocalItemPath().rfind(prefix, 0) == 0)
            files[file->getGuid()] = file->getRemoteItemEtag();
    }
    return files;
}

} // namespace Sync
