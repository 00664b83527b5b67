#pragma once

#include "platform/device/ScratchArena.h"
#include "sync/filters/FolderVerdicts.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/items/SyncItemTypes.h"

#include <memory>
#include <string>

namespace Sync {

/*
 * Turns the server items of the remote-changes cache into the remote changes of a pass: each
 * item is paired with the cache entry of the same guid and kind, given its local path and
 * classified as Created, Deleted or Modified (renames and moves included), or pruned when
 * nothing changed. Items that need no further work are removed from the remote-changes cache.
 *
 * Server items are not trusted: an item that cannot be placed safely (an unsafe name of its own
 * or above it, a parent chain that loops, a path too long for the file system) yields no change,
 * is logged at Error and stays in the remote-changes cache; an item whose name, or a folder name
 * above it, the local scan leaves alone yields a change that only records status 15 in the
 * cache, so nothing is downloaded. The account's root folder (the cache's root-type folder) is
 * never changed by the server: a record of it, a second root-type record or a plain folder
 * record with its GUID yields no change, and items below it are placed at the root path.
 *
 * One object per build; the store is borrowed. The build's indexes (folders by guid, resolved
 * folder paths, folder verdicts) live in an arena of the object's, given back with it.
 */
class RemoteChangeBuilder
{
public:
    /*
     * Places the files of a store read (IncomingItemsStoreInterface::getPlacedItems) as build
     * would, so that each record is held with its path; build must then get the list that read
     * returned, with the same cache items.
     */
    class Placement : public IncomingItemsStoreInterface::FilePlacer
    {
    public:
        Placement(RemoteChangeBuilder &builder, const SyncItemList<CacheSyncItem> &cacheItems);
        void placeFolders(const SyncItemMultiList<RemoteSyncItem> &items) override;
        void placeFile(RemoteSyncItem &file) override;

    private:
        RemoteChangeBuilder &m_builder;
        const SyncItemList<CacheSyncItem> &m_cacheItems;
    };

    RemoteChangeBuilder(std::string rootPath, IncomingItemsStoreInterface *incomingStore);
    ~RemoteChangeBuilder();
    RemoteChangeBuilder(const RemoteChangeBuilder &) = delete;
    RemoteChangeBuilder &operator=(const RemoteChangeBuilder &) = delete;

    /// The changes, each stored under its path. Paths and deleted flags of the server items are
    /// set in place. A server item that makes a change moves into it; those that make none
    /// (pruned, skipped, refused) stay in serverItems.
    SyncItemMultiList<ChangeSyncItem> build(SyncItemMultiList<RemoteSyncItem> &serverItems,
                                            const SyncItemList<CacheSyncItem> &cacheItems);

    /// A change {type, Remote} that takes over remoteItem, with a clone of cacheItem (may be
    /// null); a Deleted change with a cache item carries the cache item's name. Null without
    /// remoteItem.
    std::unique_ptr<ChangeSyncItem> createItem(ChangeType type, std::unique_ptr<RemoteSyncItem> remoteItem,
                                               const CacheSyncItem *cacheItem) const;

    /// Folders always; files when their "remote_item_etag" texts agree.
    bool isETagEqual(const CacheSyncItem &cacheItem, const RemoteSyncItem &remoteItem) const;
    /// Folders: same share type and access. Folders have no ETag and a share may land within
    /// the second of the last update, so these are compared on their own. Files: true.
    bool isSharingEqual(const CacheSyncItem &cacheItem, const RemoteSyncItem &remoteItem) const;
    /// A file this device stored under another name than the server's (a path clash).
    static bool isStoredUnderLocalName(const CacheSyncItem &cacheItem);

    /// The local scan's name rules (dot-names, the volume information folder, the folder
    /// metadata file) reject the item's name or a folder name between the root and the item.
    bool isExcludedByName(const RemoteSyncItem &item) const;

private:
    struct Places;   // the folders by guid of both sides and the resolver over them

    /// The places of serverItems' folders and the cached folders, for placeFile and build.
    void prepare(const SyncItemMultiList<RemoteSyncItem> &serverItems,
                 const SyncItemList<CacheSyncItem> &cacheItems);
    /// Sets the path of a file that build would place and that can be placed.
    void placeFile(RemoteSyncItem &file);
    /// A record of the cached root folder (see the class comment).
    bool isRootRecord(const RemoteSyncItem &item) const;
    /// folder (strictly below the root) or a folder above it has a name the local scan leaves
    /// alone; judged once per folder per build.
    bool isExcludedFolder(const std::string &folder) const;

    std::string m_rootPath;
    IncomingItemsStoreInterface *m_incomingStore;
    Nembrik::ScratchArena m_scratch;            // before what lives in it
    std::unique_ptr<Places> m_places;           // set by prepare
    mutable FolderVerdicts m_excludedFolders;   // folders whose names the local filters exclude
};

} // namespace Sync
