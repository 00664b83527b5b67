#pragma once

#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"

#include <vector>

namespace Sync {

/// The incoming-changes cache: the server changes of a pass that wait to be carried out.
class IncomingItemsStoreInterface
{
public:
    virtual ~IncomingItemsStoreInterface() = default;

    virtual bool clear() = 0;
    virtual bool removeItem(const RemoteSyncItem &item) = 0;
    virtual bool removeItems(const std::vector<RemoteSyncItem *> &items) = 0;
    /// Takes the items over: their entries go into the cache, the list is left empty.
    virtual bool updateItems(SyncItemMultiList<RemoteSyncItem> &&items) = 0;
    virtual SyncItemMultiList<RemoteSyncItem> getItems() = 0;
    virtual bool removeFoldersByIds(const std::vector<unsigned int> &ids) = 0;
    virtual bool removeFilesByIds(const std::vector<unsigned int> &ids) = 0;
    /// Write batching of the cache (Nembrik::DVStoreInterface::beginBatch).
    virtual void beginBatch() {}
    virtual bool commitBatch() { return true; }
    virtual bool endBatch() { return true; }
    virtual void discardBatch() {}
};

} // namespace Sync
