#pragma once

#include "core/selectiveSync/SelectiveSyncDataHandler.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/*
 * An in-memory copy of the selective-sync list, keyed by folder path in byte-wise order: which
 * folders are enabled, disabled or invalid, the user's changes, and writing them back. Every
 * operation holds the manager's mutex for its whole run, calls into the data handler included.
 */
class SelectiveSyncManager
{
public:
    /// Takes the data handler over; the cache starts empty.
    explicit SelectiveSyncManager(std::unique_ptr<SelectiveSyncDataHandler> dataHandler);
    virtual ~SelectiveSyncManager();

    /// Reloads the cache; with includeRoot the root folder's own entry too. On failure the cache
    /// keeps its content.
    bool readCache(bool includeRoot);
    /// Writes the cache back; an empty cache is not written (true).
    bool saveCache(bool includeRoot);

    std::vector<std::string> getEnabledFolders();
    std::vector<std::string> getDisabledFolders();
    std::vector<std::string> getInvalidFolders();

    /// False for an empty list, or at the first path made only of separators (paths before it
    /// keep their change). An unknown path is added, named after its last component.
    bool setEnabledFolders(const std::vector<std::string> &paths);
    bool setDisabledFolders(const std::vector<std::string> &paths);

    /// Reads the cache with the root entry, sets the enabled folders enabled again and writes
    /// them; false when no folder is enabled.
    bool resaveEnabledFolders();

private:
    std::vector<std::string> getFoldersByStatus(int32_t status);
    bool setFoldersStatus(const std::vector<std::string> &paths, int32_t status);

    std::unique_ptr<SelectiveSyncDataHandler> m_dataHandler;
    std::map<std::string, SelectiveSyncItemInfo> m_cache; // std::string compares byte-wise
    std::mutex m_mutex;
};
