/*
 * Carries out the changes of one sync pass in fixed steps: file disables, folder updates, deletes,
 * transfers, folder disables. The steps share one change list and coordinate through the processed
 * flag on each change: a step takes only unprocessed changes, and a folder's outcome can mark
 * everything below it so that later steps leave it alone. Failures that do not end the sync
 * collect in one error list, whose first status becomes the result. A fatal status or a failed
 * cache write ends the pass at once, so the steps after it do not run.
 */
#include "sync/propagation/PropagationManager.h"

#include "client/SyncManagerConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/ParallelPropagation.h"
#include "sync/propagation/PropagateActionFactoryInterface.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

namespace Sync {

using Nembrik::DVRequestStatus;
using Nembrik::LogUtils;

namespace {

constexpr std::size_t kMaxLoggedElements = 100;

constexpr int kDeletedLocallyNotification = 53;   // a Remote change removed the local file
constexpr int kDeletedRemotelyNotification = 56;  // a Local change removed the server file
constexpr int kHistoryLocalDelete = 5;
constexpr int kHistoryRemoteDelete = 6;
constexpr int kHistoryDone = 1;

/// "[a, b, ...]", cut after the first 100 elements.
template <class T>
std::string listForLog(const std::vector<T> &values)
{
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < values.size() && i < kMaxLoggedElements; ++i)
        out << (i == 0 ? "" : ", ") << values[i];
    // The dots appear only when something was cut: 100 values print in full, 101 values print the
    // first 100 and then the dots.
    if (values.size() > kMaxLoggedElements)
        out << ", ...";
    out << ']';
    return out.str();
}

// The types handled by the folder step. Deleted and Disabled are left out because they have steps
// of their own, later in the pass.
bool isFolderUpdate(ChangeType type)
{
    switch (type) {
    case ChangeType::Created:
    case ChangeType::Modified:
    case ChangeType::ReDownload:
    case ChangeType::RetryAdd:
    case ChangeType::CreatedDisabled:
    case ChangeType::ModifiedDisabled:
        return true;
    default:
        return false;
    }
}

// Tells changes to a known folder from new ones. A known folder has an earlier place it can be
// moved back to or downloaded from again; for a new one only the changes below it can be skipped.
bool isModification(ChangeType type)
{
    return type == ChangeType::Modified || type == ChangeType::ModifiedDisabled;
}

} // namespace

PropagationManager::PropagationManager(const PropagateActionFactoryInterface &factory,
    EventSender &eventSender, Nembrik::FileSystemStore &cache, Nembrik::SyncManagerConfig &config,
    IncomingItemsStoreInterface *incoming)
    : m_factory(factory), m_eventSender(eventSender), m_cache(cache), m_config(config),
      m_incoming(incoming)
{ }

// The order matters. Folders come before transfers because a file needs its parent to exist, and
// folder disables come last because the folder step can turn a change into a disable. A
// non-Success status from a step ends the pass; ordinary failures arrive in errors instead and let
// the next step run.
DVRequestStatus PropagationManager::propagateChanges(SyncItemMultiList<ChangeSyncItem> &&changes)
{
    Errors errors;
    sendChanges(changes);

    LOG(INFO) << "Propagate changes: disabling files...";
    DVRequestStatus status = propagateFileDisable(changes, errors);
    if (status != DVRequestStatus::Success)
        return status;

    LOG(INFO) << "Propagate changes: creating folders...";
    status = propagateFolderUpdates(changes, errors);
    if (status != DVRequestStatus::Success)
        return status;

    LOG(INFO) << "Propagate changes: deleting items...";
    status = propagateDeletes(changes, errors);
    if (status != DVRequestStatus::Success)
        return status;

    LOG(INFO) << "Propagate changes: handle items download and upload...";
    status = propagateTransfers(changes, errors);
    if (status != DVRequestStatus::Success)
        return status;
    // The transfer loops end a cancelled step with Success; the run itself was cancelled.
    if (m_config.getStateFlag()) {
        LOG(INFO) << "Sync::PropagationManager::propagateChanges"
                  << ": interrupting sync loop on user cancellation request";
        return DVRequestStatus::OperationCanceled;
    }

    LOG(INFO) << "Propagate changes: disabling folders...";
    status = propagateFolderDisable(changes, errors);
    if (status != DVRequestStatus::Success)
        return status;

    // Reached only when no step was fatal, so a pass with some failed items still reports one of
    // their statuses instead of Success.
    return getResultStatus(errors);
}

