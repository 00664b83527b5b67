/*
 * Supplies the checks and moves used when a file in the root folder is about to be replaced or put
 * in place. matchesCacheEntry tells whether a local file is still the recorded one,
 * moveAsideAsConflictCopy can free the path of one that is not, and the two move functions fill a
 * path that must be empty. The only shared state is the g_beforeMove hook, which both move
 * functions call first. Moves report an errno value, while the functions that return a path report
 * failure with an empty string.
 */
#include "sync/propagation/LocalItemGuard.h"

#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncableItem.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/scan/LocalScanner.h"
#include "sync/utils/SyncUtils.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace Sync {

namespace {
std::function<void(const std::string &)> g_beforeMove; // see setBeforeMoveSeam
} // namespace

std::string LocalItemGuard::rootFolderOf(const Nembrik::FileSystemStore &cache)
{
    const auto *decorated =
        dynamic_cast<const Nembrik::DVStoreLocalPathDecorator *>(cache.getItemsStore());
    if (decorated == nullptr) {
        LOG(ERROR) << "Sync::LocalItemGuard::rootFolderOf: the cache has no root folder";
        return std::string();
    }
    return Nembrik::PathUtils::removeTrailingSlashes(decorated->getRootFolderPath());
}

bool LocalItemGuard::matchesCacheEntry(const std::string &path,
                                       const Nembrik::DVSyncableItem &entry)
{
    const std::unique_ptr<LocalSyncItem> local = createLocalSyncItem(path);
    // Both values must be equal: a file of the same size whose time is one second older or newer
    // counts as changed. When no local item can be made for the path, the answer is false, as for
    // a mismatch.
    return local && !local->isFolder() && local->getSize() == entry.getSize()
           && local->getModificationTime() == entry.getModificationTime();
}

void LocalItemGuard::setBeforeMoveSeam(std::function<void(const std::string &)> seam)
{
    g_beforeMove = std::move(seam);
}

int LocalItemGuard::renameNoReplace(const std::string &source, const std::string &target)
{
    if (g_beforeMove)
        g_beforeMove(target);
    return Nembrik::FileSystemOS::renameNoReplace(source, target);
}

int LocalItemGuard::moveNoReplace(const std::string &source, const std::string &target)
{
    if (g_beforeMove)
        g_beforeMove(target);
    int error = Nembrik::FileSystemOS::renameNoReplace(source, target);
    // Only EXDEV, a target on another file system, leads to the copy. Any other result goes back
    // as it is, so EEXIST is never answered by copying over the file that took the name.
    if (error != EXDEV)
        return error;
    error = Nembrik::FileSystemOS::copyNoReplace(source, target);
    if (error != 0)
        return error;
    // The target is complete by now, so a source that cannot be removed is only logged and the
    // move still counts as done; the source then stays behind as a second copy.
    if (Nembrik::FileSystem::removeFile(source) != 0)
        LOG(WARNING) << "Sync::LocalItemGuard::moveNoReplace: copied but cannot remove "
                     << Nembrik::LogUtils::obfuscatePath(source) << " : " << std::strerror(errno);
    return 0;
}

std::string LocalItemGuard::moveAsideAsConflictCopy(const std::string &path)
{
    const std::unique_ptr<LocalSyncItem> local = createLocalSyncItem(path);
    if (!local)
        return std::string();
    const std::string copy = SyncUtils::generateNameForConflictItem(
        local->getName(), path, local->getModificationTime());
    // The chosen name may be taken by now, so the rename must refuse an existing target; the
    // original then stays at its path and the caller gets an empty string.
    const int error = renameNoReplace(path, copy);
    if (error != 0) {
        LOG(ERROR) << "Sync::LocalItemGuard::moveAsideAsConflictCopy: cannot rename "
                   << Nembrik::LogUtils::obfuscatePath(path) << " : " << std::strerror(error);
        return std::string();
    }
    return copy;
}

void LocalItemGuard::markStoredElsewhere(Nembrik::DVSyncableItem &entry,
                                         const LocalSyncItem &stored)
{
    entry.setName(stored.getName());
    entry.setLocalItemPath(stored.getPath());
    entry.setStatus(Nembrik::EItemInfoStatus::WrittenLocally);
}

void LocalItemGuard::sendHistory(EventSender &sender, const std::string &guid,
                                 const std::string &path, int operation, int result, bool folder)
{
    Nembrik::HistoryEvent event(guid, path, operation);
    event.setResult(result);
    if (folder)
        event.setFolder();
    sender.sendHistoryEvent(event);
}

} // namespace Sync
