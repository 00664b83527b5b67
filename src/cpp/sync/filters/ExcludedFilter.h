#pragma once

#include "sync/items/SyncItemTypes.h"
#include "sync/filters/Filter.h"

#include <regex>
#include <string>
#include <vector>

namespace Sync {

/*
 * Rejects items of one kind whose whole name matches one of the patterns (ECMAScript, letter
 * case ignored). Items of the other kind, empty names and an empty list pass. The patterns are
 * compiled once here; one that does not compile is logged as an Error and never matches.
 */
class ExcludedFilter : public Filter
{
public:
    ExcludedFilter(ItemType type, std::vector<std::string> patterns);
    bool filterItem(const SyncItem &item) const override;
    /// Whether a name of this filter's item type matches one of the patterns ("" never does).
    bool matchesName(const std::string &name) const;

private:
    ItemType m_type;
    std::vector<std::string> m_patterns;
    std::vector<std::regex> m_expressions;   // the patterns that compiled, in list order
};

} // namespace Sync
