#pragma once

#include "core/selectiveSync/SelectiveSyncDataHandler.h"

#include <mutex>

namespace Nembrik {
class DVStoreInterface;
}

/// The selective-sync list over the folder store of the item cache (borrowed, may be null). Each
/// call holds the handler's mutex throughout; a write is one store transaction.
class FoldersStoreDataHandler : public SelectiveSyncDataHandler
{
public:
    explicit FoldersStoreDataHandler(Nembrik::DVStoreInterface *folderStore);

    bool getItems(std::vector<SelectiveSyncItemInfo> &rows, bool override) override;
    bool updateItems(const std::vector<SelectiveSyncItemInfo> &rows, bool override) override;

private:
    Nembrik::DVStoreInterface *m_folderStore;
    std::mutex m_mutex;
};
