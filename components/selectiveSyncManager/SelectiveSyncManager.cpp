/*
 * Keeps folder states in a map between reading them from the data handler and writing them back.
 * Callers load the map with readCache, query or change it by status, and call saveCache to
 * persist; a change stays in memory until then. The public getters and setters differ only in the
 * status they pass to two shared private methods, which do the locking.
 */
#include "components/selectiveSyncManager/SelectiveSyncManager.h"

#include "utils/Logging.h"

SelectiveSyncManager::SelectiveSyncManager(std::unique_ptr<SelectiveSyncDataHandler> dataHandler)
    : m_dataHandler(std::move(dataHandler))
{
}

SelectiveSyncManager::~SelectiveSyncManager() = default;

bool SelectiveSyncManager::readCache(bool includeRoot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SelectiveSyncItemInfo> items;
    // The items go into a local list first, so the cache is cleared only after a successful read.
    if (!m_dataHandler || !m_dataHandler->getItems(items, includeRoot)) {
        LOG(ERROR) << "read item form provider failed";
        return false;
    }
    m_cache.clear();
    for (SelectiveSyncItemInfo &item : items) {
        // The key is copied out before the item is moved from. If a path occurs twice, the later
        // item wins.
        const std::string path = item.path;
        m_cache[path] = std::move(item);
    }
    return true;
}

bool SelectiveSyncManager::saveCache(bool includeRoot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SelectiveSyncItemInfo> items;
    items.reserve(m_cache.size());
    for (const auto &entry : m_cache)
        items.push_back(entry.second);
    // Tested before the handler, so an empty cache gives true even when there is no handler.
    if (items.empty()) {
        LOG(WARNING) << "no data found to persist on cache";
        return true;
    }
    if (!m_dataHandler || !m_dataHandler->updateItems(items, includeRoot)) {
        LOG(ERROR) << "SelectiveSyncManager::saveCache" << ": error updating cache";
        return false;
    }
    return true;
}

std::vector<std::string> SelectiveSyncManager::getEnabledFolders()
{
    return getFoldersByStatus(SelectiveSyncItemInfo::Enabled);
}

std::vector<std::string> SelectiveSyncManager::getDisabledFolders()
{
    return getFoldersByStatus(SelectiveSyncItemInfo::Disabled);
}

std::vector<std::string> SelectiveSyncManager::getInvalidFolders()
{
    return getFoldersByStatus(SelectiveSyncItemInfo::Invalid);
}

bool SelectiveSyncManager::setEnabledFolders(const std::vector<std::string> &paths)
{
    return setFoldersStatus(paths, SelectiveSyncItemInfo::Enabled);
}

bool SelectiveSyncManager::setDisabledFolders(const std::vector<std::string> &paths)
{
    return setFoldersStatus(paths, SelectiveSyncItemInfo::Disabled);
}

// Takes no lock itself: each step locks the mutex, which is not recursive, so holding it here
// would deadlock.
bool SelectiveSyncManager::resaveEnabledFolders()
{
    if (!readCache(true))
        return false;
    if (!setEnabledFolders(getEnabledFolders()))
        return false;
    return saveCache(true);
}

// The paths come out in the map's key order; with no match the list is empty.
std::vector<std::string> SelectiveSyncManager::getFoldersByStatus(int32_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> paths;
    for (const auto &entry : m_cache)
        if (entry.second.state == status)
            paths.push_back(entry.first);
    return paths;
}

bool SelectiveSyncManager::setFoldersStatus(const std::vector<std::string> &paths, int32_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (paths.empty())
        return false;
    for (const std::string &path : paths) {
        const auto found = m_cache.find(path);
        if (found != m_cache.end()) {
            found->second.state = status;
            continue;
        }
        // For /a/b/ end is 3 and slash is 2, so the name is the one character from index 3, b. For
        // b/ there is no earlier separator and the name is the first end + 1 = 1 character. The
        // key keeps the path as given, so /a/b and /a/b/ are separate entries.
        const size_t end = path.find_last_not_of('/');
        if (end == std::string::npos)
            return false;
        const size_t slash = path.find_last_of('/', end);
        SelectiveSyncItemInfo item;
        item.path = path;
        item.name = path.substr(slash == std::string::npos ? 0 : slash + 1,
                                slash == std::string::npos ? end + 1 : end - slash);
        item.state = status;
        m_cache.emplace(path, std::move(item));
    }
    return true;
}
