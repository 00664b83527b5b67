#pragma once

// A scanner with the production filter set, and the cache entries a previous pass would have
// left for a scanned tree. Used by the local scan tests and benchmarks (no test framework here).

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/scan/LocalScanner.h"
#include "sync/items/SyncConstants.h"
#include "sync/filters/ExcludedFilter.h"
#include "sync/filters/FileSizeFilter.h"
#include "sync/filters/FileTypeFilter.h"
#include "sync/filters/HiddenItemsFilter.h"

#include <memory>
#include <string>
#include <vector>

namespace LocalTree {

inline std::unique_ptr<Sync::LocalScanner> standardScanner()
{
    using namespace Sync;
    using Nembrik::SyncConstants;
    auto scanner = std::make_unique<LocalScanner>();
    std::vector<std::unique_ptr<Filter>> filters;
    filters.push_back(std::make_unique<ExcludedFilter>(ItemType::Dir,
                                                       SyncConstants::getExcludedFolderPatterns()));
    filters.push_back(std::make_unique<ExcludedFilter>(ItemType::File,
                                                       SyncConstants::getExcludedFilePatterns()));
    filters.push_back(std::make_unique<FileSizeFilter>(1, FileSizeFilter::getSystemMaxFileSize()));
    filters.push_back(std::make_unique<FileTypeFilter>(SyncConstants::getExcludedFileExtensions()));
    std::vector<std::unique_ptr<LocalItemFilter>> skip;
    skip.push_back(std::make_unique<HiddenItemsFilter>());
    scanner->setFilters(std::move(filters));
    scanner->setSkipFilters(std::move(skip));
    return scanner;
}

inline std::string guidOf(const std::string &path) { return "g:" + path; }

/// The cache entries of a synced tree: guid "g:" + path, parent guid the parent's guid, status 1,
/// validation status 1, the local luid and checksum.
inline std::unique_ptr<Nembrik::DVSyncableItem> syncedEntry(const Sync::LocalSyncItem &local)
{
    std::unique_ptr<Nembrik::DVSyncableItem> record;
    if (local.isFolder()) {
        record = std::make_unique<Nembrik::DVFolderItemInfo>();
    } else {
        auto file = std::make_unique<Nembrik::DVSyncItemInfo>();
        file->setChecksum(local.getChecksum());
        file->setValidationStatus(1);
        file->setSize(local.getSize());
        record = std::move(file);
    }
    record->setLocalItemPath(local.getPath());
    record->setName(local.getName());
    record->setGuid(guidOf(local.getPath()));
    record->setParentGuid(guidOf(local.getPath().substr(0, local.getPath().rfind('/'))));
    record->setLuid(local.getLuid());
    record->setModificationTime(local.getModificationTime());
    record->setCreationTime(local.getCreationTime());
    record->setStatus(Nembrik::EItemInfoStatus::Synced);
    return record;
}

inline Sync::SyncItemList<Sync::CacheSyncItem>
synced(const Sync::SyncItemList<Sync::LocalSyncItem> &items)
{
    using namespace Sync;
    SyncItemList<CacheSyncItem> cache;
    for (const auto &entry : items)
        cache.add(std::make_unique<CacheSyncItem>(entry.second->getType(),
                                                  syncedEntry(*entry.second)));
    return cache;
}

} // namespace LocalTree
