#pragma once

#include "dovaris/DVSyncItemInfo.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace Sync {

/*
 * A file record of the incoming-changes cache as a pass holds it. Its download address, about a
 * third of a record's bytes and rarely read, is kept as a pattern that the records of one server
 * share: the address with the record's guid and "remote_item_etag" cut out, which the record's
 * own guid and etag fill in again. So the record holds "remote_item_url" as "" among its fields
 * and gives the address through getStoredRemoteItemUrl and getRemoteItemUrl; a clone is a plain
 * file record with the address among its fields, as the caches store it.
 *
 * The address follows the record's guid and etag, which a held server record never changes. An
 * address that fits no pattern (or once the patterns are many) stays among the fields. The
 * record keeps its pattern's number in the fields' tag, so it takes no more room than a plain
 * file record.
 */
class HeldServerFileRecord final : public Nembrik::DVSyncItemInfo
{
public:
    /// The record held so, or record itself when its address fits no pattern.
    static std::unique_ptr<Nembrik::DVSyncItemInfo> hold(std::unique_ptr<Nembrik::DVSyncItemInfo> record);

    std::string getStoredRemoteItemUrl() const override;
    /// The dump of a clone: the address shows among the fields.
    void dump(std::ostream &out) const override;

private:
    HeldServerFileRecord(const Nembrik::DVSyncItemInfo &record, uint8_t pattern)
        : DVSyncItemInfo(record)
    {
        setFieldsTag(pattern);
    }
};

} // namespace Sync
