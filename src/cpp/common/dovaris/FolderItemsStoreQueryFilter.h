#pragma once

#include "dovaris/ItemsStoreQueryFilter.h"

namespace Nembrik {

/// Query filter of the folder items store: as ItemsStoreQueryFilter, with the parent restriction
/// on "parent_id".
class FolderItemsStoreQueryFilter : public ItemsStoreQueryFilter
{
public:
    FolderItemsStoreQueryFilter() = default;
    ~FolderItemsStoreQueryFilter() override = default;

    std::string getWhereClause(std::vector<SqlValue> &binds) const override
    {
        return whereClause("parent_id", binds);
    }
};

} // namespace Nembrik
