#pragma once

#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"

#include <vector>

namespace Sync {

/// The incoming-changes cache: the server changes of a pass that wait to be carried out.
class IncomingItemsStoreInterface
{
public:
    /*
     * Gives the file records their local paths while the store reads them, before each is made
     * the record the pass holds: a record that gets its path after it is held grows into a new
     * block and leaves its first one behind, one hole per file of the account on a first pass.
     */
    class FilePlacer
    {
    public:
        virtual ~FilePlacer() = default;
        /// The items read before the first file, every folder among them, marked deleted where
        /// they are; files among them are left alone.
        virtual void placeFolders(const SyncItemMultiList<RemoteSyncItem> &items) = 0;
        /// One file record, marked deleted where it is; may set its path.
        virtual void placeFile(RemoteSyncItem &file) = 0;
    };

    virtual ~IncomingItemsStoreInterface() = default;

    virtual bool clear() = 0;
    virtual bool removeItem(const RemoteSyncItem &item) = 0;
    virtual bool removeItems(const std::vector<RemoteSyncItem *> &items) = 0;
    /// Takes the items over: their entries go into the cache, the list is left empty.
    virtual bool updateItems(SyncItemMultiList<RemoteSyncItem> &&items) = 0;
    virtual SyncItemMultiList<RemoteSyncItem> getItems() = 0;
    /// As getItems, each file given to placer as above; the items keep the keys getItems gives.
    virtual SyncItemMultiList<RemoteSyncItem> getPlacedItems(FilePlacer &placer)
    {
        SyncItemMultiList<RemoteSyncItem> items = getItems();
        placer.placeFolders(items);
        for (RemoteSyncItem *item : items.getAllItems()) {
            if (item->isFile())
                placer.placeFile(*item);
        }
        return items;
    }
    virtual bool removeFoldersByIds(const std::vector<unsigned int> &ids) = 0;
    virtual bool removeFilesByIds(const std::vector<unsigned int> &ids) = 0;
    /// Write batching of the cache (Nembrik::DVStoreInterface::beginBatch).
    virtual void beginBatch() {}
    virtual bool commitBatch() { return true; }
    virtual bool endBatch() { return true; }
    virtual void discardBatch() {}
};

} // namespace Sync