void PropagationManager::sendChanges(const ChangeList &changes) const
{
    LOG(INFO) << "Sending change info to UI";
    std::vector<std::string> paths;
    for (const ChangeSyncItem *change : changes.getAllItems()) {
        // Folders are left out, and the location is not tested, so uploads and downloads are
        // announced alike. With no matching file no event is sent.
        if (change == nullptr || !change->isFile())
            continue;
        const ChangeType type = change->getChangeType();
        if (type == ChangeType::Created || type == ChangeType::Modified
            || type == ChangeType::ReDownload)
            paths.push_back(change->getPath());
    }
    if (!paths.empty())
        m_eventSender.sendSourceChanges(paths);
}

// Runs the action for one change. With NoAction the status keeps the value the caller put in, so
// callers set it to Success beforehand. The action is destroyed when this method returns.
PropagationManager::Outcome PropagationManager::runAction(const ChangeSyncItem &change,
    DVRequestStatus &status)
{
    const std::unique_ptr<PropagateAction> action = m_factory.getPropagateAction(change);
    if (!action)
        return Outcome::NoAction;
    status = action->propagate(change);
    // Looked at before the status and stronger than it: even a Success becomes InternalError,
    // because later steps would build on a cache that lacks the write.
    if (m_cache.hasFailedWrite()) {
        LOG(ERROR) << "Sync::PropagationManager::runAction: the cache failed a write: stopping";
        status = DVRequestStatus::InternalError;
        return Outcome::Stop;
    }
    return SyncUtils::isEndSyncError(status, m_config) ? Outcome::Stop : Outcome::Done;
}

// Wraps runAction for the steps that need no special handling of a status. An ordinary failure
// goes into errors and the caller goes on; a fatal one is not added there, since the caller
// returns it directly as the result of the pass.
PropagationManager::Outcome PropagationManager::runCommonStep(const ChangeSyncItem &change,
    const char *phase, Errors &errors, DVRequestStatus &status)
{
    const Outcome outcome = runAction(change, status);
    if (outcome == Outcome::Stop) {
        LOG(INFO) << phase << ": interrupting propagation loop on fatal error: " << status;
    } else if (outcome == Outcome::Done && status != DVRequestStatus::Success) {
        recordFailure(change, status, errors);
    }
    return outcome;
}

void PropagationManager::recordFailure(const ChangeSyncItem &change, DVRequestStatus status,
    Errors &errors) const
{
    LOG(ERROR) << "Error during propagating changes on item: "
               << LogUtils::obfuscatePath(change.getName()) << " GUID = " << change.getGuid()
               << "; error: " << status;
    LOG(DEBUG) << change;
    errors.push_back({change.getGuid(), change.getPath(), status});
}

DVRequestStatus PropagationManager::propagateFileDisable(const ChangeList &changes, Errors &errors)
{
    const char *phase = "Sync::PropagationManager::propagateFileDisable";
    for (ChangeSyncItem *change : changes.getAllItems()) {
        if (change == nullptr) {
            LOG(ERROR) << phase << ": invalid changeItem";
            continue;
        }
        if (change->isProcessed() || !change->isFile()
            || change->getChangeType() != ChangeType::Disabled)
            continue;
        // Marked before the action runs, so a disable that fails is not tried again in this pass.
        change->setProcessed(true);
        DVRequestStatus status = DVRequestStatus::Success;
        if (runCommonStep(*change, phase, errors, status) == Outcome::Stop)
            return status;
    }
    return DVRequestStatus::Success;
}

