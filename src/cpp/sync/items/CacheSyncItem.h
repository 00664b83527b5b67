#pragma once

#include "sync/items/SyncItem.h"
#include "sync/items/SyncPathView.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Nembrik {
class DVSyncableItem;
class DVSyncItemInfo;
class DVFolderItemInfo;
} // namespace Nembrik

namespace Sync {

/*
 * A view on one store entry, which the item owns: a file record (DVSyncItemInfo) or a folder
 * record (DVFolderItemInfo), or none at all. The accessors read and write the entry without
 * copying it. Without an entry the getters give size -1, "" and 0, and the setters do nothing.
 */
class CacheSyncItem : public SyncItem
{
public:
    /// Takes ownership of the entry (which may be null).
    CacheSyncItem(ItemType type, std::unique_ptr<Nembrik::DVSyncableItem> entry);
    ~CacheSyncItem() override;

    /// "size"; -1 without entry.
    int64_t getSize() const override;
    void setSize(int64_t size) override;
    /// "local_item_path".
    std::string getPath() const override;
    /// The path without a copy, valid until the entry changes. A path held below a shared root
    /// is given whole again in the entry by this call.
    std::string_view pathView() const;
    /// The path in the parts the entry holds it in, without a copy and without rewriting the
    /// entry; valid until the entry changes (SyncItemList orders by it).
    SyncPathView pathParts() const;
    void setPath(const std::string &path) override;
    /// "name".
    std::string getName() const override;
    void setName(const std::string &name) override;
    /// The entry's dates in seconds (stored as milliseconds); 0 without entry.
    int64_t getModificationTime() const override;
    void setModificationTime(int64_t seconds) override;
    int64_t getCreationTime() const override;
    void setCreationTime(int64_t seconds) override;

    /// Row id "id"; 0 without entry (-1 for an entry that has none).
    int32_t getId() const;
    std::string getGuid() const;
    std::string getLuid() const;
    std::string getParentGuid() const;
    /// "server_last_update" in seconds; 0 without entry.
    int64_t getServerLastUpdate() const;
    /// "status" (an EItemInfoStatus value, -1 when the entry has none); 0 without entry.
    int32_t getStatus() const;
    /// "checksum" of a file item's entry; "" for a folder item, whatever its entry holds.
    std::string getChecksum() const;
    /// A folder item over a folder record of the account's root folder ("type" 1).
    bool isMagicFolder() const;

    /// The owned entry itself, or null.
    Nembrik::DVSyncableItem *getEntry() const { return m_entry.get(); }
    /// The entry as a file or folder record when it is one, else null (no copy).
    Nembrik::DVSyncItemInfo *getSyncItemInfo() const;
    Nembrik::DVFolderItemInfo *getFolderItemInfo() const;
    /// A clone of the entry for the caller; null without entry.
    std::unique_ptr<Nembrik::DVSyncableItem> cloneEntry() const;
    /// Hands the entry itself to the caller; the item has none afterwards.
    std::unique_ptr<Nembrik::DVSyncableItem> takeEntry();

    /// A cache item of the same item type over a clone of the entry, not matched. RemoteSyncItem
    /// hides this with its own clone; through a CacheSyncItem pointer the copy is a cache item.
    std::unique_ptr<CacheSyncItem> clone() const;

private:
    // Before m_entry, so that it takes the base's tail padding: one per cache row.
    int8_t m_pathField;   // the layout index of the entry's path, -1: found by name
    std::unique_ptr<Nembrik::DVSyncableItem> m_entry;
};

} // namespace Sync
