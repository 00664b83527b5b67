#pragma once

// Minimal version: the local scanner's interface, until the local scanner lands.

#include "sync/LocalSyncItem.h"
#include "sync/SyncItemList.h"
#include "sync/filters/Filter.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Sync {

/// Thrown by isFiltered when nothing exists at the path.
class FileNotFoundException : public std::exception
{
public:
    const char *what() const noexcept override { return "File not found"; }
};

class LocalScannerInterface
{
public:
    virtual ~LocalScannerInterface() = default;
    virtual void setFilters(std::vector<std::unique_ptr<Filter>> filters) = 0;
    virtual void setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters) = 0;
    virtual bool isFiltered(const std::string &path) = 0;
    virtual SyncItemList<LocalSyncItem> scanFolder(const std::string &path) = 0;
    virtual SyncItemList<LocalSyncItem> scanPaths(const std::vector<std::string> &paths) const = 0;
    virtual std::vector<std::string> scanSubfolders(const std::string &path) const = 0;
};

} // namespace Sync
