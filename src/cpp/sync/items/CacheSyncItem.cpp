/*
 * Forwards getters and setters to the store entry the item owns, so a new path, size or date lands
 * in the entry itself. The accessors have to cope with a missing entry, because takeEntry leaves
 * the item alive without one. Paths have a shorter route: the constructor looks up their layout
 * index once, and pathView and pathParts search by property name only when there is none.
 */
#include "sync/items/CacheSyncItem.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncableItem.h"

#include <vector>

namespace Sync {

namespace {

const std::string kLocalItemPath = "local_item_path";

/// The layout index of the entry's path when the entry's class keeps it in a slot, else -1.
int8_t pathFieldOf(const Nembrik::DVSyncableItem *entry)
{
    const Nembrik::DVEntryLayout *layout = entry ? entry->getLayout() : nullptr;
    // Narrowed to the one byte of m_pathField, so a layout index must not exceed 127.
    return static_cast<int8_t>(layout ? layout->find(kLocalItemPath, Nembrik::FieldType::Text) : -1);
}

} // namespace

// m_pathField is declared before m_entry and therefore initialised first, while entry still holds
// the object. With the two members swapped, entry.get() would be null after the move and paths
// would always be searched by name.
CacheSyncItem::CacheSyncItem(ItemType type, std::unique_ptr<Nembrik::DVSyncableItem> entry)
    : SyncItem(type), m_pathField(pathFieldOf(entry.get())), m_entry(std::move(entry))
{ }

// Defined here because deleting the entry through unique_ptr needs the complete DVSyncableItem
// type.
CacheSyncItem::~CacheSyncItem() = default;

int64_t CacheSyncItem::getSize() const
{
    // -1 tells a missing entry apart from an empty file of size 0.
    return m_entry ? m_entry->getSize() : -1;
}

void CacheSyncItem::setSize(int64_t size)
{
    if (m_entry)
        m_entry->setSize(size);
}

std::string CacheSyncItem::getPath() const
{
    return m_entry ? m_entry->getLocalItemPath() : std::string();
}

std::string_view CacheSyncItem::pathView() const
{
    if (!m_entry)
        return std::string_view();
    // The index stays right for the item's whole life, as m_entry is never replaced, only emptied
    // by takeEntry.
    if (m_pathField >= 0)
        return m_entry->layoutText(m_pathField);
    return m_entry->findStringProperty(kLocalItemPath).value_or(std::string_view());
}

SyncPathView CacheSyncItem::pathParts() const
{
    if (!m_entry)
        return SyncPathView();
    if (m_pathField >= 0) {
        const auto parts = m_entry->layoutTextParts(m_pathField);
        return SyncPathView(parts.first, parts.second);
    }
    return m_entry->findStringProperty(kLocalItemPath).value_or(std::string_view());
}

void CacheSyncItem::setPath(const std::string &path)
{
    if (m_entry)
        m_entry->setLocalItemPath(path);
}

std::string CacheSyncItem::getName() const
{
    return m_entry ? m_entry->getName() : std::string();
}

void CacheSyncItem::setName(const std::string &name)
{
    if (m_entry)
        m_entry->setName(name);
}

int64_t CacheSyncItem::getModificationTime() const
{
    return m_entry ? m_entry->getModificationTime() : 0;
}

void CacheSyncItem::setModificationTime(int64_t seconds)
{
    if (m_entry)
        m_entry->setModificationTime(seconds);
}

int64_t CacheSyncItem::getCreationTime() const
{
    return m_entry ? m_entry->getCreationTime() : 0;
}

void CacheSyncItem::setCreationTime(int64_t seconds)
{
    if (m_entry)
        m_entry->setCreationTime(seconds);
}

int32_t CacheSyncItem::getId() const
{
    return m_entry ? m_entry->getId() : 0;
}

std::string CacheSyncItem::getGuid() const
{
    return m_entry ? m_entry->getGuid() : std::string();
}

std::string CacheSyncItem::getLuid() const
{
    return m_entry ? m_entry->getLuid() : std::string();
}

std::string CacheSyncItem::getParentGuid() const
{
    return m_entry ? m_entry->getParentGuid() : std::string();
}

int64_t CacheSyncItem::getServerLastUpdate() const
{
    return m_entry ? m_entry->getServerLastUpdate() : 0;
}

int32_t CacheSyncItem::getStatus() const
{
    return m_entry ? m_entry->getStatus() : 0;
}

std::string CacheSyncItem::getChecksum() const
{
    if (!isFile() || !m_entry)
        return std::string();
    return m_entry->getStringProperty("checksum");
}

bool CacheSyncItem::isMagicFolder() const
{
    // A folder item over a file record gets null from the cast and so counts as not magic.
    const Nembrik::DVFolderItemInfo *folder = getFolderItemInfo();
    return isFolder() && folder != nullptr && folder->isMagic();
}

Nembrik::DVSyncItemInfo *CacheSyncItem::getSyncItemInfo() const
{
    // dynamic_cast of a null pointer gives null, so a missing entry and a record of another class
    // look the same to the caller.
    return dynamic_cast<Nembrik::DVSyncItemInfo *>(m_entry.get());
}

Nembrik::DVFolderItemInfo *CacheSyncItem::getFolderItemInfo() const
{
    return dynamic_cast<Nembrik::DVFolderItemInfo *>(m_entry.get());
}

std::unique_ptr<Nembrik::DVSyncableItem> CacheSyncItem::takeEntry()
{
    // Moving from a unique_ptr leaves it null, which is what the checks in the other accessors
    // rely on.
    return std::move(m_entry);
}

std::unique_ptr<Nembrik::DVSyncableItem> CacheSyncItem::cloneEntry() const
{
    return std::unique_ptr<Nembrik::DVSyncableItem>(m_entry ? m_entry->clone() : nullptr);
}

std::unique_ptr<CacheSyncItem> CacheSyncItem::clone() const
{
    // Goes through the constructor, so the copy finds its path index from its own entry.
    return std::make_unique<CacheSyncItem>(getType(), cloneEntry());
}

} // namespace Sync
