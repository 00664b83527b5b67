#pragma once

#include "dovaris/DVStore.h"

#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

/// The store of file records (DVSyncItemInfo): tables "media_items" and "incoming_media_items".
/// Schema version 5 in the version table "items_store_version"; older versions are rewritten to
/// 5 without a schema change. Indexed on local_item_path, guid and validation_status.
class DVItemsStore : public DVStore
{
public:
    DVItemsStore(const std::string &tableName, const std::string &dbPath);
    ~DVItemsStore() override = default;

    /// A new ItemsStoreQueryFilter.
    std::unique_ptr<QueryFilter> createQueryFilter() const override;

    static constexpr uint32_t StoreVersion = 5;

protected:
    uint32_t getStoreVersion() const override { return StoreVersion; }
    std::string getVersionTableName() const override { return "items_store_version"; }
    bool upgrade(uint32_t savedVersion) override;
    std::vector<ColumnDescriptor> getColumns() const override;
    std::unique_ptr<DVStoreEntry> createEntry() const override;
    std::vector<std::string> getIndexedColumns() const override;
};

} // namespace Nembrik