namespace {
/// Remote folder moves that leave a path where a folder of the server is made in the same pass
/// (the other device renamed a folder and made a new one at its old name): they go first, or
/// the new folder meets the old one still in its place.
std::set<const ChangeSyncItem *> movesOutOfCreatedPaths(const SyncItemMultiList<ChangeSyncItem> &changes)
{
    // First collects the paths where the server creates folders, then picks the moves that leave
    // one of them. Example: the server moved /r/A to /r/B and made a new /r/A. The set holds /r/A,
    // the move starts there and its new parent /r is not in the set, so the move goes first.
    std::set<std::string> created;
    for (const ChangeSyncItem *change : changes.getAllItems())
        if (change != nullptr && change->isFolder() && change->getChangeType() == ChangeType::Created
            && change->getChangeKind().location == ChangeLocation::Remote)
            created.insert(change->getPath());
    std::set<const ChangeSyncItem *> moves;
    if (created.empty())
        return moves;
    for (const ChangeSyncItem *change : changes.getAllItems()) {
        if (change == nullptr || !change->isFolder() || change->getChangeType() != ChangeType::Modified
            || change->getChangeKind().location != ChangeLocation::Remote || change->getCacheItem() == nullptr)
            continue;
        const std::string &from = change->getCacheItem()->getPath();
        // A move into a folder that is itself still to be created cannot go first, because its new
        // parent does not exist yet; it waits for the normal round.
        if (from != change->getPath() && created.count(from) != 0
            && created.count(Nembrik::PathUtils::getParentPath(change->getPath())) == 0)
            moves.insert(change);
    }
    return moves;
}
} // namespace

DVRequestStatus PropagationManager::propagateFolderUpdates(const ChangeList &changes,
    Errors &errors)
{
    const std::set<const ChangeSyncItem *> first = movesOutOfCreatedPaths(changes);
    // Without early moves the loop starts at round 1 and goes through the list once. Otherwise
    // round 0 runs only the early moves and round 1 the rest; the processed flag keeps a change
    // from running twice.
    for (int round = first.empty() ? 1 : 0; round < 2; ++round) {
        for (ChangeSyncItem *change : changes.getAllItems()) {
            if (change == nullptr) {
                LOG(ERROR) << "Sync::PropagationManager::propagateFolderUpdates"
                           << ": invalid changeItem";
                continue;
            }
            const ChangeType type = change->getChangeType();
            if (change->isProcessed() || !change->isFolder() || !isFolderUpdate(type))
                continue;
            if (round == 0 && first.count(change) == 0)
                continue;
            // Set before any work, because makeRoomForServerFolder and the handling of children go
            // through the same list.
            change->setProcessed(true);

            DVRequestStatus status = DVRequestStatus::Success;
            // A removed folder still at this path must go before the new one is put there. Only
            // Stop matters here: an ordinary failure of that delete is already in errors, and the
            // folder's own action is still tried.
            if (makeRoomForServerFolder(*change, changes, errors, status) == Outcome::Stop)
                return status;
            const Outcome outcome = runAction(*change, status);
            if (outcome == Outcome::Stop)
                return status;
            if (outcome == Outcome::NoAction)
                continue;

            if (status == DVRequestStatus::Success) {
                // A folder inside an excluded folder: disabled locally once the server has it.
                if (type == ChangeType::CreatedDisabled || type == ChangeType::ModifiedDisabled) {
                    // The change is rewritten in place and released again, so
                    // propagateFolderDisable picks it up at the end of the pass. The file disable
                    // step has already run, but it takes no folders anyway.
                    change->setProcessed(false);
                    change->setChangeKind({ChangeType::Disabled, ChangeLocation::Local});
                }
                continue;
            }

            if (status == DVRequestStatus::FolderMaxCountReached
                || status == DVRequestStatus::FolderMaxNestingDepthReached) {
                // A new folder beyond the limits stays local and its subtree is recorded as out of
                // bounds; a move beyond them is undone on disk. Either way the loop goes on
                // without recordFailure, so reaching a limit does not change the result of the
                // pass.
                if (type == ChangeType::Created || type == ChangeType::RetryAdd
                    || type == ChangeType::CreatedDisabled) {
                    processChildsOfOutOfBoundsFolder(*change, changes);
                } else if (isModification(type)) {
                    LOG(DEBUG) << "folder limits exceeded in local move operation";
                    skipChangesOnChildren(*change, changes);
                    LOG(DEBUG) << "restoring folder move";
                    restoreFolderMove(*change);
                }
                continue;
            }

            // A move the server refused as it stands now (another device moved the target into
            // this folder, or removed it, since the scan): the server's tree stands and the folder
            // goes back, so that the next pass brings the server's moves. A duplicate would give
            // every file below two server items.
            if (status == DVRequestStatus::FolderSaveError && isModification(type)
                && movesToAnotherParent(*change)) {
                LOG(WARNING) << "The server refused to move folder " << LogUtils::obfuscatePath(change->getPath())
                             << " GUID = " << change->getGuid() << "; moving it back";
                // Children are skipped only after the folder is back, since their changes carry
                // paths below the new place. When it cannot go back, control falls through to the
                // next block, which records the failure and leaves the folder where it is.
                if (restoreFolderMove(*change)) {
                    skipChangesOnChildren(*change, changes);
                    continue;
                }
            }

            // A rename the server refused (another device took the name since the scan), or a
            // refused move that could not go back: the folder stays where this device put it, its
            // cache row at the old path, and the next pass meets the server's item at the path as
            // it would in turn. A duplicate would give every file below two server items.
            if (status == DVRequestStatus::FolderSaveError && isModification(type)) {
                LOG(WARNING) << "The server refused to move folder " << LogUtils::obfuscatePath(change->getPath())
                             << " GUID = " << change->getGuid() << "; left for the next pass";
                // Recorded here, unlike the move that was put back, so the pass ends with an error
                // status while the two sides still differ.
                recordFailure(*change, status, errors);
                skipChangesOnChildren(*change, changes);
                continue;
            }

            // The folder itself was removed from the server since the scan: it stays where this
            // device put it, and the next pass meets the removal as it would in turn.
            if (status == DVRequestStatus::FolderInvalidFolderId && isModification(type)) {
                // Not recorded as a failure: the removal is an ordinary change for the next pass.
                // The changes below are held back because they would refer to a parent the server
                // no longer has.
                skipChangesOnChildren(*change, changes);
                continue;
            }

            // This block does not end the handling: the failure is still recorded below, and a
            // modification goes on to duplicateOnMoveError.
            if (status == DVRequestStatus::DownloadedFolderWasMoved) {
                LOG(WARNING) << "during propagating changes file was moved: "
                             << LogUtils::obfuscatePath(change->getName())
                             << " GUID = " << change->getGuid() << "; status: " << status;
                skipChangesOnChildren(*change, changes);
            }
            recordFailure(*change, status, errors);
            // What is left are failures without a rule of their own. A known folder is scheduled
            // for download from its cache entry; for a new one, holding back the changes below it
            // is enough.
            if (isModification(type))
                duplicateOnMoveError(*change, changes);
            else
                skipChangesOnChildren(*change, changes);
        }
    }
    return DVRequestStatus::Success;
}

