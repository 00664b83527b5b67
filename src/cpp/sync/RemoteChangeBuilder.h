#pragma once

// Minimal version of the remote change builder: finds no changes.

#include "sync/CacheSyncItem.h"
#include "sync/ChangeSyncItem.h"
#include "sync/RemoteSyncItem.h"
#include "sync/SyncItemList.h"

#include <string>

namespace Sync {

class IncomingItemsStore;

class RemoteChangeBuilder
{
public:
    /// The root path without trailing "/"; the store is borrowed.
    RemoteChangeBuilder(const std::string &rootPath, IncomingItemsStore *incomingStore);

    SyncItemMultiList<ChangeSyncItem> build(const SyncItemMultiList<RemoteSyncItem> &serverItems,
                                            const SyncItemList<CacheSyncItem> &cacheItems);

private:
    std::string m_rootPath;
    IncomingItemsStore *m_incomingStore;
};

} // namespace Sync
