// Folders moved on either side: circular moves undone, one move on both sides written to the
// caches, and every change given the path that follows from where its folders went.

#include "sync/reconcile/ReconcileChanges.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "platform/filesystem/FileSystemOS.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/scan/PathReconstruction.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <algorithm>
#include <cstring>
#include <sstream>

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;

namespace Sync {

namespace {

// Modified on a folder is enough to count here, with no test that its path changed; the remote
// counterpart is stricter. The pointers refer to changes held by the list, so they are of use only
// while the list keeps those changes.
std::vector<ChangeSyncItem *> localFolderMoves(const ChangeList &local)
{
    std::vector<ChangeSyncItem *> moves;
    for (ChangeSyncItem *change : local.getAllItems()) {
        if (change->isFolder() && change->getChangeType() == ChangeType::Modified)
            moves.push_back(change);
    }
    return moves;
}

// A Modified server folder counts only if isRemotelyMoved confirms the move, so other edits of a
// folder do not enter the conflict checks or the path rebuild.
std::vector<ChangeSyncItem *> remoteFolderMoves(const ChangeList &remote)
{
    std::vector<ChangeSyncItem *> moves;
    for (ChangeSyncItem *change : remote.getAllItems()) {
        if (change->isFolder() && change->getChangeType() == ChangeType::Modified &&
            SyncItemUtils::isRemotelyMoved(*change))
            moves.push_back(change);
    }
    return moves;
}

// Log text for a list of moves: two changes give "[a, b]" and an empty list gives "[]". The
// pointers are dereferenced unchecked, so none may be null.
std::string printed(const std::vector<ChangeSyncItem *> &changes)
{
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < changes.size(); ++i)
        out << (i == 0 ? "" : ", ") << *changes[i];
    out << "]";
    return out.str();
}

} // namespace

// Never replaces: when the user has put something at the old place meanwhile, the folder stays
// and the next pass meets the move again.
bool ReconcileChanges::moveFolderBack(const std::string &from, const std::string &to)
{
    // The result is itself the error number: 0 means moved, anything else goes to strerror below.
    const int rc = Nembrik::FileSystemOS::renameNoReplace(from, to);
    if (rc != 0) {
        LOG(ERROR) << "Sync::ReconcileChanges: cannot move folder back "
                   << LogUtils::obfuscatePath(from) << " --> " << LogUtils::obfuscatePath(to)
                   << ": " << std::strerror(rc) << "; try again next sync";
        return false;
    }
    return true;
}

