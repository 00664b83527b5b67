/*
 * Removes one local file after the server deleted it, provided it still matches its cache entry.
 * The comparison comes first, then the removal from disk, then the cache row, and the incoming
 * item and the two events follow only when the file is gone. Each way out returns Success, so a
 * caller cannot tell from the status whether the file was deleted or kept.
 */
#include "sync/propagation/DeleteLocalFileAction.h"

#include "dovaris/DVSyncableItem.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

namespace {
constexpr int kDeletedLocallyNotification = 53;
constexpr int kHistoryLocalDelete = 5;
constexpr int kHistoryDone = 1;
} // namespace

DeleteLocalFileAction::DeleteLocalFileAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

DeleteLocalFileAction::~DeleteLocalFileAction() = default;

DVRequestStatus DeleteLocalFileAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    const std::string logPath = LogUtils::obfuscatePath(path);
    LOG(INFO) << "Deleting local file: " << logPath << "; GUID = " << change.getGuid();

    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
    const bool onDisk = Nembrik::FileSystem::pathExists(path);
    // This must run before anything is removed, since a deleted local edit could not be brought
    // back. A file already missing skips the comparison and goes on to the bookkeeping.
    if (onDisk && (cached == nullptr || !LocalItemGuard::matchesCacheEntry(path, *cached))) {
        // Edited since the last sync (or never synced): the next pass uploads it.
        LOG(WARNING) << "Local file " << logPath
                     << " changed since the last sync, not deleted; left for the next pass";
        return DVRequestStatus::Success;
    }

    // Cleared so that an old error is not logged for this file.
    errno = 0;
    // A file that was already missing counts as removed, so its row, incoming item and events are
    // handled like those of a real delete.
    const bool removed = !onDisk || Nembrik::FileSystem::removeFile(path) == 0;
    // Saved at once, because the cache call below may overwrite errno before it is logged.
    const int error = errno;
    if (cached != nullptr)
        m_cache.removeItem(cached);
    if (!removed) {
        LOG(ERROR) << "Sync::DeleteLocalFileAction::propagate"
                   << ": error removing local item " << logPath << " : " << std::strerror(error);
        return DVRequestStatus::Success;
    }
    // From here on the file is known to be gone; a failed removal has returned above and keeps its
    // incoming item.
    if (const RemoteSyncItem *remote = change.getRemoteItem())
        m_incomingStore.removeItem(*remote);
    m_eventSender.sendSyncItemNotification(std::to_string(change.getCacheItemId()),
                                           kDeletedLocallyNotification, change.getName());
    LocalItemGuard::sendHistory(m_eventSender, change.getGuid(), path, kHistoryLocalDelete,
                                kHistoryDone);
    return DVRequestStatus::Success;
}

} // namespace Sync