namespace {
/// Where the cache holds a folder now: a move of an ancestor earlier in the pass moved its row.
std::string cachedFolderPath(Nembrik::FileSystemStore &cache, const ChangeSyncItem &folder)
{
    // The row is asked first and the change's own cache item is only the fallback, since it still
    // holds the path from when the change was made. An empty result means that neither knows the
    // folder.
    if (const std::unique_ptr<Nembrik::DVFolderItemInfo> stored = cache.getFolderByGuid(folder.getGuid()))
        return stored->getLocalItemPath();
    const CacheSyncItem *cacheItem = folder.getCacheItem();
    return cacheItem != nullptr ? cacheItem->getPath() : std::string();
}
} // namespace

// Compares parents, so a pure rename gives false. Example: /r/A became /r/B earlier in the pass
// and its child sub is renamed to sub2. The row says /r/B/sub and the change /r/B/sub2, so the
// parents match; the older path /r/A/sub would make the rename look like a move.
bool PropagationManager::movesToAnotherParent(const ChangeSyncItem &folder) const
{
    const std::string oldPath = cachedFolderPath(m_cache, folder);
    return !oldPath.empty()
        && Nembrik::PathUtils::getParentPath(oldPath) != Nembrik::PathUtils::getParentPath(folder.getPath());
}

bool PropagationManager::restoreFolderMove(const ChangeSyncItem &folder) const
{
    // A change without a cache item has no earlier place, so the empty path leads to false below.
    const std::string oldPath = folder.getCacheItem() != nullptr ? cachedFolderPath(m_cache, folder)
                                                                 : std::string();
    const std::string newPath = folder.getPath();
    // The folder is already where the cache has it: nothing needs to move, and this counts as
    // restored.
    if (oldPath == newPath)
        return true;
    // What the user has put at the old path meanwhile is never replaced: the folder then stays
    // where it is.
    if (oldPath.empty() || Nembrik::FileSystem::pathExists(oldPath)
        || !Nembrik::FileSystem::moveRecursively(newPath, oldPath)) {
        LOG(ERROR) << "error restoring folder move";
        return false;
    }
    return true;
}

