/*
 * Implements a single change to a file or folder, seen from its local, remote and cached side. A
 * ChangeSyncItem owns up to three items, and its getters answer from those present, in an order
 * that depends on the property. Path and parent guid can be overridden by texts that are allocated
 * only when needed. ChangeItemUtils builds changes from clones, leaving the source items
 * untouched, and SyncItemUtils compares the sides to classify a change.
 */
#include "sync/items/ChangeSyncItem.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

std::ostream &operator<<(std::ostream &out, ChangeType type)
{
    // Indexed by the numeric value of ChangeType, so the names must stay in the enum's order; a
    // value outside the table prints nothing.
    static const char *const names[] = {
        "NotDefined", "NotChanged", "Created",  "Deleted",         "Modified",
        "ReDownload", "RetryAdd",   "Disabled", "CreatedDisabled", "ModifiedDisabled"};
    const auto value = static_cast<int32_t>(type);
    if (value >= 0 && value < static_cast<int32_t>(sizeof(names) / sizeof(names[0])))
        out << names[value];
    return out;
}

std::ostream &operator<<(std::ostream &out, ChangeLocation location)
{
    if (location == ChangeLocation::Local)
        out << "Local";
    else if (location == ChangeLocation::Remote)
        out << "Remote";
    return out;
}

std::ostream &operator<<(std::ostream &out, ItemType type)
{
    if (type == ItemType::File)
        out << "FILE";
    else if (type == ItemType::Dir)
        out << "DIR";
    return out;
}

std::ostream &operator<<(std::ostream &out, const ChangeSyncItem &change)
{
    out << "{ " << change.getChangeType() << " " << change.getChangeKind().location << " "
        << change.getType() << " (" << change.getGuid() << ": "
        << Nembrik::LogUtils::obfuscatePath(change.getPath()) << ")}";
    return out;
}

// This overload leaves the remote item null and the next one leaves the local item null; a change
// that needs both starts from the remote overload and gets its local item afterwards.
ChangeSyncItem::ChangeSyncItem(ItemType type, std::unique_ptr<LocalSyncItem> localItem,
                               std::unique_ptr<CacheSyncItem> cacheItem)
    : m_localItem(std::move(localItem)), m_cacheItem(std::move(cacheItem)),
      m_type(static_cast<uint8_t>(type)), m_processed(false), m_selectiveSync(false),
      m_remoteParent(false)
{ }

ChangeSyncItem::ChangeSyncItem(ItemType type, std::unique_ptr<RemoteSyncItem> remoteItem,
                               std::unique_ptr<CacheSyncItem> cacheItem)
    : m_remoteItem(std::move(remoteItem)), m_cacheItem(std::move(cacheItem)),
      m_type(static_cast<uint8_t>(type)), m_processed(false), m_selectiveSync(false),
      m_remoteParent(false)
{ }

ChangeSyncItem::~ChangeSyncItem() = default;

// Creates the texts on first use. Getters test m_texts instead of calling this, so reading a
// change allocates nothing.
ChangeSyncItem::Texts &ChangeSyncItem::texts()
{
    if (!m_texts)
        m_texts = std::make_unique<Texts>();
    return *m_texts;
}

std::string ChangeSyncItem::getParentGuid() const
{
    // While the flag is set the guid is read from the remote item at each call; without a remote
    // item the answer is "".
    if (m_remoteParent)
        return m_remoteItem ? m_remoteItem->getParentGuid() : std::string();
    return m_texts ? m_texts->parentGuid : std::string();
}

void ChangeSyncItem::setParentGuid(const std::string &guid)
{
    // Any explicit guid, even an empty one, ends the following of the remote item.
    m_remoteParent = false;
    // Without texts an empty guid needs no storage, as the getter answers "" anyway; with texts it
    // must be written to replace the older value.
    if (m_texts || !guid.empty())
        texts().parentGuid = guid;
}

void ChangeSyncItem::followRemoteParentGuid()
{
    // From here on the stored guid is not read, until setParentGuid switches back to it.
    m_remoteParent = true;
    if (m_texts)
        m_texts->parentGuid.clear();
}

void ChangeSyncItem::setPath(const std::string &path)
{
    // Setting "" removes the override, and getPath goes back to the items.
    if (m_texts || !path.empty())
        texts().path = path;
}

// The override wins, then the local item, the remote item and the cache item. A remote item marked
// deleted is passed over, so a remote deletion without a local item takes its path from the cache.
std::string ChangeSyncItem::getPath() const
{
    if (m_texts && !m_texts->path.empty())
        return m_texts->path;
    if (m_localItem)
        return m_localItem->getPath();
    if (m_remoteItem && !m_remoteItem->isDeleted())
        return m_remoteItem->getPath();
    if (m_cacheItem)
        return m_cacheItem->getPath();
    return std::string();
}

