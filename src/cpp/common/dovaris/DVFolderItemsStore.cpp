/*
 * Supplies DVStore with what is particular to folder records: the columns and indexes of the
 * table, its upgrade step, and the matching entry and query filter.
 */
#include "dovaris/DVFolderItemsStore.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/FolderItemsStoreQueryFilter.h"

namespace Nembrik {

DVFolderItemsStore::DVFolderItemsStore(const std::string &tableName, const std::string &dbPath)
    : DVStore(tableName, dbPath)
{
    // Called from this constructor because virtual calls made during DVStore's own constructor
    // would not reach the overrides below.
    initialize();
}

std::unique_ptr<QueryFilter> DVFolderItemsStore::createQueryFilter() const
{
    return std::make_unique<FolderItemsStoreQueryFilter>();
}

bool DVFolderItemsStore::upgrade(uint32_t savedVersion)
{
    // A table saved as version 2 goes on to gain the column, while version 3 is left alone. The
    // default -1 equals the link id of a new DVFolderItemInfo, so old rows read as having no link.
    if (savedVersion >= 3)
        return true;
    return addColumnIfMissing("link_id", "INTEGER64", "-1");
}

std::vector<ColumnDescriptor> DVFolderItemsStore::getColumns() const
{
    using T = ColumnType;
    // Each column has a field of the same name and type in DVFolderItemInfo::layout(). A new
    // column needs its field there too, and existing tables get it only through a step in upgrade
    // with a higher StoreVersion.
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
        {"parent_guid", T::Text, false, false, 0},
        {"type", T::Int32, false, false, 0},
        {"parent_id", T::Int32, false, false, 0},
        {"local_item_path", T::Text, false, false, 0},
        {"device_name", T::Text, false, false, 0},
        {"share_type", T::Int32, false, false, 0},
        {"access", T::Int32, false, false, 0},
        {"share_allowed", T::Int32, false, false, 0},
        {"link_allowed", T::Int32, false, false, 0},
        {"company", T::Int32, false, false, 0},
        {"link_id", T::Int64, false, false, 0},
    };
}

std::unique_ptr<DVStoreEntry> DVFolderItemsStore::createEntry() const
{
    return std::make_unique<DVFolderItemInfo>();
}

std::vector<std::string> DVFolderItemsStore::getIndexedColumns() const
{
    return {"local_item_path", "guid", "parent_guid", "status", "link_id"};
}

} // namespace Nembrik