DVRequestStatus PropagationManager::propagateDeletes(const ChangeList &changes, Errors &errors)
{
    const char *phase = "Sync::PropagationManager::propagateDeletes";
    for (ChangeSyncItem *change : changes.getAllItems()) {
        if (change == nullptr) {
            LOG(ERROR) << phase << ": invalid changeItem";
            continue;
        }
        // Changes already handled elsewhere are passed over: deletes run early by
        // makeRoomForServerFolder, and children covered when their parent was deleted earlier in
        // this loop.
        if (change->isProcessed() || change->getChangeType() != ChangeType::Deleted)
            continue;
        DVRequestStatus status = DVRequestStatus::Success;
        if (deleteItem(*change, changes, errors, status) == Outcome::Stop)
            return status;
    }
    return DVRequestStatus::Success;
}

// Deletes one item and, for a folder, settles the changes below it. That follows only when the
// action ran and succeeded; after a failure the children stay unprocessed, so their own deletes
// are still tried when the loop reaches them.
PropagationManager::Outcome PropagationManager::deleteItem(ChangeSyncItem &change, const ChangeList &changes,
    Errors &errors, DVRequestStatus &status)
{
    change.setProcessed(true);
    const Outcome outcome = runCommonStep(change, "Sync::PropagationManager::propagateDeletes", errors, status);
    if (outcome != Outcome::Done || status != DVRequestStatus::Success || !change.isFolder())
        return outcome;
    // A server folder that still holds a version this device has not seen is left, row
    // and all: its children keep their rows and meet that version in the next pass.
    if (change.getChangeKind().location == ChangeLocation::Local && !change.getGuid().empty()
        && m_cache.getFolderByGuid(change.getGuid()) != nullptr)
        skipChangesOnChildren(change, changes);
    else
        processChildsOfDeletedFolder(change, changes);
    return outcome;
}

// Runs early the server's delete of an item whose path the given folder is about to take. The
// folder step comes before the delete step, so without this the new folder would meet the old item
// still in place.
PropagationManager::Outcome PropagationManager::makeRoomForServerFolder(const ChangeSyncItem &folder,
    const ChangeList &changes, Errors &errors, DVRequestStatus &status)
{
    // Only a folder the server created, moved or changed can need this. NoAction tells the caller
    // that nothing was tried, and it goes on as with Done.
    const ChangeKind kind = folder.getChangeKind();
    if (kind.location != ChangeLocation::Remote
        || (kind.type != ChangeType::Created && kind.type != ChangeType::Modified))
        return Outcome::NoAction;
    // Several changes can share one path. Example: the server removed the folder with id 1 at /r/A
    // and made another there with id 2; both changes are listed under /r/A, and the removal must
    // run first.
    for (ChangeSyncItem *gone : changes.getItems(folder.getPath())) {
        const ChangeKind goneKind = gone->getChangeKind();
        if (gone == &folder || gone->isProcessed() || goneKind.type != ChangeType::Deleted
            || goneKind.location != ChangeLocation::Remote)
            continue;
        LOG(INFO) << "Deleting " << LogUtils::obfuscatePath(gone->getPath()) << " GUID = " << gone->getGuid()
                  << " first: the server put GUID = " << folder.getGuid() << " at its path";
        // deleteItem marks the change as processed, so the delete step does not run it again. An
        // ordinary failure stays in errors and the loop goes on to the next item at this path.
        const Outcome outcome = deleteItem(*gone, changes, errors, status);
        if (outcome == Outcome::Stop)
            return outcome;
    }
    return Outcome::Done;
}

