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
 * compiled once here into one matcher; one that does not compile is logged as an Error and
 * never matches. Patterns made only of letters, '.', escaped characters, '+' and '*' (and '^'
 * and '$' at their ends) are matched without the regex engine and without allocating; the rest
 * are joined into one alternation.
 */
class ExcludedFilter : public Filter
{
public:
    ExcludedFilter(ItemType type, std::vector<std::string> patterns);
    bool filterItem(const SyncItem &item) const override;
    /// Whether a name of this filter's item type matches one of the patterns ("" never does).
    bool matchesName(const std::string &name) const;

    /// One atom of a simple pattern: a character (lower case; 0 = any but a line end) that
    /// occurs once, at least once or any number of times.
    struct Atom
    {
        char ch;
        enum Count : char { One, Some, Any } count;
    };

private:
    ItemType m_type;
    std::vector<std::string> m_patterns;
    std::vector<std::vector<Atom>> m_simple; // patterns the regex engine is not needed for
    std::vector<std::regex> m_expressions;   // the others: one alternation (or each alone)
};

} // namespace Sync
