#pragma once

#include "dovaris/EItemInfoStatus.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemTypes.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace Sync {

/*
 * One difference between the local disk, the cache and the server: which item changed, how and
 * on which side. Owns up to three items: a local item, a remote item and a cache item (each may
 * be absent). The constructor used does not say the side; the change kind does. A new change
 * has kind {NotDefined, Local}, is not processed, not a selective-sync change, has target status
 * 0 and an empty parent guid and rebuilt path. Destroying the change destroys its items.
 *
 * Pass a null item as a typed empty pointer (std::unique_ptr<LocalSyncItem>()), since a bare
 * nullptr matches both constructors.
 */
class ChangeSyncItem final
{
public:
    ChangeSyncItem(ItemType type, std::unique_ptr<LocalSyncItem> localItem,
                   std::unique_ptr<CacheSyncItem> cacheItem);
    ChangeSyncItem(ItemType type, std::unique_ptr<RemoteSyncItem> remoteItem,
                   std::unique_ptr<CacheSyncItem> cacheItem);
    ~ChangeSyncItem();

    ChangeSyncItem(const ChangeSyncItem &) = delete;
    ChangeSyncItem &operator=(const ChangeSyncItem &) = delete;

    ItemType getType() const { return static_cast<ItemType>(m_type); }
    bool isFile() const { return getType() == ItemType::File; }
    bool isFolder() const { return getType() == ItemType::Dir; }

    ChangeKind getChangeKind() const
    {
        return {static_cast<ChangeType>(m_changeType), static_cast<ChangeLocation>(m_location)};
    }
    void setChangeKind(ChangeKind kind)
    {
        m_changeType = static_cast<uint8_t>(kind.type);
        m_location = static_cast<uint8_t>(kind.location);
    }
    ChangeType getChangeType() const { return static_cast<ChangeType>(m_changeType); }

    /// Set once the change was propagated or resolved so that nothing is left to do.
    bool isProcessed() const { return m_processed; }
    void setProcessed(bool processed) { m_processed = processed; }
    /// A change made by selective sync: propagation only writes the target status into the
    /// cache entry.
    bool isSelectiveSyncChange() const { return m_selectiveSync; }
    void setSelectiveSyncChange(bool selectiveSync) { m_selectiveSync = selectiveSync; }
    Nembrik::EItemInfoStatus getTargetStatus() const { return m_targetStatus; }
    void setTargetStatus(Nembrik::EItemInfoStatus status) { m_targetStatus = status; }

    /// The guid set last; after followRemoteParentGuid and until the next set, the remote item's
    /// "parent_guid".
    std::string getParentGuid() const;
    void setParentGuid(const std::string &guid);
    /// The parent guid is the remote item's until one is set: a server change keeps no copy.
    void followRemoteParentGuid();

    /// The first that exists: the rebuilt path when not empty; the local item's path; the remote
    /// item's path unless it is a deleted placeholder; the cache item's path; else "".
    std::string getPath() const;
    /// Sets the rebuilt path.
    void setPath(const std::string &path);
    /// Local item, else remote item, else cache item; "" without any.
    std::string getName() const;
    /// Remote item, else cache item; "" without either.
    std::string getGuid() const;
    /// Local item, else remote item, else cache item; 0 without any.
    int64_t getSize() const;

    LocalSyncItem *getLocalItem() const { return m_localItem.get(); }
    RemoteSyncItem *getRemoteItem() const { return m_remoteItem.get(); }
    CacheSyncItem *getCacheItem() const { return m_cacheItem.get(); }
    /// Replaces the local item; the previous one is destroyed.
    void setLocalItem(std::unique_ptr<LocalSyncItem> localItem);

