/*
 * Deletes one local file and then marks its cache row disabled, with a history event at the end.
 * The order matters: the row is written only after the file is gone, so a refused or failed delete
 * leaves file and row as they were. The caller cannot tell these outcomes apart by the status;
 * only the log shows them.
 */
#include "sync/propagation/DisableLocalFileAction.h"

#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cerrno>
#include <cstring>

namespace Sync {

namespace {
constexpr int kHistoryLocalDelete = 5;
constexpr int kHistoryDone = 1;
} // namespace

DisableLocalFileAction::DisableLocalFileAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender)
    : m_cache(cache), m_eventSender(eventSender)
{ }

DisableLocalFileAction::~DisableLocalFileAction() = default;

Nembrik::DVRequestStatus DisableLocalFileAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    const std::string logPath = Nembrik::LogUtils::obfuscatePath(path);
    LOG(INFO) << "Disabling local file: " << logPath << "; GUID = " << change.getGuid();

    // Only a file that is what the cache recorded goes; an edit made since is uploaded first.
    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
    // A file with no cache entry cannot be compared, so it is kept too. A missing path skips this
    // check and goes on to the row update.
    if (Nembrik::FileSystem::pathExists(path)
        && (cached == nullptr || !LocalItemGuard::matchesCacheEntry(path, *cached))) {
        LOG(WARNING) << "Disabled item " << logPath
                     << " changed since the last sync, not deleted";
        return Nembrik::DVRequestStatus::Success;
    }

    // Cleared first, since a leftover ENOENT from an earlier call would make a failed delete look
    // like a file already gone.
    errno = 0;
    if (Nembrik::FileSystem::removeFile(path) != 0 && errno != ENOENT) {
        // Saved before logging, which may itself change errno.
        const int error = errno;
        LOG(ERROR) << "Error removing disabled item " << logPath << " : " << std::strerror(error);
        return Nembrik::DVRequestStatus::Success;
    }

    // Only these fields are written; the rest of the row stays.
    Nembrik::DVSyncItemInfo entry;
    entry.setId(change.getCacheItemId());
    entry.setStatus(Nembrik::EItemInfoStatus::Disabled);
    entry.setLuid("");
    if (!m_cache.updateItem(&entry))
        LOG(ERROR) << "Error updating cache for disabled item: " << logPath;

    Nembrik::HistoryEvent event(change.getGuid(), path, kHistoryLocalDelete);
    event.setResult(kHistoryDone);
    m_eventSender.sendHistoryEvent(event);
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
