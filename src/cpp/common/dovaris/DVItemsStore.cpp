/*
 * Describes the file-record table to the DVStore base through overrides: its columns, its indexes,
 * the record and filter objects, and the upgrade step. The class adds no state here; table name
 * and database path go straight to the base.
 */
#include "dovaris/DVItemsStore.h"

#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/ItemsStoreQueryFilter.h"

namespace Nembrik {

DVItemsStore::DVItemsStore(const std::string &tableName, const std::string &dbPath)
    : DVStore(tableName, dbPath)
{
    // Called here, not left to the base constructor, because virtual calls made while DVStore is
    // being constructed would not reach this class's overrides.
    initialize();
}

std::unique_ptr<QueryFilter> DVItemsStore::createQueryFilter() const
{
    return std::make_unique<ItemsStoreQueryFilter>();
}

// Ignores the saved version and reports success without touching the table, so a column added to
// getColumns gets no migration from here.
bool DVItemsStore::upgrade(uint32_t)
{
    return true;
}

// Only "id" has both flags set; the initializers are positional, so keep their order.
std::vector<ColumnDescriptor> DVItemsStore::getColumns() const
{
    using T = ColumnType;
    return {
        {"id", T::Int32, true, true, 0},
        {"luid", T::Text, false, false, 0},
        {"guid", T::Text, false, false, 0},
        {"name", T::Text, false, false, 0},
        {"size", T::Int64, false, false, 0},
        {"creation_date", T::Int64, false, false, 0},
        {"modification_date", T::Int64, false, false, 0},
        {"content_type", T::Text, false, false, 0},
        {"status", T::Int32, false, false, 0},
        {"server_last_update", T::Int64, false, false, 0},
        {"url", T::Text, false, false, 0},
        {"parent_guid", T::Text, false, false, 0},
        {"remote_item_url", T::Text, false, false, 0},
        {"num_upload_failures", T::Int32, false, false, 0},
        {"local_item_path", T::Text, false, false, 0},
        {"remote_item_etag", T::Text, false, false, 0},
        {"local_item_etag", T::Text, false, false, 0},
        {"validation_status", T::Int32, false, false, 0},
        {"parent_folder_id", T::Int32, false, false, 0},
        {"server_modification_date", T::Int64, false, false, 0},
        {"checksum", T::Text, false, false, 0},
    };
}

std::unique_ptr<DVStoreEntry> DVItemsStore::createEntry() const
{
    return std::make_unique<DVSyncItemInfo>();
}

// Each name must match a getColumns entry exactly; rename both together.
std::vector<std::string> DVItemsStore::getIndexedColumns() const
{
    return {"local_item_path", "guid", "validation_status"};
}

} // namespace Nembrik
