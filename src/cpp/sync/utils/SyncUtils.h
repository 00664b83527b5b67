#pragma once

// Static helpers of the reconciliation and propagation: names of conflict copies and of items
// downloaded onto an occupied path, the folders selective sync disables, the sharing permissions
// of the folders of a pass, the source that takes a file, the end-of-sync test and the
// conversion of store entry lists into sync items. No state; nothing throws.

#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVSyncSourceInfo.h"
#include "dovaris/DVSyncableItem.h"
#include "dovaris/ItemsList.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "dovaris/FolderPermissions.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nembrik {
class AbstractSyncConfig;
class DVFolderItemInfo;
} // namespace Nembrik

namespace Sync {

class SyncUtils
{
public:
    /// Longest file name, in bytes, that the local file system takes.
    static constexpr std::size_t kMaxNameBytes = 255;

    /// dest lies strictly below root and holds no empty, "." or ".." component nor a NUL byte.
    static bool isInsideRoot(const std::string &root, const std::string &dest);

    /*
     * Where a download of the change is to be written: the change's path when nothing exists
     * there, else a free conflict name in the same folder stamped with the remote item's
     * modification time (the current time without a remote item), with the Warning "Path clash
     * during download GUID: ...". The path is rebuilt from server-supplied names, so it must lie
     * strictly under rootFolder and hold no "." or ".." component nor a NUL byte; otherwise
     * Error and "": the caller must not write anything.
     */
    static std::string checkAndGetItemDestinationPath(const ChangeSyncItem &change,
                                                      const std::string &rootFolder);

    /// A free path for a renamed copy of the change's local item, stamped with its modification
    /// time; "" with an Error when the change has no local item.
    static std::string generateNameForConflictItem(const ChangeSyncItem &change);
    /*
     * A path in the folder of path that nothing occupies, for a copy of name stamped with time:
     * the local-time suffix "-Www-DD-MM-YYYY-HH-MM-SS" (English weekday in every locale) goes
     * before the last "." of name (at its end without a dot), then "_1", "_2" ... until the
     * path is free. report.txt becomes report-Mon-05-03-2018-14-07-09.txt, then
     * report-Mon-05-03-2018-14-07-09_1.txt. A name that would exceed kMaxNameBytes is shortened
     * at a UTF-8 character boundary before the suffix (then at the end of its extension), so the
     * suffix and the counter survive. Only tests for existing paths; creates nothing.
     */
    static std::string generateNameForConflictItem(const std::string &name, const std::string &path,
                                                   int64_t time);

    /*
     * Guids of the folders selective sync disables, in this order: folder changes whose path is
     * not selected and not cached (only with a non-empty selection; the root folder is never
     * disabled), cached folders with status 13, then folder changes below one of those. Empty
     * guids are never listed.
     */
    static std::vector<std::string>
    getSelectiveSyncFoldersGuid(const SyncItemMultiList<ChangeSyncItem> &changes,
                                const SyncItemList<CacheSyncItem> &cacheItems,
                                const std::vector<std::string> &selectedFolders);

    /*
     * Permissions of the shared folders (share type not 0) of a pass, each with the change's
     * or item's path: every remote folder change not Deleted (duplicates kept), then local
     * folder changes not Deleted over a shared cache record, then shared cached folders, these
     * two only when no record so far has their guid.
     */
    static std::vector<FolderPermissions>
    getSharedFoldersPermissions(const SyncItemMultiList<ChangeSyncItem> &localChanges,
                                const SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                const SyncItemList<CacheSyncItem> &cacheItems);

    /// The first source that takes the name: an empty extension list, an inclusive list holding
    /// the name's lower-cased extension (with its dot), or an exclusive list without it. A
    /// default description for an empty name (Error) or when none takes it.
    static Nembrik::DVSyncSourceInfo
    getSourceInfoForItem(const std::string &name,
                         const std::vector<Nembrik::DVSyncSourceInfo> &sources);

    /*
     * Whether the status ends the propagation: AccessDenied, NetworkError, ServiceUnavailable
     * and OperationCanceled do. While the configuration's abort flag is set every status does,
     * and is rewritten to OperationCanceled.
     */
    static bool isEndSyncError(Nembrik::DVRequestStatus &status,
                               Nembrik::AbstractSyncConfig &config);

    /// The permissions record of a folder entry.
    static FolderPermissions getFolderPermissions(const Nembrik::DVFolderItemInfo &folder);

    /*
     * Wraps every entry of list in a new ItemT (a CacheSyncItem or RemoteSyncItem) of the given
     * type and adds it to a new ListT under its path ("local_item_path"): a SyncItemList keeps
     * the later entry on a path clash, a SyncItemMultiList keeps both. The entries are taken out
     * of list, which is left empty. An entry that is not an EntryT is deleted, with the Error
     * "Store item has invalid type". Example, remote file records of a server reply:
     *   convertItemList<SyncItemMultiList<RemoteSyncItem>, DVSyncItemInfo, RemoteSyncItem>(
     *       files, ItemType::File)
     */
    template <class ListT, class EntryT, class ItemT, class E>
    static ListT convertItemList(Nembrik::ItemsList<E> &list, ItemType type)
    {
        ListT result;
        if (list.isNotOwning()) {
            logNotOwningList();
            return result;
        }
        for (std::unique_ptr<E> &owned : list.takeAll()) {
            if (!owned)
                continue;
            EntryT *entry = dynamic_cast<EntryT *>(owned.get());
            if (entry == nullptr) {
                logInvalidStoreItem();
                continue;
            }
            owned.release();
            result.add(
                std::make_unique<ItemT>(type, std::unique_ptr<Nembrik::DVSyncableItem>(entry)));
        }
        return result;
    }
    template <class ListT, class EntryT, class ItemT, class E>
    static ListT convertItemList(Nembrik::ItemsList<E> &&list, ItemType type)
    {
        return convertItemList<ListT, EntryT, ItemT, E>(list, type);
    }

private:
    /// folder + "/" (unless folder ends with one) + name with suffix before its last ".".
    static std::string makeSuffixedPath(const std::string &name, const std::string &folder,
                                        const std::string &suffix);
    /// Guids of the folders above the change's path, nearest first, from the changes (last
    /// folder change not Deleted at each level) or else the cache; the walk ends at the root.
    static std::vector<std::string>
    getAncestorFolderGuids(const ChangeSyncItem &change,
                           const SyncItemMultiList<ChangeSyncItem> &changes,
                           const SyncItemList<CacheSyncItem> &cacheItems);
    static void logInvalidStoreItem();
    static void logNotOwningList();
};

} // namespace Sync
