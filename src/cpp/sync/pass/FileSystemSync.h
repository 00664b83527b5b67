#pragma once

// The sync engine of the file-system source: one call of sync is one pass over the root folder
// (scan both sides, build and reconcile the changes, store the new last sync time, propagate).

#include "core/sync/FileSystemSyncManagerInterface.h"
#include "dovaris/DVRequestStatus.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ClientConfig;
class EventSender;

namespace Nembrik {
class ExcludedItemsReport;
class FileSystemStore;
}

namespace Sync {

class FileSystemSync : public Nembrik::FileSystemSyncManagerInterface
{
public:
    /// The configuration and the store are borrowed; the incoming store is taken over. A last
    /// sync time of 0 makes this engine's passes first syncs.
    FileSystemSync(ClientConfig &config, Nembrik::FileSystemStore *store,
                   std::unique_ptr<IncomingItemsStore> incomingStore,
                   const MediaRequestManagerFactory &requestManagerFactory);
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
    std::string getSpoolDir();

    ClientConfig &m_config;
    Nembrik::FileSystemStore *m_store;
    std::unique_ptr<IncomingItemsStore> m_incomingStore;
    MediaRequestManagerFactory m_requestManagerFactory;
    std::shared_ptr<Nembrik::SyncProcessNotificationManager> m_notificationManager;
    std::string m_name;
    bool m_firstSync;
};

} // namespace Sync