    /// The entries of the cache and the remote item; null when the item or its entry is absent.
    Nembrik::DVSyncableItem *getCacheEntry() const;
    Nembrik::DVSyncableItem *getRemoteEntry() const;
    /// Those entries as file or folder records when they are, else null.
    Nembrik::DVSyncItemInfo *getCacheSyncItemInfo() const;
    Nembrik::DVFolderItemInfo *getCacheFolderItemInfo() const;
    Nembrik::DVSyncItemInfo *getRemoteSyncItemInfo() const;
    Nembrik::DVFolderItemInfo *getRemoteFolderItemInfo() const;
    /// The cache entry's "id"; 0 without cache item or entry.
    int32_t getCacheItemId() const;

    /// A deep copy (clones of all three items), same kind, flags, target status, parent guid and
    /// rebuilt path; the copy is not processed.
    std::unique_ptr<ChangeSyncItem> clone() const;

private:
    struct Texts
    {
        std::string parentGuid;
        std::string path;   // rebuilt by the engine; "" until set
    };
    Texts &texts();

    // A first pass holds a change per item of either side, so a change is its three items, the
    // texts that few carry (apart) and eight bytes of kinds and flags: no virtual table, the
    // small enumerations in a byte each.
    std::unique_ptr<LocalSyncItem> m_localItem;
    std::unique_ptr<RemoteSyncItem> m_remoteItem;
    std::unique_ptr<CacheSyncItem> m_cacheItem;
    std::unique_ptr<Texts> m_texts;   // null: both ""
    Nembrik::EItemInfoStatus m_targetStatus = Nembrik::EItemInfoStatus::Pending;
    uint8_t m_type;                                                      // an ItemType
    uint8_t m_changeType = static_cast<uint8_t>(ChangeType::NotDefined); // with m_location, the kind
    uint8_t m_location = static_cast<uint8_t>(ChangeLocation::Local);
    bool m_processed : 1;
    bool m_selectiveSync : 1;
    bool m_remoteParent : 1;   // getParentGuid reads the remote item
};

/// "{ " type " " location " " FILE|DIR " (" guid ": " obfuscated path ")}" on one line.
std::ostream &operator<<(std::ostream &out, const ChangeSyncItem &change);

/// Factories of change items.
class ChangeItemUtils
{
public:
    /*
     * A change of kind {type, Local} with a copy of the local item and a clone of the cache item
     * (either may be null), the cache item's type when there is one (else the local item's), and
     * the cache entry's "parent_guid" as parent guid. Both null: Error
     * "cannot create change items: local and cache item are null", null.
     */
    static std::unique_ptr<ChangeSyncItem>
    createItem(ChangeType type, const LocalSyncItem *localItem, const CacheSyncItem *cacheItem);
    /// A change of kind {ReDownload, Local} with a remote item over a clone of the cache entry
    /// (not deleted) and a clone of the cache item; parent guid from the cache item.
    static std::unique_ptr<ChangeSyncItem> createReDownloadItem(const CacheSyncItem &cacheItem);
};

/// Questions the engine asks about a change. Text compares are exact (bytes, case-sensitive).
class SyncItemUtils
{
public:
    /// The local item's name or path differs from the cache entry's "name" or
    /// "local_item_path". Without local item or cache entry: Error, false.
    static bool isLocallyMoved(const ChangeSyncItem &change);
    /// The remote entry's name or the change's parent guid differs from the cache entry: the
    /// server moved or renamed the item itself. A folder moved above it is not its move. Without
    /// remote or cache entry: Error, false.
    static bool isRemotelyMoved(const ChangeSyncItem &change);
    /// A file change {Modified or Deleted, Local} whose cache file record has status 1 and
    /// validation status 0 or 5: the server has not finished checking the content.
    static bool isUnvalidatedLocalChange(const ChangeSyncItem &change);
    /// A file change {Modified, Remote} with cache and remote file records, cache validation 0
    /// or 5, remote validation 0 or 1 and equal "remote_item_etag": only the metadata changed.
    static bool isMetadataOnlyRemoteChange(const ChangeSyncItem &change);
};

} // namespace Sync