// Works in two passes over the same two lists of moves: first circles are broken on disk, then
// moves of one folder on both sides are paired by GUID and settled in the caches. Returns true
// when neither pass acted on anything, and false as soon as one did.
bool ReconcileChanges::processFolderMoveConflicts(ChangeList &local, ChangeList &remote,
                                                  const CacheList &cache)
{
    const std::vector<ChangeSyncItem *> localMoves = localFolderMoves(local);
    const std::vector<ChangeSyncItem *> remoteMoves = remoteFolderMoves(remote);
    // Both kinds of conflict need a move on each side, so one empty list settles it.
    if (localMoves.empty() || remoteMoves.empty()) {
        LOG(INFO) << "There are no possible folder move conflicts";
        return true;
    }
    LOG(INFO) << "There was folder moves on both side; checking for circular folder moves...";
    bool unchanged = true;
    for (ChangeSyncItem *move : localMoves) {
        // Only a server move of a folder that this move puts the folder below can close a
        // circle; one inside the folder (a rename there) is no circle.
        std::vector<ChangeSyncItem *> above;
        // Example: A was moved into B here while the server moved B into A. The chain of parents
        // of A names the GUID of B, so the server's move of B is put in above and tested for a
        // circle.
        const PathReconstruction::SegmentChain chain = PathReconstruction::getItemsParentGuid(*move, local, cache);
        for (ChangeSyncItem *other : remoteMoves) {
            const std::string guid = other->getGuid();
            // An empty GUID would match a chain segment that has none either, so it is ruled out
            // first.
            if (!guid.empty() && std::any_of(chain.begin(), chain.end(),
                                             [&](const PathReconstruction::PathSegment &s) { return s.guid == guid; }))
                above.push_back(other);
        }
        if (above.empty() || !PathReconstruction::hasCircularMove(*move, above, remote, cache))
            continue;
        LOG(INFO) << "Moving folder " << LogUtils::obfuscatePath(move->getName()) << " back";
        const CacheSyncItem *cached = move->getCacheItem();
        const LocalSyncItem *item = move->getLocalItem();
        if (cached == nullptr || item == nullptr)
            continue;
        // A new folder made at the old place since steps aside under a conflict name.
        for (ChangeSyncItem *atOldPlace : local.getItems(cached->getPath())) {
            // The rename back refuses an occupied target, so the name has to be freed before it.
            // Only a newly created folder steps aside; anything else there stays and makes the
            // rename fail.
            if (atOldPlace->isFolder() && atOldPlace->getChangeType() == ChangeType::Created
                && makeConflictCopy(*atOldPlace) != nullptr) {
                // Set here already, because the conflict copy counts as a change even if the
                // rename below fails.
                unchanged = false;
                break;
            }
        }
        if (moveFolderBack(item->getPath(), cached->getPath()))
            unchanged = false;
    }

    LOG(INFO) << "Check for same folder moves in different location";
    FsStoreHelper helper(m_store);
    for (ChangeSyncItem *move : localMoves) {
        const std::string guid = move->getGuid();
        if (guid.empty() || move->getCacheItem() == nullptr)
            continue;
        for (ChangeSyncItem *other : remoteMoves) {
            if (other->getGuid() != guid || other->getCacheItem() == nullptr)
                continue;
            // Both sides agree on the new place, so nothing moves on disk; only the stored rows
            // still have the old path.
            if (move->getPath() == other->getPath()) {
                LOG(INFO) << "Folder with guid " << guid
                          << " was moved in same location remotely and locally "
                          << LogUtils::obfuscatePath(move->getPath()) << " update path in db";
                if (move->getLocalItem() == nullptr || other->getRemoteItem() == nullptr)
                    continue;
                std::unique_ptr<Nembrik::DVFolderItemInfo> entry =
                    StoreItemsUtils::createFolderCacheItem(*move->getLocalItem(),
                                                           *other->getRemoteItem());
                if (!entry)
                    continue;
                // The entry is built afresh from the local and server items, so it takes over the
                // id of the cached row it is to update.
                entry->setId(move->getCacheItemId());
                if (m_store != nullptr)
                    m_store->updateFolderItem(entry.get());
                // Rows below the folder hold full paths of their own: when a/docs became b/docs,
                // the row a/docs/x.txt has to become b/docs/x.txt.
                helper.updateChildrenWithParentPath(move->getCacheItem()->getPath(),
                                                    move->getPath());
                // The server's move is now in the cache, so its incoming row is done with. The
                // branch for different places leaves that row alone.
                if (m_inc != nullptr)
                    m_inc->removeItem(*other->getRemoteItem());
            } else {
                LOG(INFO) << "Folder with guid " << guid
                          << " was moved in different location remotely "
                          << LogUtils::obfuscatePath(other->getPath()) << " and locally "
                          << LogUtils::obfuscatePath(move->getPath());
                // Edits go to a clone, which leaves the entry held by the change as it was.
                std::unique_ptr<Nembrik::DVSyncableItem> copy = other->getCacheItem()->cloneEntry();
                auto *folder = dynamic_cast<Nembrik::DVFolderItemInfo *>(copy.get());
                if (folder == nullptr)
                    continue;
                // The cache takes the server's place. With a/docs cached, b/docs here and c/docs
                // on the server, the folder's row and those below it are written as c/docs with
                // status Reenabled, while the folder on disk is not touched here.
                folder->setStatus(EItemInfoStatus::Reenabled);
                folder->setLocalItemPath(other->getPath());
                if (m_store != nullptr)
                    m_store->updateFolderItem(folder);
                helper.updateChildrenWithParentPathAndStatus(other->getCacheItem()->getPath(),
                                                             other->getPath(),
                                                             EItemInfoStatus::Reenabled);
            }
            unchanged = false;
        }
    }
    return unchanged;
}

// Has to run before code that looks changes up by their path after the moves, as
// handleRemoteDeletion does when it collects what lies below a folder. Unlike the conflict check,
// moves on one side are enough to need it.
void ReconcileChanges::fixPathes(ChangeList &local, ChangeList &remote, const CacheList &cache)
{
    const std::vector<ChangeSyncItem *> localMoves = localFolderMoves(local);
    const std::vector<ChangeSyncItem *> remoteMoves = remoteFolderMoves(remote);
    if (localMoves.empty() && remoteMoves.empty())
        return;
    LOG(INFO) << "There are moved folders, try to fix pathes for other changes. Remote "
              << printed(remoteMoves) << " Local " << printed(localMoves);
    PathReconstruction::rebuildPathesForChangeItems(localMoves, remoteMoves, local, remote, cache,
                                                    m_rootPath);
    // The lists are keyed by path, so rebuilt paths leave old keys behind; until both are keyed
    // again, getItems and range lookups below a folder would miss the moved changes.
    remote.rekeyByPath();
    local.rekeyByPath();
}

} // namespace Sync
