#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Nembrik {

/// A value bound to one "?" of a statement.
using SqlValue = std::variant<int64_t, std::string>;

/// Builds the SELECT text of a store query. Statement texts hold identifiers from the store
/// classes and "?" placeholders only; every value goes into the bind list, in placeholder order.
class QueryFilter
{
public:
    QueryFilter() = default;
    virtual ~QueryFilter() = default;

    /// The WHERE clause ("" for none); appends the values its placeholders take to binds.
    virtual std::string getWhereClause(std::vector<SqlValue> &binds) const;
    /// "SELECT " columns " FROM " table " " where " " orderBy; "" when the filter is not valid.
    virtual std::string getSelectStmt(const std::vector<std::string> &columns,
                                      const std::string &tableName, const std::string &orderColumn,
                                      bool descending, std::vector<SqlValue> &binds) const;
    /// The names qualified as table.name and joined by ","; "*" for none.
    virtual std::string getColumnList(const std::vector<std::string> &columns,
                                      const std::string &tableName) const;
    /// "" for no order column, else "ORDER BY " column " ASC" or " DESC".
    virtual std::string getOrderByClause(const std::string &orderColumn, bool descending) const;
    /// False after a condition was refused (bad column name, operator or connector); a store runs
    /// no query with such a filter.
    virtual bool isValid() const { return true; }

    /// Whether text can stand in a statement as a column name: [A-Za-z_][A-Za-z0-9_]*.
    static bool isIdentifier(const std::string &text);
};

} // namespace Nembrik
