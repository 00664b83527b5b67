/*
 * Decides by name whether an item is excluded, using two kinds of matcher prepared in the
 * constructor. Patterns that simpleForm can break into atoms go to m_simple, the others to
 * m_expressions. matchesName tries the atom lists through matchFrom and then the regexes, and the
 * first hit decides. Both routes have to agree on the rules: the whole name must match and letter
 * case is ignored.
 */
#include "sync/filters/ExcludedFilter.h"

#include "sync/items/SyncItem.h"
#include "utils/Logging.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

namespace Sync {

namespace {

constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;

char folded(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The atoms of a pattern in the simple form, or nothing when it needs the regex engine.
std::optional<std::vector<ExcludedFilter::Atom>> simpleForm(const std::string &pattern)
{
    using Atom = ExcludedFilter::Atom;
    std::vector<Atom> atoms;
    // A closing '$' is cut off, since the whole name has to match anyway. One after a backslash
    // stays: "a\$" keeps its full size of 3, while "tmp$" ends at 3 of 4. If that '$' is an anchor
    // after an escaped backslash, the loop gives the pattern up to the regex engine.
    const std::size_t end = !pattern.empty() && pattern.back() == '$'
            && (pattern.size() < 2 || pattern[pattern.size() - 2] != '\\')
        ? pattern.size() - 1
        : pattern.size();
    for (std::size_t i = !pattern.empty() && pattern[0] == '^' ? 1 : 0; i < end; ++i) {
        const char c = pattern[i];
        if (c == '+' || c == '*') {
            // A quantifier changes the atom before it, which must still be a plain One; a missing
            // atom or a second quantifier leaves the pattern to the regex engine.
            if (atoms.empty() || atoms.back().count != Atom::One)
                return std::nullopt;
            atoms.back().count = c == '+' ? Atom::Some : Atom::Any;
        } else if (c == '.') {
            // 0 marks the wildcard, so a literal NUL in a pattern is refused by the other
            // branches.
            atoms.push_back({0, Atom::One});
        } else if (c == '\\') {
            // An escaped punctuation character stands for itself; \d, \1 and the like do not.
            if (i + 1 >= end || pattern[i + 1] == '\0' || std::isalnum(static_cast<unsigned char>(pattern[i + 1])))
                return std::nullopt;
            // The index moves onto the escaped character here, so "\.a" gives a literal '.' and an
            // 'a', not a wildcard.
            atoms.push_back({folded(pattern[++i]), Atom::One});
        } else if (std::strchr("^$?()[]{}|", c) != nullptr || c == '\0') {
            return std::nullopt;
        } else {
            atoms.push_back({folded(c), Atom::One});
        }
    }
    return atoms;
}

bool fits(const ExcludedFilter::Atom &atom, char c)
{
    return atom.ch == 0 ? c != '\n' && c != '\r' : atom.ch == folded(c);
}

// Whether the atoms from a match the name from n to its end; patterns are short, so backtracking
// over the repeated atoms costs little.
bool matchFrom(const std::vector<ExcludedFilter::Atom> &atoms, std::size_t a, const std::string &name, std::size_t n)
{
    using Atom = ExcludedFilter::Atom;
    for (; a < atoms.size(); ++a) {
        const Atom &atom = atoms[a];
        if (atom.count == Atom::One) {
            if (n >= name.size() || !fits(atom, name[n]))
                return false;
            ++n;
            continue;
        }
        // Takes the longest run that fits, then gives characters back until the remaining atoms
        // match. For ".*\.tmp" and "x.tmp" the run ends at 5, and the rest matches once k has come
        // down to 1.
        std::size_t last = n;
        while (last < name.size() && fits(atom, name[last]))
            ++last;
        // k is compared before it is decremented, so it goes from last down to n, or to n + 1 for
        // Some, and the unsigned index cannot wrap.
        for (std::size_t k = last + 1; k-- > n + (atom.count == Atom::Some ? 1 : 0);) {
            if (matchFrom(atoms, a + 1, name, k))
                return true;
        }
        return false;
    }
    return n == name.size();
}

} // namespace

ExcludedFilter::ExcludedFilter(ItemType type, std::vector<std::string> patterns)
    : m_type(type), m_patterns(std::move(patterns))
{
    std::vector<std::string> others;
    bool joinable = true;
    for (const std::string &pattern : m_patterns) {
        try {
            // Compiled before the simple form is tried, so that an invalid pattern ends in the
            // catch below and joins neither list.
            std::regex checked(pattern, kFlags);
            if (auto atoms = simpleForm(pattern)) {
                m_simple.push_back(std::move(*atoms));
                continue;
            }
            // Group numbers change in an alternation: a back reference keeps its pattern alone.
            joinable = joinable && pattern.find('\\') == std::string::npos;
            others.push_back(pattern);
            m_expressions.push_back(std::move(checked));
        } catch (const std::regex_error &error) {
            LOG(ERROR) << "Sync::ExcludedFilter: invalid name pattern " << pattern << ": "
                       << error.what();
        }
    }
    // "a|b" and "c?d" become "(?:a|b)|(?:c?d)"; the groups keep an inner '|' from splitting its
    // neighbours.
    if (joinable && others.size() > 1) {
        std::string alternation;
        for (const std::string &pattern : others)
            alternation += (alternation.empty() ? "(?:" : "|(?:") + pattern + ")";
        try {
            std::regex joined(alternation, kFlags);
            // Cleared only after the joined regex has compiled, so a throw leaves the separate
            // ones in place.
            m_expressions.clear();
            m_expressions.push_back(std::move(joined));
        } catch (const std::regex_error &) {
            // Each pattern compiled alone: they stay apart.
        }
    }
}

bool ExcludedFilter::filterItem(const SyncItem &item) const
{
    return item.getType() == m_type && matchesName(item.getName());
}

bool ExcludedFilter::matchesName(const std::string &name) const
{
    // Without this test a pattern such as ".*" would match the empty name.
    if (name.empty())
        return false;
    for (const std::vector<Atom> &atoms : m_simple) {
        if (matchFrom(atoms, 0, name, 0))
            return true;
    }
    for (const std::regex &expression : m_expressions) {
        if (std::regex_match(name, expression))
            return true;
    }
    return false;
}

} // namespace Sync
