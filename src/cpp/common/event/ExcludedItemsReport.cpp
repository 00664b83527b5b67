/*
 * Collects excluded items in a map keyed by item id, with one mutex around both storing and
 * reading.
 */
#include "event/ExcludedItemsReport.h"

#include "utils/Logging.h"

namespace Nembrik {

bool ExcludedItemsReport::addExcludedItem(const ExcludedItemInfo &item)
{
    if (item.itemId.empty()) {
        LOG(ERROR) << "Nembrik::ExcludedItemsReport::addExcludedItem: missing item id";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    LOG(WARNING) << "Nembrik::ExcludedItemsReport::addExcludedItem: adding item with id: " << item.itemId;
    // Assignment replaces the whole record: an id reported again with another reason no longer
    // appears under the first one.
    m_items[item.itemId] = item;
    return true;
}

std::vector<ExcludedItemInfo> ExcludedItemsReport::getExcludedItems(ExcludedItemReasonType reason) const
{
    // Held until the copies are made, so the caller's list is unaffected by later reports.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ExcludedItemInfo> items;
    for (const auto &entry : m_items)
        if (entry.second.reason == reason)
            items.push_back(entry.second);
    return items;
}

} // namespace Nembrik
