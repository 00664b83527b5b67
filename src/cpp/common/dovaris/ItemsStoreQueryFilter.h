#pragma once

#include "dovaris/QueryFilter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nembrik {

/// Query filter of the items store: an optional restriction to one parent folder id and one
/// condition. Column names, operators and connectors must be plain identifiers and one of the
/// listed words; anything else is refused (logged) and makes the filter invalid. Values are bound.
///
/// Example: setCondition("validation_status", "=", 0); addCondition("validation_status", "=", 5,
/// "OR"); setParentId(7) gives
///   WHERE parent_folder_id=? AND (validation_status =? OR validation_status =?)   binds 7, 0, 5
class ItemsStoreQueryFilter : public QueryFilter
{
public:
    ItemsStoreQueryFilter() = default;
    ~ItemsStoreQueryFilter() override = default;

    std::string getWhereClause(std::vector<SqlValue> &binds) const override;
    bool isValid() const override { return m_valid; }

    /// Restricts the rows to those whose parent column holds parentId.
    void setParentId(uint32_t parentId);

    /// Replaces the condition by column op value. Operators: = != <> < <= > >=.
    void setCondition(const std::string &column, const std::string &op, int64_t value);
    /// Appends " connector column op value" (connector "AND" or "OR"; ignored for the first term).
    void addCondition(const std::string &column, const std::string &op, int64_t value,
                      const std::string &connector);
    /// Replaces the condition by column op text, the text matched exactly.
    void addTextCondition(const std::string &column, const std::string &op, const std::string &value);
    /// Replaces the condition by column IN (values...); op must be "IN". No values match no row.
    void addTextCondition(const std::string &column, const std::string &op,
                          const std::vector<std::string> &values);

protected:
    std::string whereClause(const char *parentColumn, std::vector<SqlValue> &binds) const;

private:
    bool refuse(const char *method, const std::string &what);

    uint32_t m_parentId = 0;
    bool m_hasParent = false;
    std::string m_condition;            // with "?" placeholders
    std::vector<SqlValue> m_values;     // bound to the condition's placeholders in order
    bool m_valid = true;
};

} // namespace Nembrik
