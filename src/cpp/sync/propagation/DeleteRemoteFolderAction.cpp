#include "sync/propagation/DeleteRemoteFolderAction.h"

#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/propagation/ServerVersionCheck.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Sync {

namespace {
constexpr int kHistoryRemoteDelete = 6;
constexpr int kHistoryDone = 1;

// InvalidResponse is not among them: unknown server codes and unreadable replies map to it, and
// taking such a refusal as done would drop the row of a folder that is still on the server.
bool countsAsDeleted(Nembrik::DVRequestStatus status)
{
    switch (status) {
    case Nembrik::DVRequestStatus::Success:
    case Nembrik::DVRequestStatus::ErrorRetrievingMediaItem:
    case Nembrik::DVRequestStatus::ItemInTrash:
    case Nembrik::DVRequestStatus::FolderInvalidFolderId:
        return true;
    default:
        return false;
    }
}
} // namespace

DeleteRemoteFolderAction::DeleteRemoteFolderAction(Nembrik::FileSystemStore &cache,
    EventSender &eventSender, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
    std::unique_ptr<Nembrik::DVMediaRequestManager> folderReader, int64_t scanTime)
    : m_cache(cache), m_eventSender(eventSender), m_requestManager(std::move(requestManager)),
      m_folderReader(std::move(folderReader)), m_scanTime(scanTime)
{ }

DeleteRemoteFolderAction::~DeleteRemoteFolderAction() = default;

Nembrik::DVRequestStatus DeleteRemoteFolderAction::propagate(const ChangeSyncItem &change) const
{
    const std::string guid = change.getGuid();
    LOG(INFO) << "Deleting remote folder: " << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << "; GUID = " << guid;
    const Nembrik::DVSyncableItem *cached = change.getCacheEntry();
    if (!guid.empty() && cached != nullptr) {
        std::string movedOn;
        const Nembrik::DVRequestStatus read = ServerVersionCheck::findNewerVersion(*m_requestManager,
            ServerVersionCheck::cachedFilesBelow(m_cache, cached->getLocalItemPath()), movedOn);
        if (read != Nembrik::DVRequestStatus::Success)
            return read;
        if (!movedOn.empty()) {
            // A file inside was edited on another device since our scan: the next pass sees
            // the edit against the folder delete and keeps it.
            LOG(WARNING) << "Remote folder with GUID: " << guid << " holds file " << movedOn
                         << " in a version this device has not seen; not deleted";
            return Nembrik::DVRequestStatus::Success;
        }
        std::string unseen;
        if (m_folderReader) {
            const Nembrik::DVRequestStatus changes = ServerVersionCheck::findUnseenBelow(*m_requestManager,
                *m_folderReader, m_cache, guid, cached->getLocalItemPath(), m_scanTime, unseen);
            if (changes != Nembrik::DVRequestStatus::Success)
                return changes;
        }
        if (!unseen.empty()) {
            // Another device put an item in since our scan: deleting the folder would take it.
            LOG(WARNING) << "Remote folder with GUID: " << guid << " holds item " << unseen
                         << " that reached the server since this pass's scan; not deleted";
            return Nembrik::DVRequestStatus::Success;
        }
    }
    if (!guid.empty()) {
        const Nembrik::DVRequestStatus status = deleteFromLeaf(guid);
        if (status != Nembrik::DVRequestStatus::Success)
            return status;
    }
    if (cached != nullptr)
        m_cache.removeFolder(cached);
    if (guid.empty())
        return Nembrik::DVRequestStatus::Success;

    Nembrik::HistoryEvent event(guid,
        cached != nullptr ? cached->getLocalItemPath() : change.getPath(), kHistoryRemoteDelete);
    event.setResult(kHistoryDone);
    event.setFolder();
    m_eventSender.sendHistoryEvent(event);
    return Nembrik::DVRequestStatus::Success;
}

Nembrik::DVRequestStatus DeleteRemoteFolderAction::deleteFromLeaf(const std::string &guid) const
{
    if (guid.empty())
        return Nembrik::DVRequestStatus::Success;
    // Leaves first, with a stack of levels instead of recursion; a folder met twice (a looping
    // parent chain in the cache) is visited once.
    struct Level
    {
        std::string guid;
        std::vector<std::string> children;
        std::size_t next = 0;
    };
    std::unordered_set<std::string> seen{guid};
    std::vector<Level> levels;
    levels.push_back({guid, m_cache.getChildFolderGuids(guid)});
    while (!levels.empty()) {
        Level &top = levels.back();
        if (top.next < top.children.size()) {
            std::string child = top.children[top.next++];
            if (child.empty() || !seen.insert(child).second)
                continue;
            std::vector<std::string> below = m_cache.getChildFolderGuids(child);
            levels.push_back({std::move(child), std::move(below)});
            continue;
        }
        LOG(INFO) << "Deleting remote folder from leaf: GUID = " << top.guid;
        const Nembrik::DVRequestStatus status = m_requestManager->deleteFolder(top.guid);
        if (!countsAsDeleted(status))
            return status;
        levels.pop_back();
    }
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
