#pragma once

// Minimal version: rejects items of one kind whose name matches one of the patterns.

#include "sync/SyncItemTypes.h"
#include "sync/filters/Filter.h"

#include <regex>
#include <string>
#include <vector>

namespace Sync {

class ExcludedFilter : public Filter
{
public:
    ExcludedFilter(ItemType type, const std::vector<std::string> &patterns);
    bool filterItem(const SyncItem &item) const override;

private:
    ItemType m_type;
    std::vector<std::string> m_patterns;
    std::vector<std::regex> m_expressions;
};

} // namespace Sync
