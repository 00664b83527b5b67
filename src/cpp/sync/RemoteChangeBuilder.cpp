/*
 * Stores the root path and the store pointer it is constructed with, and answers a build with an
 * empty list whatever items are passed.
 */
#include "sync/RemoteChangeBuilder.h"

namespace Sync {

RemoteChangeBuilder::RemoteChangeBuilder(const std::string &rootPath, IncomingItemsStore *incomingStore)
    : m_rootPath(rootPath), m_incomingStore(incomingStore)
{
}

SyncItemMultiList<ChangeSyncItem> RemoteChangeBuilder::build(const SyncItemMultiList<RemoteSyncItem> &,
                                                             const SyncItemList<CacheSyncItem> &)
{
    return SyncItemMultiList<ChangeSyncItem>();
}

} // namespace Sync
