#pragma once

// The sync engine of the file-system source: one call of sync is one pass over the root folder.
// Its phases are the rooms beside this one, in this order: scan/ (the local and the remote
// changes against the cache), reconcile/ (one list of changes), propagation/ (carrying them out);
// the new last sync time is stored between reconcile and propagation.

#include "dovaris/DVRequestStatus.h"
#include "sync/filters/Filter.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/pass/FileSystemSyncManagerInterface.h"
#include "sync/scan/LocalScannerInterface.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/utils/MediaRequestManagerFactory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EventSender;

namespace Nembrik {
class ExcludedItemsReport;
class FileSystemStore;
class SyncManagerConfig;
}

namespace Sync {

/// What a pass is built from besides the configuration and the stores (all filled in by
/// KEP::CoreFactory::getFileSystemSync).
struct FileSystemSyncParts
{
    /// The local scan with its filters; every scan of every pass uses it.
    std::unique_ptr<LocalScannerInterface> localScanner;
    /// The reconciler's filters, made anew for every pass (the reconciler takes them over).
    std::function<std::unique_ptr<Filter>()> makeFileSizeFilter;
    std::function<std::unique_ptr<Filter>()> makeFileTypeFilter;
    std::function<std::unique_ptr<InvalidCharsFilter>(const std::string &rootPath)> makeInvalidCharsFilter;
};

class FileSystemSync : public Nembrik::FileSystemSyncManagerInterface
{
public:
    /// The configuration and the store are borrowed; the incoming store and the parts are taken
    /// over. Every request of the pass (scans aside) goes through requestManagerFactory: the
    /// transfers, the twin checksums and the quota refresh. A last sync time of 0 makes this
    /// engine's passes first syncs.
    FileSystemSync(Nembrik::SyncManagerConfig &config, Nembrik::FileSystemStore *store,
                   std::unique_ptr<IncomingItemsStore> incomingStore,
                   const MediaRequestManagerFactory &requestManagerFactory, FileSystemSyncParts parts);
    ~FileSystemSync() override;

    Nembrik::DVSyncStatus sync(const std::string &rootPath) override;
    void setNotificationManager(std::shared_ptr<Nembrik::SyncProcessNotificationManager> manager) override;
    void cleanup() override;
    std::string getName() override { return m_name; }
    bool isFirstSync() override { return m_firstSync; }

private:
    SyncItemMultiList<ChangeSyncItem> getLocalChanges(const std::string &rootPath,
                                                      const SyncItemList<CacheSyncItem> &cacheItems,
                                                      const std::vector<std::string> &reenabledFolders,
                                                      const std::vector<std::string> &disabledFolders);
    Nembrik::DVRequestStatus getRemoteChanges(const std::string &rootPath,
                                              const SyncItemList<CacheSyncItem> &cacheItems,
                                              SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                              int64_t &serverTime, EventSender *eventSender);
    SyncItemMultiList<ChangeSyncItem> buildRemoteChanges(const std::string &rootPath,
                                                         const SyncItemList<CacheSyncItem> &cacheItems,
                                                         const char *countLine);
    bool performRestoredRootFolderActions(const std::vector<std::string> &reenabledFolders);
    void processExcludedItems(const Nembrik::ExcludedItemsReport &report);
    void logSummary(const SyncItemMultiList<ChangeSyncItem> &changes);
    void logSyncStep(const std::string &step);
    /// With no root folder in the cache: empties the caches and makes this pass a first sync
    /// over every server folder. False when the caches cannot be emptied.
    bool restartAsFirstSync();
    /// Logs and answers true once a write of the cache failed.
    bool cacheWriteFailed() const;
    std::string getSpoolDir();

    Nembrik::SyncManagerConfig &m_config;
    Nembrik::FileSystemStore *m_store;
    std::unique_ptr<IncomingItemsStore> m_incomingStore;
    MediaRequestManagerFactory m_requestManagerFactory;
    FileSystemSyncParts m_parts;
    std::shared_ptr<Nembrik::SyncProcessNotificationManager> m_notificationManager;
    std::string m_name;
    bool m_firstSync;
};

} // namespace Sync
