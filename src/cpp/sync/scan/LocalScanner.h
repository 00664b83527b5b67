#pragma once

#include "sync/scan/LocalScannerInterface.h"

#include <sys/types.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Sync {

/// Thrown by LocalScanner::isFiltered for a path where nothing exists.
class FileNotFoundException : public std::exception
{
public:
    const char *what() const noexcept override { return "File not found"; }
};

/*
 * The item for one path, or null when nothing exists there (or the path names something other
 * than a file or folder, e.g. a FIFO). A relative path is taken from the working folder; the
 * item's path carries no trailing "/". Links are followed. Times are whole seconds as 32-bit
 * unsigned values (4294967295 for a time outside that range); the creation time is the birth
 * time where the file system keeps one, else the modification time. Hidden: the name begins
 * with ".".
 */
std::unique_ptr<LocalSyncItem> createLocalSyncItem(const std::string &path);

/*
 * Scans the local disk. Each folder is listed once (readdir) and each entry is stat'ed once. Listed: files, folders and links to files
 * whose target lies inside the scanned path. Not listed: FIFOs, sockets, devices, broken links,
 * links to folders (never entered, so a scan cannot leave the tree or loop through a link),
 * links to files outside the scanned path, and names that are not valid UTF-8, which are logged
 * and kept for getInvalidNamePaths. A folder reached twice on one path (a bind mount of an
 * ancestor) is not entered again.
 *
 * One call at a time. A scan lists folders on several threads (up to 8, fewer on fewer cores),
 * started as folders wait to be listed, so the filters and the hold test are called from several
 * threads at once, each item once; the results do not depend on the threads. The filters are
 * applied in list order, then the skip filters; the first that rejects an item drops it together
 * with its subtree; the item itself is kept for takeFilteredItems.
 */
class LocalScanner : public LocalScannerInterface
{
public:
    LocalScanner();
    ~LocalScanner() override;

    void setFilters(std::vector<std::unique_ptr<Filter>> filters) override;
    void setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters) override;

    bool isFiltered(const std::string &path) override;
    SyncItemList<LocalSyncItem> scanFolder(const std::string &path) override;
    SyncItemList<LocalSyncItem> scanFolder(const std::string &path, const HoldTest &hold) override;
    SyncItemList<LocalSyncItem> scanPaths(const std::vector<std::string> &paths) const override;
    std::vector<std::string> scanSubfolders(const std::string &path) const override;
    SyncItemList<LocalSyncItem> takeFilteredItems() override;

    /// Raw paths (parent path + "/" + the undecodable name) of the entries the last scan left
    /// out because their names are not valid UTF-8.
    std::vector<std::string> getInvalidNamePaths() const { return m_invalidNamePaths; }

private:
    struct Walk;
    struct WalkPart;
    struct WalkPending;

    bool isRejected(const LocalSyncItem &item) const;
    SyncItemList<LocalSyncItem> scan(const std::string &path, const HoldTest *hold = nullptr) const;
    using FolderKey = std::pair<dev_t, ino_t>;
    using Folders = std::vector<std::pair<std::unique_ptr<LocalSyncItem>, FolderKey>>;
    /// Adds the folder's files to the part and returns its subfolders; closes folderFd.
    Folders readFolder(const Walk &walk, WalkPart &part, const std::string &folderPath, int folderFd) const;
    /// One thread of the walk: lists pending folders until none is left.
    void walkFolders(Walk &walk, WalkPart &part) const;
    /// Lists one pending folder into the part (unless it lies on its own path) and keeps its
    /// item; returns its subfolders.
    Folders enterFolder(const Walk &walk, WalkPart &part, WalkPending &folder) const;

    std::vector<std::unique_ptr<Filter>> m_filters;
    std::vector<std::unique_ptr<LocalItemFilter>> m_skipFilters;
    mutable std::vector<std::string> m_invalidNamePaths;
    mutable SyncItemList<LocalSyncItem> m_filteredItems;   // rejected entries of the last scan
    unsigned m_threads;                                     // of one scan, the caller's included
};

} // namespace Sync
