#pragma once

#include "dovaris/DVStoreEntryTmpl.h"
#include "dovaris/EItemInfoStatus.h"
#include "event/ExcludedItemInfo.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/items/SyncItemTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class EventSender;

namespace Nembrik {
class ExcludedItemsReport;
class FileSystemStoreInterface;
class DVSyncableItem;
class DVSyncItemInfo;
} // namespace Nembrik

namespace Sync {

class Filter;
class InvalidCharsFilter;
class SharedFolderHelper;
class IncomingItemsStoreInterface;

using ChangeList = SyncItemMultiList<ChangeSyncItem>;
using CacheList = SyncItemList<CacheSyncItem>;

/*
 * Turns the local and the remote changes of one sync pass into the one list of changes that
 * propagation carries out: filters and selective sync first, then every remote change against
 * the local change with its guid or at its path (conflicts, twins), then the local changes left
 * (read-only shared folders). Before that, the sync run lets it resolve folder moves and re-path
 * the changes. Every change returned is a new object; the inputs keep their items and only their
 * processed flags change. Used for one pass, on one thread (twin checksums run on at most two
 * worker threads that reconcile starts and joins).
 *
 * No pass destroys unsynced work: a folder deleted on the server that holds local changes, or
 * items the cache does not know, is created again instead and only its cached, unchanged items
 * are deleted; a local edit always survives as an upload or a conflict copy.
 */
class ReconcileChanges
{
public:
    /// MD5 (lower-case hex) of the server content of a file record; "" when it cannot be had.
    using RemoteChecksumProvider = std::function<std::string(const Nembrik::DVSyncItemInfo &)>;

    /// The pointers are not owned and must outlive the reconciler.
    ReconcileChanges(Nembrik::FileSystemStoreInterface *store, EventSender *sender,
                     Nembrik::ExcludedItemsReport *report, IncomingItemsStoreInterface *inc,
                     const std::string &rootPath);
    ~ReconcileChanges();

    ReconcileChanges(const ReconcileChanges &) = delete;
    ReconcileChanges &operator=(const ReconcileChanges &) = delete;

    /// Take ownership, deleting the filter held before; a filter never set is not applied.
    void setFileTypeFilter(std::unique_ptr<Filter> filter);
    void setFileSizeFilter(std::unique_ptr<Filter> filter);
    void setInvalidCharsFilter(std::unique_ptr<InvalidCharsFilter> filter);
    /// While none is set, no change lies in a read-only folder.
    void setSharedFolderHelper(std::shared_ptr<SharedFolderHelper> helper);
    /// Switches on the progress events and the path-and-size twin rule of a first sync.
    void setFirstSync(bool firstSync);
    void setSelectedFolders(const std::vector<std::string> &folders);
    /// On passes after the first, a new file on both sides at one path is merged only when this
    /// tells that the server content equals the local file; without it such pairs are conflicts.
    void setRemoteChecksumProvider(RemoteChecksumProvider provider);

    /// Folders moved on both sides: circular local moves undone, moves of one folder on both
    /// sides written to the caches. True when nothing was changed; false when the lists must be
    /// built again.
    bool processFolderMoveConflicts(ChangeList &local, ChangeList &remote, const CacheList &cache);
    /// When a folder moved on either side: every change gets the path rebuilt from its
    /// ancestors and both lists are keyed anew (processed flags cleared). A change whose rebuilt
    /// path would leave the root folder is logged and dropped from its list for this pass.
    void fixPathes(ChangeList &local, ChangeList &remote, const CacheList &cache);

    /// The list of changes to propagate, ordered by path bytes.
    ChangeList reconcile(ChangeList &local, ChangeList &remote, const CacheList &cache);

    /// Twin rows are built, checksummed and written to the caches in batches of this many.
    static constexpr std::size_t kTwinRowsPerWrite = 1000;

