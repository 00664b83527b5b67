#include "sync/filters/ExcludedFilter.h"

#include "sync/SyncItem.h"

namespace Sync {

ExcludedFilter::ExcludedFilter(ItemType type, const std::vector<std::string> &patterns)
    : m_type(type), m_patterns(patterns)
{
    for (const std::string &pattern : m_patterns)
        m_expressions.emplace_back(pattern, std::regex::ECMAScript);
}

bool ExcludedFilter::filterItem(const SyncItem &item) const
{
    if (item.getType() != m_type)
        return false;
    const std::string name = item.getName();
    for (const std::regex &expression : m_expressions) {
        if (std::regex_search(name, expression))
            return true;
    }
    return false;
}

} // namespace Sync
