#pragma once

// Checks and moves the actions that write into the root folder share: a local file is replaced,
// moved or deleted only while it still is what the cache recorded, and a file is put in place
// without ever replacing something that appeared there meanwhile.

#include <functional>
#include <string>

class EventSender;

namespace Nembrik {
class DVSyncableItem;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

class LocalSyncItem;

class LocalItemGuard
{
public:
    /// The root folder of the cache's root-relative stores; "" when the store keeps absolute
    /// paths (every destination is then refused).
    static std::string rootFolderOf(const Nembrik::FileSystemStore &cache);

    /// Something other than a folder is at path and has the size and modification time (whole
    /// seconds) that the cache entry recorded.
    static bool matchesCacheEntry(const std::string &path, const Nembrik::DVSyncableItem &entry);

    /*
     * Puts source at target without replacing an existing target: a rename, or across file
     * systems a verified copy followed by the removal of the source. 0 on success, else the
     * errno (EEXIST when the target is taken); on failure nothing is left at the target.
     */
    static int moveNoReplace(const std::string &source, const std::string &target);

    /// A rename of source to target that never replaces an existing target; the errno or 0.
    static int renameNoReplace(const std::string &source, const std::string &target);

    /// Renames the local file at path to a free conflict name stamped with its modification
    /// time, so that a new copy can take its place. The new path, or "" on failure (also when
    /// the name was taken after it was chosen).
    static std::string moveAsideAsConflictCopy(const std::string &path);

    /// Test seam: called with the target of each move above once its name is chosen and just
    /// before the move, so that a test can take the name in between. Set it only while no
    /// propagation runs; an empty function (the programs') does nothing.
    static void setBeforeMoveSeam(std::function<void(const std::string &target)> seam);

    /// A cache entry for an item stored under another path than its change's (a path clash):
    /// the stored item's name and path, status 12.
    static void markStoredElsewhere(Nembrik::DVSyncableItem &entry, const LocalSyncItem &stored);

    /// History event (guid, path, operation) with result; marked as a folder when asked.
    static void sendHistory(EventSender &sender, const std::string &guid, const std::string &path,
                            int operation, int result, bool folder = false);
};

} // namespace Sync
