#pragma once

#include "sync/items/CacheSyncItem.h"

#include <memory>
#include <string>

namespace Sync {

/*
 * A server record of the current pass. Its path is the entry's "local_item_path", which the
 * remote scan fills with the path rebuilt from the parent chain (empty for records parsed from
 * server replies). The deleted flag marks an item that stands for a server deletion.
 */
class RemoteSyncItem : public CacheSyncItem
{
public:
    /// Takes ownership of the entry; not deleted.
    RemoteSyncItem(ItemType type, std::unique_ptr<Nembrik::DVSyncableItem> entry);
    /// Deletion placeholder: a new entry holding only the guid (a folder record, with its
    /// defaults, for a folder; an empty file record for a file). The deleted flag stays false;
    /// the remote scan sets it.
    RemoteSyncItem(ItemType type, const std::string &guid);
    ~RemoteSyncItem() override = default;

    bool isDeleted() const { return m_deleted; }
    void setDeleted(bool deleted) { m_deleted = deleted; }

    /// A remote item over a clone of the entry (none when there is none), same deleted flag.
    std::unique_ptr<RemoteSyncItem> clone() const;

private:
    bool m_deleted = false;
};

} // namespace Sync