// Unlike getPath, this looks neither at the overridden path nor at the deleted state of the remote
// item, so the name can differ from the last part of the path.
std::string ChangeSyncItem::getName() const
{
    if (m_localItem)
        return m_localItem->getName();
    if (m_remoteItem)
        return m_remoteItem->getName();
    if (m_cacheItem)
        return m_cacheItem->getName();
    return std::string();
}

// The local item is not asked: a change with only a local side has the guid "".
std::string ChangeSyncItem::getGuid() const
{
    if (m_remoteItem)
        return m_remoteItem->getGuid();
    if (m_cacheItem)
        return m_cacheItem->getGuid();
    return std::string();
}

// 0 means that no item is present; a change with only a cache item that lost its entry gives -1.
int64_t ChangeSyncItem::getSize() const
{
    if (m_localItem)
        return m_localItem->getSize();
    if (m_remoteItem)
        return m_remoteItem->getSize();
    if (m_cacheItem)
        return m_cacheItem->getSize();
    return 0;
}

void ChangeSyncItem::setLocalItem(std::unique_ptr<LocalSyncItem> localItem)
{
    // Frees the previous local item, so pointers taken from it earlier become invalid.
    m_localItem = std::move(localItem);
}

Nembrik::DVSyncableItem *ChangeSyncItem::getCacheEntry() const
{
    // Null can mean no cache item or a cache item without entry. The entry stays owned by the
    // cache item.
    return m_cacheItem ? m_cacheItem->getEntry() : nullptr;
}

Nembrik::DVSyncableItem *ChangeSyncItem::getRemoteEntry() const
{
    return m_remoteItem ? m_remoteItem->getEntry() : nullptr;
}

Nembrik::DVSyncItemInfo *ChangeSyncItem::getCacheSyncItemInfo() const
{
    return m_cacheItem ? m_cacheItem->getSyncItemInfo() : nullptr;
}

Nembrik::DVFolderItemInfo *ChangeSyncItem::getCacheFolderItemInfo() const
{
    return m_cacheItem ? m_cacheItem->getFolderItemInfo() : nullptr;
}

Nembrik::DVSyncItemInfo *ChangeSyncItem::getRemoteSyncItemInfo() const
{
    return m_remoteItem ? m_remoteItem->getSyncItemInfo() : nullptr;
}

Nembrik::DVFolderItemInfo *ChangeSyncItem::getRemoteFolderItemInfo() const
{
    return m_remoteItem ? m_remoteItem->getFolderItemInfo() : nullptr;
}

int32_t ChangeSyncItem::getCacheItemId() const
{
    return m_cacheItem ? m_cacheItem->getId() : 0;
}

std::unique_ptr<ChangeSyncItem> ChangeSyncItem::clone() const
{
    // The empty pointers are typed so that the remote overload is chosen even when there is no
    // remote item; the local item is added separately below.
    auto copy = std::make_unique<ChangeSyncItem>(
        getType(), m_remoteItem ? m_remoteItem->clone() : std::unique_ptr<RemoteSyncItem>(),
        m_cacheItem ? m_cacheItem->clone() : std::unique_ptr<CacheSyncItem>());
    if (m_localItem)
        copy->m_localItem = m_localItem->clone();
    // The processed flag is not among the copied fields, so the clone starts as unprocessed.
    copy->m_changeType = m_changeType;
    copy->m_location = m_location;
    copy->m_selectiveSync = m_selectiveSync;
    copy->m_targetStatus = m_targetStatus;
    copy->m_remoteParent = m_remoteParent;
    // The texts are copied, not shared, so a later setPath on one change does not show in the
    // other.
    if (m_texts)
        copy->m_texts = std::make_unique<Texts>(*m_texts);
    return copy;
}

std::unique_ptr<ChangeSyncItem> ChangeItemUtils::createItem(ChangeType type,
                                                            const LocalSyncItem *localItem,
                                                            const CacheSyncItem *cacheItem)
{
    if (localItem == nullptr && cacheItem == nullptr) {
        LOG(ERROR) << "Sync::ChangeItemUtils::createItem: cannot create change items: local and "
                      "cache item are null";
        return nullptr;
    }
    // The cache item's type wins when both are given; the check above ensures that localItem is
    // not null when it is used.
    const ItemType itemType = cacheItem != nullptr ? cacheItem->getType() : localItem->getType();
    auto change = std::make_unique<ChangeSyncItem>(
        itemType, localItem != nullptr ? localItem->clone() : std::unique_ptr<LocalSyncItem>(),
        cacheItem != nullptr ? cacheItem->clone() : std::unique_ptr<CacheSyncItem>());
    change->setChangeKind({type, ChangeLocation::Local});
    // A change without a cache item keeps an empty parent guid.
    if (cacheItem != nullptr)
        change->setParentGuid(cacheItem->getParentGuid());
    return change;
}