    // Helpers shared by the handlers.
    std::unique_ptr<ChangeSyncItem> createCacheStatusChange(ChangeSyncItem &change,
                                                            Nembrik::EItemInfoStatus status);
    void sendHistoryEvent(const Nembrik::DVSyncableItem &entry, int operation, ItemType type);
    void sendExcludedHistoryEvent(const ChangeSyncItem &change, int code);
    void addExcludedItemToReport(const ChangeSyncItem &change,
                                 Nembrik::ExcludedItemReasonType reason);

private:
    using GuidIndex = std::multimap<std::string, ChangeSyncItem *>;
    /// A twin as found: the local and the remote change. Its cache row is built from them when it
    /// is written (processTwins), so both must live until then: in the lists that reconcile was
    /// given or builds, or, once dropped from those, in m_twinChanges.
    struct Twin
    {
        const ChangeSyncItem *local;
        const ChangeSyncItem *remote;
    };
    // A first pass finds a twin per item: blocks of a deque, not a vector's doubled spare room.
    using TwinList = std::deque<Twin>;

    ChangeList preprocessSelectiveSyncItems(ChangeList &remote, const CacheList &cache);
    ChangeList preprocessFilteredItems(ChangeList &local, ChangeList &remote);
    bool filterRemoteChange(ChangeSyncItem &change, const GuidIndex &localIndex, ChangeList &out);
    /// The changes with a guid, by guid (findLocalByGuid finds none without).
    static GuidIndex indexByGuid(const ChangeList &local);
    ChangeSyncItem *findLocalByGuid(const ChangeSyncItem &remote, const GuidIndex &index) const;

    // Conflicts of a remote change with a local change (same guid or same path).
    ChangeList handleConflict(ChangeSyncItem &local, const ChangeSyncItem &remote);
    ChangeList handleModificationConflict(ChangeSyncItem &local, const ChangeSyncItem &remote);
    ChangeList handleFileModificationConflict(ChangeSyncItem &local, const ChangeSyncItem &remote);
    /// The file was only moved or renamed here while the server changed only its content: the
    /// move goes up as it is and the server's bytes come down to the new place. Empty without
    /// marking anything when the two changes are not of that kind.
    ChangeList mergeLocalMoveWithRemoteEdit(ChangeSyncItem &local, const ChangeSyncItem &remote);
    ChangeList handleRemoteMetadataOnlyModificationConflict(ChangeSyncItem &local,
                                                            const ChangeSyncItem &remote);
    ChangeList handleRemoteDeletedLocalModifiedConflict(ChangeSyncItem &local,
                                                        const ChangeSyncItem &remote);
    ChangeList handleRemoteModifiedLocalDeleteConflict(ChangeSyncItem &local,
                                                       const ChangeSyncItem &remote);
    ChangeList handleRemoteModifiedLocalRedownload(ChangeSyncItem &local,
                                                   const ChangeSyncItem &remote);
    ChangeList handleRemoteDeleteLocalRedownload(ChangeSyncItem &local,
                                                 const ChangeSyncItem &remote);
    ChangeList handleBothDeletedConflict(ChangeSyncItem &local, const ChangeSyncItem &remote);
    /// Marks the local change processed and outputs a clone of the remote change.
    ChangeList keepRemoteChange(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                const char *what);
    /// localChanges, remoteChanges: the lists local and remote belong to; changes below a
    /// folder moved aside follow it.
    ChangeList handlePathConflict(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                  ChangeList &localChanges, ChangeList &remoteChanges);
    /// A server item made, moved or renamed onto the path of a folder made or moved here, or of
    /// a file moved here where the server puts a folder: the local item moves aside to a free
    /// conflict name, the local changes below it follow it there and go up in this pass (a moved
    /// item keeps its server item and is moved to that name), the server's item takes the path.
    /// Empty when the rename fails.
    ChangeList moveLocalItemAside(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                  ChangeList &localChanges, ChangeList &remoteChanges);
    ChangeList handleFirstSyncFilePathConflict(ChangeSyncItem &local, const ChangeSyncItem &remote,
                                               const std::vector<ChangeSyncItem *> &remotes);
    ChangeList duplicateConflictedFile(ChangeSyncItem &local, const ChangeSyncItem &remote);
    /// A new local item that goes up at a path where a server item arrives in this pass, the
    /// two never met as a pair (the local change became new in a conflict with its own server
    /// item, or a deleted folder is restored): twins are merged, otherwise the local item moves
    /// aside to a free conflict name, what lies below it on disk follows, and it goes up there.
    void moveNewItemsOffServerPaths(ChangeList &out);
    bool isRemoteMetadataOnlyChange(const ChangeSyncItem &remote) const;
    /// Renames the local file of the change to a free conflict name without replacing anything
    /// and reads the copy back as a Created change; null when that fails (logged).
    std::unique_ptr<ChangeSyncItem> makeConflictCopy(const ChangeSyncItem &local);

