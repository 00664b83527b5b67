/*
 * Turns one server folder into a directory on disk and a cache row. The path wanted by the change
 * is checked first and may be replaced, then the directory is made and read back from disk, and
 * the row is built from that reading joined with the server's item. Only after the row is written
 * does the item leave the incoming store and the history event go out. A failure before that point
 * returns early, with no row written and the incoming item still in place.
 */
#include "sync/propagation/CreateLocalFolderAction.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/store/StoreItemsUtils.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/LocalItemGuard.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

namespace {
constexpr int kHistoryLocalAdd = 1;
}

CreateLocalFolderAction::CreateLocalFolderAction(
    Nembrik::FileSystemStore &cache, EventSender &eventSender, IncomingItemsStore &incomingStore)
    : m_cache(cache), m_eventSender(eventSender), m_incomingStore(incomingStore)
{ }

CreateLocalFolderAction::~CreateLocalFolderAction() = default;

DVRequestStatus CreateLocalFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string path = change.getPath();
    LOG(INFO) << "Create folder locally: " << LogUtils::obfuscatePath(path)
              << " GUID = " << change.getGuid();
    const RemoteSyncItem *remote = change.getRemoteItem();
    if (remote == nullptr)
        return DVRequestStatus::InvalidParam;

    const std::string dest =
        SyncUtils::checkAndGetItemDestinationPath(change, LocalItemGuard::rootFolderOf(m_cache));
    // An empty destination skips the creation, so it ends in the same GenericError as a directory
    // that could not be made.
    const bool created = !dest.empty() && Nembrik::FileSystem::createFolder(dest);
    // Reading the item back proves that something is there, and the isFolder check below rejects a
    // path that turned out to hold another kind of item.
    const std::unique_ptr<LocalSyncItem> local = created ? createLocalSyncItem(dest) : nullptr;
    if (!local || !local->isFolder()) {
        LOG(ERROR) << "Sync::CreateLocalFolderAction::propagate"
                   << "Cannot access newly created item at path :"
                   << LogUtils::obfuscatePath(dest.empty() ? path : dest);
        return DVRequestStatus::GenericError;
    }

    std::unique_ptr<Nembrik::DVFolderItemInfo> entry =
        StoreItemsUtils::createFolderCacheItem(*local, *remote);
    if (!entry)
        return DVRequestStatus::GenericError;
    DVRequestStatus result = DVRequestStatus::Success;
    // The folder does exist in this case: the special status is returned and sent to the history,
    // but the row is still written below.
    if (dest != path) {
        LocalItemGuard::markStoredElsewhere(*entry, *local);
        result = DVRequestStatus::DownloadedFolderWasMoved;
    }
    // A re-download already has a row. The entry was built afresh, so it must take over that row's
    // id before the update can address it.
    if (change.getChangeType() == ChangeType::ReDownload) {
        entry->setId(change.getCacheItemId());
        m_cache.updateFolderItem(entry.get());
    } else {
        m_cache.addFolder(entry.get());
    }
    m_incomingStore.removeItem(*remote);
    sendResultEvent(*entry, result);
    return result;
}

void CreateLocalFolderAction::sendResultEvent(const Nembrik::DVFolderItemInfo &folder,
                                              DVRequestStatus status) const
{
    LocalItemGuard::sendHistory(m_eventSender, folder.getGuid(), folder.getLocalItemPath(),
                                kHistoryLocalAdd, historyResultFromStatus(status, 1), true);
}

} // namespace Sync
