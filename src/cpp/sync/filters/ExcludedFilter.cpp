#include "sync/filters/ExcludedFilter.h"

#include "sync/items/SyncItem.h"
#include "utils/Logging.h"

#include <utility>

namespace Sync {

ExcludedFilter::ExcludedFilter(ItemType type, std::vector<std::string> patterns)
    : m_type(type), m_patterns(std::move(patterns))
{
    m_expressions.reserve(m_patterns.size());
    for (const std::string &pattern : m_patterns) {
        try {
            m_expressions.emplace_back(pattern,
                                       std::regex::ECMAScript | std::regex::icase
                                           | std::regex::optimize);
        } catch (const std::regex_error &error) {
            LOG(ERROR) << "Sync::ExcludedFilter: invalid name pattern " << pattern << ": "
                       << error.what();
        }
    }
}

bool ExcludedFilter::filterItem(const SyncItem &item) const
{
    return item.getType() == m_type && matchesName(item.getName());
}

bool ExcludedFilter::matchesName(const std::string &name) const
{
    if (name.empty())
        return false;
    for (const std::regex &expression : m_expressions) {
        if (std::regex_match(name, expression))
            return true;
    }
    return false;
}

} // namespace Sync
