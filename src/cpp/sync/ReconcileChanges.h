/*
 * Declares the stage that takes the local and remote change lists of a pass, together with the
 * cached items, and returns one list of changes. The constructor takes the collaborators as plain
 * pointers, while filters and the shared folder helper arrive later through setters. Both change
 * lists are passed as non-const references, whereas the cache list can only be read.
 */
#pragma once

// Minimal version of the reconciler: keeps the collaborators and filters it is given, resolves
// no folder-move conflicts, changes no path and reconciles to an empty list.

#include "sync/CacheSyncItem.h"
#include "sync/ChangeSyncItem.h"
#include "sync/SharedFolderHelper.h"
#include "sync/SyncItemList.h"
#include "sync/filters/Filter.h"
#include "sync/filters/InvalidCharsFilter.h"

#include <memory>
#include <string>
#include <vector>

// Forward declarations are enough because the header holds only pointers to these types; code that
// calls into them needs their own headers.
class EventSender;

namespace Nembrik {
class ExcludedItemsReport;
class FileSystemStoreInterface;
}

namespace Sync {

class IncomingItemsStore;

class ReconcileChanges
{
public:
    /// Every pointer is borrowed.
    ReconcileChanges(Nembrik::FileSystemStoreInterface *store, EventSender *eventSender,
                     Nembrik::ExcludedItemsReport *report, IncomingItemsStore *incomingStore,
                     const std::string &rootPath);

    // The three filters are handed over by unique_ptr, so the caller gives up ownership; each
    // member is null until its setter has run.
    void setFileTypeFilter(std::unique_ptr<Filter> filter);
    void setFileSizeFilter(std::unique_ptr<Filter> filter);
    void setInvalidCharsFilter(std::unique_ptr<InvalidCharsFilter> filter);
    void setSharedFolderHelper(std::shared_ptr<SharedFolderHelper> helper);
    void setFirstSync(bool firstSync);
    void setSelectedFolders(const std::vector<std::string> &folders);

    /// True when nothing was changed.
    bool processFolderMoveConflicts(SyncItemMultiList<ChangeSyncItem> &localChanges,
                                    SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                    const SyncItemList<CacheSyncItem> &cacheItems);
    void fixPathes(SyncItemMultiList<ChangeSyncItem> &localChanges,
                   SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                   const SyncItemList<CacheSyncItem> &cacheItems);
    SyncItemMultiList<ChangeSyncItem> reconcile(SyncItemMultiList<ChangeSyncItem> &localChanges,
                                                SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                                const SyncItemList<CacheSyncItem> &cacheItems);

private:
    // None of these four is freed here, so the objects behind them must outlive this one.
    Nembrik::FileSystemStoreInterface *m_store;
    EventSender *m_eventSender;
    Nembrik::ExcludedItemsReport *m_report;
    IncomingItemsStore *m_incomingStore;
    std::unique_ptr<Filter> m_fileTypeFilter;
    std::unique_ptr<Filter> m_fileSizeFilter;
    std::unique_ptr<InvalidCharsFilter> m_invalidCharsFilter;
    // Shared ownership keeps the helper alive while this object holds it, even after the caller
    // drops its own reference.
    std::shared_ptr<SharedFolderHelper> m_sharedFolderHelper;
    std::string m_rootPath;
    bool m_firstSync = false;
    std::vector<std::string> m_selectedFolders;
};

} // namespace Sync
