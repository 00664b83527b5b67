#include "sync/ReconcileChanges.h"

namespace Sync {

ReconcileChanges::ReconcileChanges(Nembrik::FileSystemStoreInterface *store, EventSender *eventSender,
                                   Nembrik::ExcludedItemsReport *report,
                                   IncomingItemsStore *incomingStore, const std::string &rootPath)
    : m_store(store),
      m_eventSender(eventSender),
      m_report(report),
      m_incomingStore(incomingStore),
      m_rootPath(rootPath)
{
}

void ReconcileChanges::setFileTypeFilter(std::unique_ptr<Filter> filter)
{
    m_fileTypeFilter = std::move(filter);
}

void ReconcileChanges::setFileSizeFilter(std::unique_ptr<Filter> filter)
{
    m_fileSizeFilter = std::move(filter);
}

void ReconcileChanges::setInvalidCharsFilter(std::unique_ptr<InvalidCharsFilter> filter)
{
    m_invalidCharsFilter = std::move(filter);
}

void ReconcileChanges::setSharedFolderHelper(std::shared_ptr<SharedFolderHelper> helper)
{
    m_sharedFolderHelper = std::move(helper);
}

void ReconcileChanges::setFirstSync(bool firstSync)
{
    m_firstSync = firstSync;
}

void ReconcileChanges::setSelectedFolders(const std::vector<std::string> &folders)
{
    m_selectedFolders = folders;
}

bool ReconcileChanges::processFolderMoveConflicts(SyncItemMultiList<ChangeSyncItem> &,
                                                  SyncItemMultiList<ChangeSyncItem> &,
                                                  const SyncItemList<CacheSyncItem> &)
{
    return true;
}

void ReconcileChanges::fixPathes(SyncItemMultiList<ChangeSyncItem> &, SyncItemMultiList<ChangeSyncItem> &,
                                 const SyncItemList<CacheSyncItem> &)
{
}

SyncItemMultiList<ChangeSyncItem> ReconcileChanges::reconcile(SyncItemMultiList<ChangeSyncItem> &,
                                                              SyncItemMultiList<ChangeSyncItem> &,
                                                              const SyncItemList<CacheSyncItem> &)
{
    return SyncItemMultiList<ChangeSyncItem>();
}

} // namespace Sync
