#pragma once

// Minimal version of the local change builder: finds no changes and marks nothing.

#include "sync/CacheSyncItem.h"
#include "sync/ChangeSyncItem.h"
#include "sync/LocalSyncItem.h"
#include "sync/SyncItemList.h"

#include <string>
#include <vector>

namespace Sync {

class LocalChangeBuilder
{
public:
    SyncItemMultiList<ChangeSyncItem> build(const SyncItemList<LocalSyncItem> &localItems,
                                            const SyncItemList<CacheSyncItem> &cacheItems,
                                            const std::vector<std::string> &reenabledFolders,
                                            const std::vector<std::string> &disabledFolders) const;
};

} // namespace Sync
