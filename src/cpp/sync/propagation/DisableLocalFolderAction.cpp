#include "sync/propagation/DisableLocalFolderAction.h"

#include "dovaris/DVSyncableItem.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/scan/LocalScanner.h"
#include "sync/items/SyncConstants.h"
#include "sync/filters/ExcludedFilter.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

namespace {
constexpr int kHistoryLocalDelete = 5;
constexpr int kHistoryDone = 1;

std::vector<std::unique_ptr<Filter>> ignoredFileFilters()
{
    std::vector<std::unique_ptr<Filter>> filters;
    filters.push_back(std::make_unique<ExcludedFilter>(
        ItemType::File, Nembrik::SyncConstants::getExtraIgnoredFilePatterns()));
    filters.push_back(std::make_unique<ExcludedFilter>(
        ItemType::File,
        std::vector<std::string>{std::regex_replace(
            Nembrik::SyncConstants::getMetadataFileName(), std::regex(R"([.^$|()\[\]{}*+?\\])"),
            R"(\$&)")}));
    return filters;
}

/*
 * Deletes the ignored files directly in the folder, by name, then the folder itself with
 * rmdir, which fails when anything else is there (also something created after the scan).
 * 0 when the folder is gone (or was already), else the errno.
 */
int removeIgnoredFilesAndFolder(const std::string &path,
                                const std::vector<std::unique_ptr<Filter>> &ignored)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        const std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(it->path().string());
        if (!item || item->isFolder())
            continue;
        for (const std::unique_ptr<Filter> &filter : ignored) {
            if (filter->filterItem(*item)) {
                Nembrik::FileSystem::removeFile(item->getPath());
                break;
            }
        }
    }
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}
} // namespace

DisableLocalFolderAction::DisableLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender)
    : m_cache(cache), m_eventSender(eventSender)
{ }

DisableLocalFolderAction::~DisableLocalFolderAction() = default;

DVRequestStatus DisableLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    const std::string logPath = LogUtils::obfuscatePath(path);
    LOG(INFO) << "Disabling local folder: " << logPath << "; GUID = " << change.getGuid();

    LocalScanner scanner;
    scanner.setFilters(ignoredFileFilters());
    if (scanner.scanFolder(path).size() > 1) {
        LOG(WARNING) << "Not empty disabled folder " << logPath << ", skip delete";
        return DVRequestStatus::Success;
    }

    const int error = removeIgnoredFilesAndFolder(path, ignoredFileFilters());
    if (error != 0) {
        LOG(ERROR) << "Error removing disabled folder " << logPath << " : "
                   << std::strerror(error);
        return DVRequestStatus::Success;
    }

    // Only these fields are written; the rest of the row stays. A folder record would also carry
    // the defaults of a new folder (type, access, sharing) over the row's own values.
    Nembrik::DVSyncableItem entry;
    entry.setId(change.getCacheItemId());
    entry.setStatus(Nembrik::EItemInfoStatus::Disabled);
    entry.setLuid("");
    if (!m_cache.updateFolder(&entry))
        LOG(ERROR) << "Error updating cache for disabled folder: " << logPath;
    LocalItemGuard::sendHistory(m_eventSender, change.getGuid(), path, kHistoryLocalDelete,
                                kHistoryDone);
    return DVRequestStatus::Success;
}

} // namespace Sync
