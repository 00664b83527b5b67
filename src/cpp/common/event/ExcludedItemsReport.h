#pragma once

#include "event/ExcludedItemInfo.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Nembrik {

/// The items a sync pass (or the application, from the sync process's messages) keeps out of
/// the sync: at most one record per item id, the latest report winning. Thread-safe.
class ExcludedItemsReport
{
public:
    /// Stores a copy of the record under its item id, replacing an earlier one; false (Error
    /// line, nothing stored) for an empty item id.
    bool addExcludedItem(const ExcludedItemInfo &item);
    /// Copies of the records with this reason, in item-id order.
    std::vector<ExcludedItemInfo> getExcludedItems(ExcludedItemReasonType reason) const;

private:
    mutable std::mutex m_mutex;                   // guards m_items
    std::map<std::string, ExcludedItemInfo> m_items; // by item id
};

} // namespace Nembrik
