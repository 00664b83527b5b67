#pragma once

#include "core/syncTagStatus/SyncTagStatusProviderInterface.h"
#include "dovaris/EItemInfoStatus.h"

#include <memory>
#include <string>
#include <vector>

namespace Nembrik {
class FileSystemStoreInterface;
}

namespace Sync {
class LocalScannerInterface;
}

/*
 * Answers sync-tag queries from six in-memory path lists, rebuilt from the item cache at start and
 * after each pass and updated from the pass's events; a path in no list is judged by the local
 * scanner's filters. No lock: one worker thread makes every call.
 *
 * Paths are taken as they come: on Linux "\" is a legal file-name character, so it is not read
 * as a separator.
 */
class CachedSyncTagStatusProvider : public SyncTagStatusProviderInterface
{
public:
    /// The store is borrowed; the scanner is owned and used for its filters only.
    CachedSyncTagStatusProvider(Nembrik::FileSystemStoreInterface *store,
                                std::unique_ptr<Sync::LocalScannerInterface> scanner,
                                const std::string &rootPath);
    ~CachedSyncTagStatusProvider() override;

    SyncTagItemStatus getItemStatus(const std::string &path) override;
    void rebuildCache() override;
    void setItemsInProgress(const std::vector<std::string> &paths) override;
    void updateFromHistoryEvent(const Nembrik::HistoryEvent &event) override;
    void updatePath(const std::string &path) override;
    void syncEnded() override { rebuildCache(); }

    SyncTagItemStatus convertToSyncTagItemStatus(Nembrik::EItemInfoStatus status, bool shared) const;
    /// For a path in no list: Excluded when it or a folder above it (below the root) is filtered,
    /// else InProgress. Throws Sync::FileNotFoundException for a path that does not exist.
    SyncTagItemStatus getStatusFromFilters(const std::string &path);

private:
    void removeFromAll(const std::string &path);

    Nembrik::FileSystemStoreInterface *m_store;
    std::unique_ptr<Sync::LocalScannerInterface> m_scanner;
    std::vector<std::string> m_errorPaths;
    std::vector<std::string> m_avValidatingPaths;
    std::vector<std::string> m_validationPendingPaths;
    std::vector<std::string> m_inProgressPaths;
    std::vector<std::string> m_sharedPaths;
    std::vector<std::string> m_syncedPaths;
    std::string m_rootPath;
};