std::unique_ptr<ChangeSyncItem>
ChangeItemUtils::createReDownloadItem(const CacheSyncItem &cacheItem)
{
    // The remote item wraps its own clone of the cache entry, so both sides start out equal but
    // can be changed separately. There is no local item, even though the location is set to Local.
    auto change = std::make_unique<ChangeSyncItem>(
        cacheItem.getType(),
        std::make_unique<RemoteSyncItem>(cacheItem.getType(), cacheItem.cloneEntry()),
        cacheItem.clone());
    change->setChangeKind({ChangeType::ReDownload, ChangeLocation::Local});
    change->setParentGuid(cacheItem.getParentGuid());
    return change;
}

namespace {

// Used by both checks below, so that they agree on which two values count as pending.
bool isValidationPending(int32_t validationStatus)
{
    return validationStatus == 0 || validationStatus == 5;
}

} // namespace

// Needs a local item and a cache entry. Without them it logs an error and answers false, so false
// alone does not prove that the item stayed in place.
bool SyncItemUtils::isLocallyMoved(const ChangeSyncItem &change)
{
    const LocalSyncItem *local = change.getLocalItem();
    const Nembrik::DVSyncableItem *cache = change.getCacheEntry();
    if (local == nullptr || cache == nullptr) {
        LOG(ERROR) << "Sync::SyncItemUtils::isLocallyMoved: wrong intput parameters";
        return false;
    }
    return cache->getName() != local->getName() || cache->getLocalItemPath() != local->getPath();
}

// The parent guid is taken from the change, not from the remote entry, so the result depends on
// what setParentGuid or followRemoteParentGuid set last.
bool SyncItemUtils::isRemotelyMoved(const ChangeSyncItem &change)
{
    const Nembrik::DVSyncableItem *remote = change.getRemoteEntry();
    const Nembrik::DVSyncableItem *cache = change.getCacheEntry();
    if (remote == nullptr || cache == nullptr) {
        LOG(ERROR) << "Sync::SyncItemUtils::isRemotelyMoved: wrong intput parameters";
        return false;
    }
    // Not the path: the change's path may already be re-keyed below a folder moved on this
    // side, while the cache entry still holds the old one.
    return remote->getName() != cache->getName() || change.getParentGuid() != cache->getParentGuid();
}

bool SyncItemUtils::isUnvalidatedLocalChange(const ChangeSyncItem &change)
{
    const ChangeKind kind = change.getChangeKind();
    if (!change.isFile() || kind.location != ChangeLocation::Local ||
        (kind.type != ChangeType::Modified && kind.type != ChangeType::Deleted))
        return false;
    // Null also when the cache entry is not a file record. A pending validation counts only while
    // the entry's status is Synced.
    const Nembrik::DVSyncItemInfo *cache = change.getCacheSyncItemInfo();
    return cache != nullptr && isValidationPending(cache->getValidationStatus()) &&
        cache->getStatus() == static_cast<int32_t>(Nembrik::EItemInfoStatus::Synced);
}

bool SyncItemUtils::isMetadataOnlyRemoteChange(const ChangeSyncItem &change)
{
    if (!change.isFile() ||
        change.getChangeKind() != ChangeKind {ChangeType::Modified, ChangeLocation::Remote})
        return false;
    const Nembrik::DVSyncItemInfo *cache = change.getCacheSyncItemInfo();
    const Nembrik::DVSyncItemInfo *remote = change.getRemoteSyncItemInfo();
    if (cache == nullptr || remote == nullptr)
        return false;
    // An equal etag is taken as unchanged content. With cache validation 5, remote validation 1
    // and equal etags the answer is true; a remote validation of 5 gives false, although 5 is
    // accepted on the cache side.
    const int32_t remoteValidation = remote->getValidationStatus();
    return isValidationPending(cache->getValidationStatus()) &&
        (remoteValidation == 0 || remoteValidation == 1) &&
        cache->getRemoteItemEtag() == remote->getRemoteItemEtag();
}

} // namespace Sync