// Splits the remaining file changes into uploads and downloads, then runs the two loops one after
// the other. Folder changes still open, such as disables, are passed over without a log line
// because a later step takes them.
DVRequestStatus PropagationManager::propagateTransfers(const ChangeList &changes, Errors &errors)
{
    std::vector<ChangeSyncItem *> uploads;
    std::vector<ChangeSyncItem *> downloads;
    for (ChangeSyncItem *change : changes.getAllItems()) {
        if (change == nullptr) {
            LOG(ERROR) << "Sync::PropagationManager::propagateChanges" << ": invalid changeItem";
            continue;
        }
        if (change->isProcessed() || change->isFolder())
            continue;
        const ChangeKind kind = change->getChangeKind();
        const bool local = kind.location == ChangeLocation::Local;
        switch (kind.type) {
        case ChangeType::Created:
        case ChangeType::Modified:
            // Marked while collecting, because the transfer loops do not touch the flag. A file
            // whose transfer fails therefore stays processed for this pass.
            change->setProcessed(true);
            (local ? uploads : downloads).push_back(change);
            break;
        case ChangeType::CreatedDisabled:
        case ChangeType::ModifiedDisabled:
            if (local) {
                change->setProcessed(true);
                uploads.push_back(change);
            } else {
                // The disabled types describe something on this device, so a Remote one has no
                // transfer to run; it is logged and left unprocessed.
                LOG(ERROR) << "Change won't be propagated: " << *change;
            }
            break;
        case ChangeType::ReDownload:
            // Queued whatever its location. The factory makes a download only for a Local one; for
            // the other it returns null and the loop passes over the file.
            change->setProcessed(true);
            downloads.push_back(change);
            break;
        default:
            LOG(ERROR) << "Change won't be propagated: " << *change;
            break;
        }
    }
    if (uploads.empty() && downloads.empty())
        return DVRequestStatus::Success;

    ParallelPropagation transfers(m_factory, m_eventSender, m_config, &m_cache, m_incoming);
    if (!uploads.empty()) {
        LOG(INFO) << "Start uploading " << uploads.size() << " files...";
        // A fatal upload status keeps the downloads from starting. A cancel does not show here,
        // since the loop returns Success for it; the download loop then sees the same flag before
        // its first file and ends at once.
        const DVRequestStatus status = transfers.uploadFiles(uploads, errors);
        if (status != DVRequestStatus::Success)
            return status;
    }
    if (!downloads.empty()) {
        LOG(INFO) << "Start downloading " << downloads.size() << " files...";
        const DVRequestStatus status = transfers.downloadFiles(downloads, errors);
        if (status != DVRequestStatus::Success)
            return status;
    }
    return DVRequestStatus::Success;
}

DVRequestStatus PropagationManager::propagateFolderDisable(const ChangeList &changes,
    Errors &errors)
{
    const char *phase = "Sync::PropagationManager::propagateFolderDisable";
    // Collected first and run afterwards, because the order needed differs from the order of the
    // list. This also takes in the folders that propagateFolderUpdates turned into disables.
    std::vector<ChangeSyncItem *> folders;
    for (ChangeSyncItem *change : changes.getAllItems()) {
        if (change == nullptr) {
            LOG(ERROR) << phase << ": invalid changeItem";
            continue;
        }
        if (change->isProcessed() || !change->isFolder()
            || change->getChangeType() != ChangeType::Disabled)
            continue;
        change->setProcessed(true);
        folders.push_back(change);
    }
    // Sub-folders before their parents.
    std::stable_sort(folders.begin(), folders.end(),
        [](const ChangeSyncItem *a, const ChangeSyncItem *b) {
            // Path length is enough for this: a sub-folder's path is longer than its parent's, as
            // /r/a/b with 6 characters is against /r/a with 4. The order of unrelated folders does
            // not matter.
            return a->getPath().size() > b->getPath().size();
        });
    for (ChangeSyncItem *change : folders) {
        DVRequestStatus status = DVRequestStatus::Success;
        if (runCommonStep(*change, phase, errors, status) == Outcome::Stop)
            return status;
    }
    return DVRequestStatus::Success;
}

// The result is the status of the failure that happened first, not of the gravest. If a folder
// update failed and later two downloads did, the folder's status is returned and all three are
// logged.
DVRequestStatus PropagationManager::getResultStatus(const Errors &errors) const
{
    if (errors.empty())
        return DVRequestStatus::Success;
    LOG(INFO) << "Next " << errors.size() << " error(s) occured while propagation: ";
    for (const ErrorItem &error : errors)
        LOG(ERROR) << "Item: " << error.guid << " " << LogUtils::obfuscatePath(error.path)
                   << " - " << error.status;
    return errors.front().status;
}

