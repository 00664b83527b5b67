#pragma once

#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/items/SyncItemTypes.h"

#include <map>
#include <string>
#include <vector>

namespace Nembrik {
class FileSystemStoreInterface;
}

namespace Sync {

/// Cache items by guid (non-owning); a file and a folder may share a guid, and so may several
/// items. Items without a guid are indexed under "".
using GuidIndex = std::multimap<std::string, CacheSyncItem *>;

/// The index over every item of a SyncItemList or SyncItemMultiList of cache or remote items.
template <class List>
GuidIndex buildGuidIndex(const List &items)
{
    GuidIndex index;
    for (const auto &entry : items)
        index.emplace(entry.second->getGuid(), entry.second.get());
    return index;
}

/// The first item indexed under exactly guid whose type is type; null for an empty guid or when
/// none matches.
CacheSyncItem *findItemByGuid(ItemType type, const std::string &guid, const GuidIndex &index);

/*
 * The incoming-changes cache over the file-system store of the incoming tables (not owned). A
 * server record that arrives again, in a later pass or later in the same batch, replaces the
 * waiting one (matched by guid and item type) instead of being added twice; a record without a
 * guid is never stored. Deleted items are stored with status 19 and come back marked deleted.
 */
class IncomingItemsStore : public IncomingItemsStoreInterface
{
public:
    explicit IncomingItemsStore(Nembrik::FileSystemStoreInterface *store);
    ~IncomingItemsStore() override = default;

    bool clear() override;
    /// Deletes the item's row by its kind; false (logged) for an item without an entry.
    bool removeItem(const RemoteSyncItem &item) override;
    /// Folder ids and file ids removed separately (both always run); true when both succeed.
    bool removeItems(const std::vector<RemoteSyncItem *> &items) override;
    /// Updates the rows of known items (by guid and type) and adds the others; all four bulk
    /// writes are tried; true only when all succeed. The items' entries are written themselves,
    /// not copies: each item leaves the list as it is queued, so the list ends empty.
    bool updateItems(SyncItemMultiList<RemoteSyncItem> &&items) override;
    /// Every cached folder, then every cached file, keyed by path.
    SyncItemMultiList<RemoteSyncItem> getItems() override;
    SyncItemMultiList<RemoteSyncItem> getPlacedItems(FilePlacer &placer) override;
    /// An empty list succeeds without touching the store.
    bool removeFoldersByIds(const std::vector<unsigned int> &ids) override;
    bool removeFilesByIds(const std::vector<unsigned int> &ids) override;
    void beginBatch() override;
    bool commitBatch() override;
    bool endBatch() override;
    void discardBatch() override;

private:
    SyncItemMultiList<RemoteSyncItem> readItems(FilePlacer *placer);

    Nembrik::FileSystemStoreInterface *m_store;
};

} // namespace Sync
