#pragma once

#include "dovaris/DVRequestStatus.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/propagation/ErrorItem.h"

#include <string>
#include <vector>

class EventSender;

namespace Nembrik {
class FileSystemStore;
class SyncManagerConfig;
} // namespace Nembrik

namespace Sync {

class IncomingItemsStoreInterface;
class PropagateActionFactoryInterface;

/*
 * Carries out the reconciled change list of one sync run, in fixed phases:
 *   1. the paths of changed files go to the user interface;
 *   2. files are disabled;
 *   3. folders are created and updated (local and remote);
 *   4. files and folders are deleted;
 *   5. files are uploaded, then downloaded (ParallelPropagation);
 *   6. folders are disabled, deepest first.
 * A phase takes only changes not yet processed and marks each one it takes, so no change runs
 * twice. A status that ends the sync (SyncUtils::isEndSyncError) stops the run at once and is
 * its result; a cancel request seen after the transfers ends it with OperationCanceled.
 * A failed write of the cache (Nembrik::FileSystemStore::hasFailedWrite) stops it as well, with
 * InternalError: what the pass does beyond that could not be recorded.
 * Otherwise single failures are collected and the first one is the run's result.
 *
 * Children of a folder are found by one range query on the path-ordered list: its keys must be
 * the changes' paths (the owner re-inserts changes whose path changed).
 *
 * The four references and the incoming-changes cache are borrowed and must outlive the manager;
 * the transfers batch their writes of both caches (TransferWriteBatch).
 */
class PropagationManager
{
public:
    PropagationManager(const PropagateActionFactoryInterface &factory, EventSender &eventSender,
        Nembrik::FileSystemStore &cache, Nembrik::SyncManagerConfig &config,
        IncomingItemsStoreInterface *incoming = nullptr);

    PropagationManager(const PropagationManager &) = delete;
    PropagationManager &operator=(const PropagationManager &) = delete;

    /// Success when nothing failed, the first failure's status otherwise, or the status that
    /// stopped the run. The changes' processed flags and kinds are updated; the list is kept.
    Nembrik::DVRequestStatus propagateChanges(SyncItemMultiList<ChangeSyncItem> &&changes);

private:
    using ChangeList = SyncItemMultiList<ChangeSyncItem>;
    using Errors = std::vector<ErrorItem>;

    /// What one action did: nothing (no action), a status, or a status that ends the run.
    enum class Outcome { NoAction, Done, Stop };

    void sendChanges(const ChangeList &changes) const;
    Nembrik::DVRequestStatus propagateFileDisable(const ChangeList &changes, Errors &errors);
    Nembrik::DVRequestStatus propagateFolderUpdates(const ChangeList &changes, Errors &errors);
    Nembrik::DVRequestStatus propagateDeletes(const ChangeList &changes, Errors &errors);
    Nembrik::DVRequestStatus propagateTransfers(const ChangeList &changes, Errors &errors);
    Nembrik::DVRequestStatus propagateFolderDisable(const ChangeList &changes, Errors &errors);
    Nembrik::DVRequestStatus getResultStatus(const Errors &errors) const;
    /// One delete of the delete phase, with what a deleted folder's children then need.
    Outcome deleteItem(ChangeSyncItem &change, const ChangeList &changes, Errors &errors,
        Nembrik::DVRequestStatus &status);
    /// A server folder made or moved at the path of an item the server deleted in the same
    /// pass: that delete is carried out first, so the folder finds its path free.
    Outcome makeRoomForServerFolder(const ChangeSyncItem &folder, const ChangeList &changes,
        Errors &errors, Nembrik::DVRequestStatus &status);

    /// Marks every change below the folder processed; the refused folder's children wait for
    /// the next pass.
    void skipChangesOnChildren(const ChangeSyncItem &folder, const ChangeList &changes);
    /// A local folder move the server refused: skip the children and mark the folder and every
    /// cached item below its old path for download (status 17).
    void duplicateOnMoveError(const ChangeSyncItem &folder, const ChangeList &changes);
    /// After a folder delete: the children are done, their cache rows removed and their files
    /// reported as deleted.
    void processChildsOfDeletedFolder(const ChangeSyncItem &folder, const ChangeList &changes);
    /// A folder refused for the server's folder limits: uncached children get cache rows with
    /// status 8 so they are not attempted again. True when both store writes succeeded.
    bool processChildsOfOutOfBoundsFolder(const ChangeSyncItem &folder, const ChangeList &changes);
    /// The "DEL" notification and the history event of a file removed with its folder.
    void reportDeletedChild(const ChangeSyncItem &change);

    /// Runs the change's action; status is its result (rewritten when the run must stop).
    Outcome runAction(const ChangeSyncItem &change, Nembrik::DVRequestStatus &status);
    /// The common step of the file-disable, delete and folder-disable phases.
    Outcome runCommonStep(const ChangeSyncItem &change, const char *phase, Errors &errors,
        Nembrik::DVRequestStatus &status);
    void recordFailure(const ChangeSyncItem &change, Nembrik::DVRequestStatus status,
        Errors &errors) const;
    /// Moves a folder whose move the server refused back to its cached path; false when it
    /// stays where it is.
    bool restoreFolderMove(const ChangeSyncItem &folder) const;
    /// Whether a folder change moves the folder into another folder than the cache has it in.
    bool movesToAnotherParent(const ChangeSyncItem &folder) const;
    /// The changes strictly below the folder, in path order.
    std::vector<ChangeSyncItem *> childrenOf(const ChangeSyncItem &folder,
        const ChangeList &changes) const;
    /// Marks the children processed; their obfuscated paths.
    std::vector<std::string> markChildrenProcessed(const ChangeSyncItem &folder,
        const ChangeList &changes) const;

    const PropagateActionFactoryInterface &m_factory;
    EventSender &m_eventSender;
    Nembrik::FileSystemStore &m_cache;
    Nembrik::SyncManagerConfig &m_config;
    IncomingItemsStoreInterface *m_incoming;
};

} // namespace Sync