// Finds the changes below a folder by its path in the change, which for a move is the new one. The
// pointers are borrowed from the list, so they are valid only as long as it keeps the changes.
std::vector<ChangeSyncItem *> PropagationManager::childrenOf(const ChangeSyncItem &folder,
    const ChangeList &changes) const
{
    const std::string folderPath = folder.getPath();
    std::vector<ChangeSyncItem *> children;
    const auto range = changes.getRangeBelow(folderPath);
    for (auto it = range.first; it != range.second; ++it) {
        ChangeSyncItem *change = it->second.get();
        // The range only narrows the search; isSubPath decides whether a change really lies below
        // the folder.
        if (change != nullptr && Nembrik::PathUtils::isSubPath(folderPath, change->getPath()))
            children.push_back(change);
    }
    return children;
}

std::vector<std::string> PropagationManager::markChildrenProcessed(const ChangeSyncItem &folder,
    const ChangeList &changes) const
{
    LOG(INFO) << "Unable to process parent folder, skipping changes on it's child";
    std::vector<std::string> paths;
    for (ChangeSyncItem *child : childrenOf(folder, changes)) {
        child->setProcessed(true);
        paths.push_back(LogUtils::obfuscatePath(child->getPath()));
    }
    return paths;
}

// Holds back the changes below a folder that could not be handled. Nothing is written to the cache
// here, so the rows stay as they are for the next pass.
void PropagationManager::skipChangesOnChildren(const ChangeSyncItem &folder,
    const ChangeList &changes)
{
    const std::vector<std::string> paths = markChildrenProcessed(folder, changes);
    LOG(INFO) << "Ignore updates on items :" << listForLog(paths);
}

// Fallback for a folder change that failed for some other reason: the cache rows at the old path
// get the status Reenabled, which schedules them for download, while the changes below the new
// path are skipped.
void PropagationManager::duplicateOnMoveError(const ChangeSyncItem &folder,
    const ChangeList &changes)
{
    const std::vector<std::string> paths = markChildrenProcessed(folder, changes);
    const Nembrik::DVFolderItemInfo *entry = folder.getCacheFolderItemInfo();
    if (entry == nullptr) {
        LOG(ERROR) << "Sync::PropagationManager::duplicateOnMoveError"
                   << ": the folder has no cache entry, it cannot be scheduled for download";
    } else {
        LOG(WARNING) << "cannot move folder, duplicate it (schedule to download)";
        // The entry belongs to the change and is const, so a copy gets the new status and is
        // written to the cache; the copy is freed at the end of this block.
        const std::unique_ptr<Nembrik::DVFolderItemInfo> copy(entry->clone());
        copy->setStatus(Nembrik::EItemInfoStatus::Reenabled);
        m_cache.updateFolderItem(copy.get());
        // The old path goes in for both path arguments, so the rows below the folder are meant to
        // get the new status and keep their place.
        const std::string oldPath = folder.getCacheItem()->getPath();
        FsStoreHelper(&m_cache).updateChildrenWithParentPathAndStatus(
            oldPath, oldPath, Nembrik::EItemInfoStatus::Reenabled);
    }
    LOG(INFO) << "Ignore updates on items :" << listForLog(paths);
}