    // Twins.
    bool isTwin(const ChangeSyncItem &local, const ChangeSyncItem &remote);
    void mergeTwinFiles(ChangeSyncItem &local, const ChangeSyncItem &remote);
    void mergeTwinFolders(ChangeSyncItem &local, const ChangeSyncItem &remote);
    /// Writes the twins found into the caches, kTwinRowsPerWrite rows at a time, so that only
    /// one batch of rows is held at once.
    void processTwins();
    /// The rows of both twin lists into the caches, folders first, a batch at a time.
    void writeTwins();
    /// entries: one batch; done and total: the twin files checksummed before it and in all
    /// (the progress events count across batches).
    void calculateChecksumForTwins(std::vector<Nembrik::DVStoreEntry *> entries, int64_t done,
                                   int64_t total);
    struct ChecksumRun;
    void checksumWorker(ChecksumRun &run);

    // Remote deletions that meet no local change: what is not synced yet stays.
    ChangeList handleRemoteDeletion(ChangeSyncItem &remote, ChangeList &local,
                                    ChangeList &remoteChanges, const CacheList &cache);
    /// The local file at path (where the cache entry's item is now) whose server item is gone,
    /// as a new item to upload; the entry's cache row is removed.
    void uploadAsNewItem(const CacheSyncItem &cached, const std::string &path, ChangeList &out);
    /// A folder deleted here into which out brings server content, or whose server copy holds
    /// items this device filters (cached as excluded): the folder is restored instead of
    /// deleted on the server; true when handled so.
    bool keepLocallyDeletedFolder(ChangeSyncItem &local, ChangeList &out, const CacheList &cache);

    /// Renames a local folder back to where the cache has it, never replacing what stands
    /// there; false (Error) when it cannot.
    static bool moveFolderBack(const std::string &from, const std::string &to);

    // Read-only shared folders.
    bool touchesReadOnlyFolder(const ChangeSyncItem &change) const;
    ChangeList handleModificatonInReadOnlyFolder(ChangeSyncItem &change);
    ChangeList handleModificatonOnReadOnlyItem(ChangeSyncItem &change);

    Nembrik::FileSystemStoreInterface *m_store;
    EventSender *m_sender;
    Nembrik::ExcludedItemsReport *m_report;
    IncomingItemsStoreInterface *m_inc;
    std::unique_ptr<Filter> m_fileTypeFilter;
    std::unique_ptr<Filter> m_fileSizeFilter;
    std::unique_ptr<InvalidCharsFilter> m_invalidCharsFilter;
    std::shared_ptr<SharedFolderHelper> m_sharedFolderHelper;
    std::string m_rootPath;
    TwinList m_twinFiles;
    TwinList m_twinFolders;
    ChangeList m_twinChanges;   // changes of twins dropped from their lists before the rows are written
    bool m_firstSync = false;
    std::vector<std::string> m_selectedFolders;
    RemoteChecksumProvider m_remoteChecksum;
    std::vector<std::string> m_wholeDeletedFolders;   // server deletions with nothing to keep
};

} // namespace Sync
