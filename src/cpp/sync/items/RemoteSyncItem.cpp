/*
 * Builds remote items that own their record: around a given entry, around a fresh one that carries
 * only a guid, or as a copy of another item.
 */
#include "sync/items/RemoteSyncItem.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"

namespace Sync {

namespace {

// Every type other than Dir gets the file record.
std::unique_ptr<Nembrik::DVSyncableItem> placeholderEntry(ItemType type, const std::string &guid)
{
    std::unique_ptr<Nembrik::DVSyncableItem> entry;
    if (type == ItemType::Dir)
        entry = std::make_unique<Nembrik::DVFolderItemInfo>();
    else
        entry = std::make_unique<Nembrik::DVSyncItemInfo>();
    entry->setGuid(guid);
    return entry;
}

} // namespace

RemoteSyncItem::RemoteSyncItem(ItemType type, std::unique_ptr<Nembrik::DVSyncableItem> entry)
    : CacheSyncItem(type, std::move(entry))
{ }

RemoteSyncItem::RemoteSyncItem(ItemType type, const std::string &guid)
    : CacheSyncItem(type, placeholderEntry(type, guid))
{ }

std::unique_ptr<RemoteSyncItem> RemoteSyncItem::clone() const
{
    auto copy = std::make_unique<RemoteSyncItem>(getType(), cloneEntry());
    // The constructor leaves the flag false, so it is carried over here; the matched flag is not.
    copy->setDeleted(m_deleted);
    return copy;
}

} // namespace Sync