// After a folder was deleted, closes the changes below it and removes the matching cache rows. No
// action runs for these children, so their files are reported from here.
void PropagationManager::processChildsOfDeletedFolder(const ChangeSyncItem &folder,
    const ChangeList &changes)
{
    LOG(INFO) << "Removing delete of child from change list";
    std::vector<unsigned int> folderIds;
    std::vector<std::string> folderGuids;
    std::vector<unsigned int> fileIds;
    std::vector<std::string> fileGuids;
    // The folder may be cached at another path than the one in its change. The test below needs
    // the cached one, since it is compared with the cached paths of the children.
    const std::string cachedPath = folder.getCacheItem() != nullptr ? folder.getCacheItem()->getPath() : folder.getPath();
    for (ChangeSyncItem *child : childrenOf(folder, changes)) {
        // What the server brings to the path anew (a folder made or moved there) stays.
        const ChangeKind kind = child->getChangeKind();
        // Example with /r/A deleted: a folder the server moved from /r/X to /r/A/X is cached
        // outside /r/A, so its change stays open. A remote modification of /r/A/f is cached
        // inside, so it is closed and its row removed with the rest.
        if (kind.location == ChangeLocation::Remote && kind.type != ChangeType::Deleted
            && (child->getCacheItem() == nullptr
                || !Nembrik::PathUtils::isSubPath(cachedPath, child->getCacheItem()->getPath())))
            continue;
        child->setProcessed(true);
        // An item the cache does not know has no row to remove and is not reported as deleted;
        // marking it processed is enough.
        if (child->getCacheItem() == nullptr)
            continue;
        const int32_t id = child->getCacheItemId();
        if (child->isFolder()) {
            // Only positive ids go to the cache for removal. The guid is noted in any case, but it
            // serves the log line alone.
            if (id > 0)
                folderIds.push_back(static_cast<unsigned int>(id));
            folderGuids.push_back(child->getGuid());
        } else {
            // Called for files only, so a deleted subtree gives one notification and one history
            // event for each known file and none for the folders inside it.
            reportDeletedChild(*child);
            if (id > 0)
                fileIds.push_back(static_cast<unsigned int>(id));
            fileGuids.push_back(child->getGuid());
        }
    }
    LOG(INFO) << "Removing folders :" << listForLog(folderGuids) << listForLog(folderIds)
              << " from cache because parent was removed";
    LOG(INFO) << "Removing files :" << listForLog(fileGuids) << listForLog(fileIds)
              << " from cache because parent was removed";
    // The rows are removed together after the loop, in one call for files and one for folders.
    m_cache.removeItems(fileIds);
    m_cache.removeFolders(folderIds);
}

// The location gives the side that lost the file. A Remote change removed it on this device:
// notification 53, history operation 5. A Local change removed it on the server: notification 56,
// history operation 6.
void PropagationManager::reportDeletedChild(const ChangeSyncItem &change)
{
    const bool remote = change.getChangeKind().location == ChangeLocation::Remote;
    m_eventSender.sendSyncItemNotification(std::to_string(change.getCacheItemId()),
        remote ? kDeletedLocallyNotification : kDeletedRemotelyNotification, change.getName());
    Nembrik::HistoryEvent event(change.getGuid(), change.getPath(),
        remote ? kHistoryLocalDelete : kHistoryRemoteDelete);
    event.setResult(kHistoryDone);
    m_eventSender.sendHistoryEvent(event);
}

// Gives the new items below a folder that exceeded the server's limits a cache row with the status
// OutOfBounds, and closes their changes so that no later step tries to upload them into a parent
// the server does not have.
bool PropagationManager::processChildsOfOutOfBoundsFolder(const ChangeSyncItem &folder,
    const ChangeList &changes)
{
    LOG(INFO) << "Folder " << LogUtils::obfuscatePath(folder.getPath())
              << " out of bounds, processing children...";
    // The cache calls take raw pointers, so this vector owns the entries and keeps them alive
    // until both calls at the end have returned.
    std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> owned;
    std::vector<Nembrik::DVStoreEntry *> files;
    std::vector<Nembrik::DVStoreEntry *> folders;
    for (ChangeSyncItem *child : childrenOf(folder, changes)) {
        LOG(DEBUG) << "Processing item: " << LogUtils::obfuscatePath(child->getPath());
        child->setProcessed(true);
        // An item with a cache item already has its row; adding another would record it twice. Its
        // change is closed all the same.
        if (child->getCacheItem() != nullptr)
            continue;
        std::unique_ptr<Nembrik::DVSyncableItem> entry;
        if (child->isFolder())
            entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        else
            entry = std::make_unique<Nembrik::DVSyncItemInfo>();
        entry->setLocalItemPath(child->getPath());
        entry->setName(child->getName());
        entry->setStatus(Nembrik::EItemInfoStatus::OutOfBounds);
        // The local id is copied only when the change has a local item; otherwise the entry keeps
        // its default.
        if (const LocalSyncItem *local = child->getLocalItem())
            entry->setLuid(local->getLuid());
        (child->isFolder() ? folders : files).push_back(entry.get());
        // Must come after the raw pointer was stored, because the move leaves entry empty.
        owned.push_back(std::move(entry));
    }
    // Files go first, and when they cannot be added the folders are not tried; true means that
    // both calls succeeded.
    return m_cache.addItems(files) && m_cache.addFolders(folders);
}

} // namespace Sync
