#pragma once

#include "dovaris/DVStore.h"

#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

/// The store of folder records (DVFolderItemInfo): tables "folder_items" and
/// "incoming_folder_items". Schema version 3 in the version table "store_version"; a table of
/// version 2 or less gains "link_id" (INTEGER64 DEFAULT -1). Indexed on local_item_path, guid,
/// parent_guid, status and link_id.
class DVFolderItemsStore : public DVStore
{
public:
    DVFolderItemsStore(const std::string &tableName, const std::string &dbPath);
    ~DVFolderItemsStore() override = default;

    /// A new FolderItemsStoreQueryFilter.
    std::unique_ptr<QueryFilter> createQueryFilter() const override;

    static constexpr uint32_t StoreVersion = 3;

protected:
    uint32_t getStoreVersion() const override { return StoreVersion; }
    std::string getVersionTableName() const override { return "store_version"; }
    bool upgrade(uint32_t savedVersion) override;
    std::vector<ColumnDescriptor> getColumns() const override;
    std::unique_ptr<DVStoreEntry> createEntry() const override;
    std::vector<std::string> getIndexedColumns() const override;
};

} // namespace Nembrik
