// Local changes inside read-only shared folders never reach the server: the local state is
// brought back to the server's, and the user's own versions stay on disk as excluded items.

#include "sync/reconcile/ReconcileChanges.h"

#include "platform/filesystem/FileSystemOS.h"
#include "sync/scan/LocalScanner.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/utils/SyncUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

using Nembrik::EItemInfoStatus;
using Nembrik::ExcludedItemReasonType;
using Nembrik::LogUtils;

namespace Sync {

// Turns one local change into the changes to carry out in its place, by change type. A deletion
// becomes a re-download, a new item is only marked Excluded, and an edit or move goes on to
// handleModificatonOnReadOnlyItem. An empty list means that nothing is queued for the item.
ChangeList ReconcileChanges::handleModificatonInReadOnlyFolder(ChangeSyncItem &change)
{
    LOG(INFO) << "Handle modification on read-only item: "
              << LogUtils::obfuscatePath(change.getPath());
    ChangeList out;
    const CacheSyncItem *cached = change.getCacheItem();
    // A change with a cache item but no guid is settled before the switch, whatever its type, so
    // no re-download is queued for it.
    if (cached != nullptr && change.getGuid().empty()) {
        // The local item is checked for null before isLocallyMoved is asked. Without a helper the
        // item counts as still inside, so only a move known to end outside the read-only folders
        // passes the change on unaltered.
        if (change.getLocalItem() != nullptr && SyncItemUtils::isLocallyMoved(change) &&
            m_sharedFolderHelper && !m_sharedFolderHelper->isInReadOnlyFolder(change.getPath())) {
            LOG(INFO) << "Item was moved outside of readonly folder, enable it for download";
            out.add(change.clone());
            return out;
        }
        LOG(INFO) << "Modification on local item inside read-only folder: just update cache";
        out.add(createCacheStatusChange(change, EItemInfoStatus::Excluded));
        addExcludedItemToReport(change, ExcludedItemReasonType::InvalidPermissions);
        return out;
    }

    switch (change.getChangeType()) {
    case ChangeType::Deleted:
        LOG(INFO) << "Read-only item was deleted, restore it";
        // The restore is built from the cache item alone: without one the list stays empty and
        // nothing is reported.
        if (cached == nullptr) {
            LOG(ERROR) << "Sync::ReconcileChanges::handleModificatonInReadOnlyFolder"
                       << "Cannot get cache item";
            return out;
        }
        out.add(ChangeItemUtils::createReDownloadItem(*cached));
        addExcludedItemToReport(change, ExcludedItemReasonType::InvalidPermissions);
        return out;
    case ChangeType::Created:
        LOG(INFO) << "Exclude new item inside read-only folder";
        out.add(createCacheStatusChange(change, EItemInfoStatus::Excluded));
        addExcludedItemToReport(change, ExcludedItemReasonType::InvalidPermissions);
        return out;
    case ChangeType::Modified:
        LOG(INFO) << "Read-only item was changed, backup existing and restore original";
        return handleModificatonOnReadOnlyItem(change);
    default:
        LOG(ERROR) << "Cannot handle such modification on read-only item, ChangeType: "
                   << change.getChangeType();
        return out;
    }
}

// Puts the user's version of a file aside before the server's is queued, so that the download
// finds the cached path free. An edited file normally gives two changes: the renamed copy as
// Excluded, then the re-download.
ChangeList ReconcileChanges::handleModificatonOnReadOnlyItem(ChangeSyncItem &change)
{
    ChangeList out;
    const CacheSyncItem *cached = change.getCacheItem();
    const LocalSyncItem *item = change.getLocalItem();
    if (change.isFolder()) {
        if (cached == nullptr || item == nullptr)
            return out;
        LOG(INFO) << "Found moved read-only folder: " << LogUtils::obfuscatePath(cached->getPath())
                  << " --> " << LogUtils::obfuscatePath(change.getPath())
                  << " try to move it back";
        // The current path goes first and the cached one second; no change is queued for the
        // folder.
        moveFolderBack(item->getPath(), cached->getPath());
        return out;
    }
    if (item == nullptr)
        return out;

    std::string copyPath = item->getPath();
    // A moved file has already left its cached path and needs no rename. If a/x.txt was moved to
    // a/y.txt, y.txt stays where it is as the excluded item and x.txt is downloaded again. A file
    // edited in place still occupies the path and must be renamed.
    if (cached == nullptr || !SyncItemUtils::isLocallyMoved(change)) {
        const std::string newPath = SyncUtils::generateNameForConflictItem(change);
        if (newPath.empty()) {
            LOG(ERROR) << "Cannot generate name for modified read-only item";
            return out;
        }
        LOG(INFO) << "Renaming modified read-only item: "
                  << LogUtils::obfuscatePath(change.getPath()) << " --> "
                  << LogUtils::obfuscatePath(newPath);
        // A no-replace rename that fails leaves nothing behind, so there is nothing to clean
        // up; whatever already stands at newPath belongs to someone else.
        if (Nembrik::FileSystemOS::renameNoReplace(item->getPath(), newPath) != 0) {
            // Returning without a re-download matters here: the user's edits still stand at the
            // original path, where the server's version would go.
            LOG(ERROR) << "Cannot rename file modified read-only item, try to do this next sync";
            return out;
        }
        copyPath = newPath;
    }

    // The item in the change still describes the file before the rename, so the copy is read anew
    // from the path where it now stands.
    if (std::unique_ptr<LocalSyncItem> copy = createLocalSyncItem(copyPath)) {
        std::unique_ptr<ChangeSyncItem> excluded =
            ChangeItemUtils::createItem(ChangeType::Created, copy.get(), nullptr);
        excluded->setParentGuid(change.getParentGuid());
        out.add(createCacheStatusChange(*excluded, EItemInfoStatus::Excluded));
        addExcludedItemToReport(*excluded, ExcludedItemReasonType::InvalidPermissions);
    } else {
        LOG(ERROR) << "Sync::ReconcileChanges::handleModificatonOnReadOnlyItem"
                   << " Cannot access local item after rename: "
                   << LogUtils::obfuscatePath(copyPath);
    }

    // Checked this late so that a file without a cache item is still put aside and marked
    // Excluded, though there is nothing to restore.
    if (cached == nullptr) {
        LOG(ERROR) << "Sync::ReconcileChanges::handleModificatonOnReadOnlyItem"
                   << "Cannot get cache item";
        return out;
    }
    out.add(ChangeItemUtils::createReDownloadItem(*cached));
    return out;
}

} // namespace Sync
