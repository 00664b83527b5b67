/*
 * Collects conditions on a store query as SQL text with "?" marks, and beside it the values for
 * those marks. Each setter checks column, operator and connector before it touches the text, then
 * adds text and values together, so the two stay in step. The parent restriction is kept apart
 * from the condition and joined to it only when the clause is built. A refused term marks the
 * filter invalid until a call that replaces the condition starts afresh.
 */
#include "dovaris/ItemsStoreQueryFilter.h"

#include "utils/Logging.h"

#include <algorithm>
#include <array>

namespace Nembrik {

namespace {

bool isComparison(const std::string &op)
{
    static const std::array<const char *, 7> ops = {"=", "!=", "<>", "<", "<=", ">", ">="};
    return std::any_of(ops.begin(), ops.end(), [&](const char *o) { return op == o; });
}

// Only all-upper or all-lower words pass: "And" is refused.
bool isConnector(const std::string &connector)
{
    return connector == "AND" || connector == "OR" || connector == "and" || connector == "or";
}

} // namespace

bool ItemsStoreQueryFilter::refuse(const char *method, const std::string &what)
{
    LOG(ERROR) << method << ": invalid " << what;
    m_valid = false;
    return false;
}

void ItemsStoreQueryFilter::setParentId(uint32_t parentId)
{
    // The flag, not the id, says whether a parent is set, so parent 0 is a real restriction.
    // Replacing the condition leaves the parent in place.
    m_parentId = parentId;
    m_hasParent = true;
}

void ItemsStoreQueryFilter::setCondition(const std::string &column, const std::string &op,
                                         int64_t value)
{
    // With the old condition cleared, addCondition sees a first term and does not check the empty
    // connector passed below.
    m_condition.clear();
    m_values.clear();
    m_valid = true;
    addCondition(column, op, value, std::string());
}

void ItemsStoreQueryFilter::addCondition(const std::string &column, const std::string &op,
                                         int64_t value, const std::string &connector)
{
    const char *method = "Nembrik::ItemsStoreQueryFilter::addCondition";
    if (!isIdentifier(column))
        refuse(method, "column name");
    else if (!isComparison(op))
        refuse(method, "operator");
    else if (!m_condition.empty() && !isConnector(connector))
        refuse(method, "connector");
    // Also true after an earlier refusal: later terms are dropped even when they are well formed,
    // so a query never runs with part of its condition.
    if (!m_valid)
        return;
    if (!m_condition.empty())
        m_condition += " " + connector + " ";
    m_condition += column + " " + op + "?";
    m_values.emplace_back(value);
}

void ItemsStoreQueryFilter::addTextCondition(const std::string &column, const std::string &op,
                                             const std::string &value)
{
    const char *method = "Nembrik::ItemsStoreQueryFilter::addTextCondition";
    m_condition.clear();
    m_values.clear();
    m_valid = true;
    if (!isIdentifier(column))
        refuse(method, "column name");
    else if (!isComparison(op))
        refuse(method, "operator");   // "IN" takes the list form
    if (!m_valid)
        return;
    m_condition = column + " " + op + " ?";
    m_values.emplace_back(value);
}

void ItemsStoreQueryFilter::addTextCondition(const std::string &column, const std::string &op,
                                             const std::vector<std::string> &values)
{
    const char *method = "Nembrik::ItemsStoreQueryFilter::addTextCondition";
    m_condition.clear();
    m_values.clear();
    m_valid = true;
    if (!isIdentifier(column))
        refuse(method, "column name");
    else if (op != "IN")
        refuse(method, "operator");
    if (!m_valid)
        return;
    // Two values give "IN (?,?)". None give "IN ()", which SQLite accepts as an empty list.
    m_condition = column + " IN (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_condition += i ? ",?" : "?";
        m_values.emplace_back(values[i]);
    }
    m_condition += ")";
}

std::string ItemsStoreQueryFilter::whereClause(const char *parentColumn,
                                               std::vector<SqlValue> &binds) const
{
    std::string clause;
    // The parent's value must be bound first because its "?" comes first in the text.
    if (m_hasParent) {
        clause = std::string("WHERE ") + parentColumn + "=?";
        // Widened to the integer type SqlValue holds, so ids above 2147483647 stay positive.
        binds.emplace_back(int64_t(m_parentId));
    }
    if (!m_condition.empty()) {
        // Parenthesised, so that an OR condition does not escape the parent restriction.
        clause += clause.empty() ? "WHERE " + m_condition : " AND (" + m_condition + ")";
        binds.insert(binds.end(), m_values.begin(), m_values.end());
    }
    return clause;
}

std::string ItemsStoreQueryFilter::getWhereClause(std::vector<SqlValue> &binds) const
{
    return whereClause("parent_folder_id", binds);
}

} // namespace Nembrik
