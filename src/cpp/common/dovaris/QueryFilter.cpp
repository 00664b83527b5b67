/*
 * Assembles a SELECT from a column list, a table, a WHERE clause and an order. The base class has
 * no condition; derived filters override getWhereClause, and getSelectStmt picks up their text and
 * bind values through the virtual call.
 */
#include "dovaris/QueryFilter.h"

namespace Nembrik {

std::string QueryFilter::getWhereClause(std::vector<SqlValue> &) const
{
    return std::string();
}

std::string QueryFilter::getSelectStmt(const std::vector<std::string> &columns,
                                       const std::string &tableName,
                                       const std::string &orderColumn, bool descending,
                                       std::vector<SqlValue> &binds) const
{
    // Checked before the clause is built, so an invalid filter leaves binds as it was.
    if (!isValid())
        return std::string();
    return "SELECT " + getColumnList(columns, tableName) + " FROM " + tableName + " "
           + getWhereClause(binds) + " " + getOrderByClause(orderColumn, descending);
}

std::string QueryFilter::getColumnList(const std::vector<std::string> &columns,
                                       const std::string &tableName) const
{
    if (columns.empty())
        return "*";
    std::string list;
    for (const std::string &column : columns) {
        if (!list.empty())
            list += ",";
        // Columns "id" and "guid" of table "t" give "t.id,t.guid".
        list += tableName + "." + column;
    }
    return list;
}

std::string QueryFilter::getOrderByClause(const std::string &orderColumn, bool descending) const
{
    if (orderColumn.empty())
        return std::string();
    return "ORDER BY " + orderColumn + (descending ? " DESC" : " ASC");
}

bool QueryFilter::isIdentifier(const std::string &text)
{
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // A digit is accepted only after the first character: "a1" passes, while "1a" and "a.b"
        // fail.
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

} // namespace Nembrik
