#pragma once

#include "sync/items/LocalSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/filters/Filter.h"
#include "sync/filters/LocalItemFilter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Sync {

/// The local scan as the sync run, the sync-tag status provider and the propagate actions see
/// it: what lies on disk at and below a path, minus what the filters reject.
class LocalScannerInterface
{
public:
    virtual ~LocalScannerInterface() = default;

    /// Take the list over; the filters of the list replaced are destroyed.
    virtual void setFilters(std::vector<std::unique_ptr<Filter>> filters) = 0;
    virtual void setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters) = 0;

    /// Whether a filter or skip filter rejects the item at path. Throws FileNotFoundException
    /// when nothing is there.
    virtual bool isFiltered(const std::string &path) = 0;
    /// The item at path and everything below it that no filter rejects; empty when the path
    /// does not exist or is itself rejected.
    virtual SyncItemList<LocalSyncItem> scanFolder(const std::string &path) = 0;
    /// Whether the result of a scan holds an item that no filter rejects; false drops it at once.
    /// A scan may call it from several threads at once, for each item once.
    using HoldTest = std::function<bool(const LocalSyncItem &)>;
    /// As scanFolder, the result holding only the items that hold accepts; a large tree then
    /// never needs all its items in memory at once.
    virtual SyncItemList<LocalSyncItem> scanFolder(const std::string &path, const HoldTest &hold) = 0;
    /// The union of scanFolder over the paths, a later path's item replacing an earlier one.
    virtual SyncItemList<LocalSyncItem> scanPaths(const std::vector<std::string> &paths) const = 0;
    /// Paths of the folders in scanFolder(path), in ascending byte order (the path itself first).
    virtual std::vector<std::string> scanSubfolders(const std::string &path) const = 0;
    /// The entries that the last scan met below its path and a filter rejected, each without
    /// what lies below it; the scanner keeps none of them after this call.
    virtual SyncItemList<LocalSyncItem> takeFilteredItems() = 0;
};

} // namespace Sync
