#pragma once

#include "sync/propagation/PropagateAction.h"

#include <string>
#include <vector>

class EventSender;

namespace Nembrik {
class FileSystemStore;
}

namespace Sync {

class IncomingItemsStore;

/*
 * Deletes a folder in the root folder that the server deleted. Only what the cache knows and
 * what is unchanged since the last sync goes; anything else below the folder stays, with the
 * folders that hold it, and its cache rows are removed so that the next pass uploads it as new.
 * Always Success.
 */
class DeleteLocalFolderAction : public PropagateAction
{
public:
    DeleteLocalFolderAction(Nembrik::FileSystemStore &cache, EventSender &eventSender,
        IncomingItemsStore &incomingStore);
    ~DeleteLocalFolderAction() override;

    DeleteLocalFolderAction(const DeleteLocalFolderAction &) = delete;
    DeleteLocalFolderAction &operator=(const DeleteLocalFolderAction &) = delete;

    Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const override;

private:
    /// Deletes the cached, unchanged content of the folder, deepest first, and the folder once it
    /// is empty; the ids of the cache rows met go to fileIds and folderIds. True when the folder
    /// is gone. The cache holds the folder's items below cachedFolder (another path than folder
    /// when the folder was moved here).
    bool removeKnownTree(const std::string &folder, const std::string &cachedFolder,
                         std::vector<unsigned int> &fileIds, std::vector<unsigned int> &folderIds) const;

    Nembrik::FileSystemStore &m_cache;
    EventSender &m_eventSender;
    IncomingItemsStore &m_incomingStore;
};

} // namespace Sync
