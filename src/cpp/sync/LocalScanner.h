#pragma once

// Minimal version of the local scanner: a recursive walk that applies the filters to every item
// and does not descend into rejected folders. Links are not followed.

#include "sync/LocalScannerInterface.h"

namespace Sync {

/// The local item at the path; null when nothing exists there.
std::unique_ptr<LocalSyncItem> createLocalSyncItem(const std::string &path);

class LocalScanner : public LocalScannerInterface
{
public:
    LocalScanner() = default;
    ~LocalScanner() override = default;

    void setFilters(std::vector<std::unique_ptr<Filter>> filters) override;
    void setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters) override;
    bool isFiltered(const std::string &path) override;
    SyncItemList<LocalSyncItem> scanFolder(const std::string &path) override;
    SyncItemList<LocalSyncItem> scanPaths(const std::vector<std::string> &paths) const override;
    std::vector<std::string> scanSubfolders(const std::string &path) const override;

private:
    bool rejects(const LocalSyncItem &item) const;
    void walk(const std::string &path, SyncItemList<LocalSyncItem> &out) const;

    std::vector<std::unique_ptr<Filter>> m_filters;
    std::vector<std::unique_ptr<LocalItemFilter>> m_skipFilters;
};

} // namespace Sync
