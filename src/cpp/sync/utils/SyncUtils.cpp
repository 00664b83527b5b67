/*
 * Works out where downloads and conflict copies are written, which folders are disabled, which
 * sharing permissions apply, which source takes a file and whether a pass must stop. A download
 * path is checked against the root, tested for a clash and, if renamed, checked again before the
 * caller gets it. The folder functions combine the change lists with the cache and use sets of
 * guids to avoid listing a folder twice. Nothing is kept between calls, but the naming functions
 * depend on what exists on disk at that moment.
 */
#include "sync/utils/SyncUtils.h"

#include "client/SyncManagerConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"
#include "utils/StringUtils.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

namespace Sync {

namespace {

using Nembrik::LogUtils;

/// The first bytes of text, at most maxBytes of them, never splitting a UTF-8 sequence.
std::string truncateUtf8(const std::string &text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // text[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx), the
    // cut would fall inside a character, so it moves back to that character's lead byte. With the
    // bytes 61 C3 A9 and maxBytes 2, text[2] is A9, so cut becomes 1 and only 61 remains.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

bool isSharedFolder(const Nembrik::DVFolderItemInfo *folder)
{
    return folder != nullptr && folder->getShareType() != 0;
}

} // namespace

bool SyncUtils::isInsideRoot(const std::string &root, const std::string &dest)
{
    // A NUL byte would end the path early in a C file system call, so the path opened would differ
    // from the one checked here.
    if (root.empty() || dest.find('\0') != std::string::npos ||
        !Nembrik::PathUtils::isSubPath(root, dest))
        return false;
    const std::string rootSlash = Nembrik::PathUtils::withTrailingSlash(root);
    // substr throws std::out_of_range when dest is shorter than rootSlash, so this line depends on
    // the isSubPath test above.
    const std::string relative = dest.substr(rootSlash.size());
    std::size_t start = 0;
    // The condition is <= so that the piece after a final slash is examined too: "b/" gives "b",
    // then an empty component at start 2, and is refused. An empty relative path fails in the
    // first round, which keeps the root itself out.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string component = relative.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string SyncUtils::checkAndGetItemDestinationPath(const ChangeSyncItem &change,
                                                      const std::string &rootFolder)
{
    const std::string path = change.getPath();
    // This comes before the existence test, so a path outside the root is not even looked up on
    // disk.
    if (!isInsideRoot(rootFolder, path)) {
        LOG(ERROR) << "Sync::SyncUtils::checkAndGetItemDestinationPath: destination is not inside "
                      "the root folder, download refused: "
                   << LogUtils::obfuscatePath(path);
        return std::string();
    }
    if (!Nembrik::FileSystem::pathExists(path))
        return path;

    const RemoteSyncItem *remote = change.getRemoteItem();
    const int64_t time = remote != nullptr ? remote->getModificationTime()
                                           : static_cast<int64_t>(std::time(nullptr));
    const std::string dest = generateNameForConflictItem(change.getName(), path, time);
    // The new name is built from change.getName(), not from the last component of the path checked
    // above. A name holding "../" could therefore lead out of the folder, so the result needs its
    // own check.
    if (!isInsideRoot(rootFolder, dest)) {
        LOG(ERROR) << "Sync::SyncUtils::checkAndGetItemDestinationPath: renamed destination is not "
                      "inside the root folder, download refused: "
                   << LogUtils::obfuscatePath(dest);
        return std::string();
    }
    LOG(WARNING) << "Path clash during download GUID: " << change.getGuid()
                 << " path: " << LogUtils::obfuscatePath(path) << "; renaming downloaded item --> "
                 << LogUtils::obfuscatePath(dest);
    return dest;
}

std::string SyncUtils::generateNameForConflictItem(const ChangeSyncItem &change)
{
    const LocalSyncItem *local = change.getLocalItem();
    if (local == nullptr) {
        LOG(ERROR) << "Sync::SyncUtils::generateNameForConflictItem: Cannot generate item name "
                      "because local item is null";
        return std::string();
    }
    return generateNameForConflictItem(change.getName(), change.getPath(),
                                       local->getModificationTime());
}

// Only the folder of path is used; the file name comes from name, which need not match the last
// component of path.
std::string SyncUtils::generateNameForConflictItem(const std::string &name, const std::string &path,
                                                   int64_t time)
{
    const std::string suffix = Nembrik::StringUtils::formatConflictTimeSuffix(time);
    const std::string folder = Nembrik::PathUtils::getParentPath(path);
    std::string prefix = suffix;
    std::string candidate = makeSuffixedPath(name, folder, prefix);
    for (unsigned long n = 1; Nembrik::FileSystem::pathExists(candidate); ++n) {
        LOG(INFO) << "Prefix '" << prefix << "' is already used, try another one";
        // Each retry starts again from the bare stamp, so the third candidate ends in "_2" and not
        // in "_1_2".
        prefix = suffix + "_" + std::to_string(n);
        candidate = makeSuffixedPath(name, folder, prefix);
    }
    return candidate;
}

std::string SyncUtils::makeSuffixedPath(const std::string &name, const std::string &folder,
                                        const std::string &suffix)
{
    // The last dot splits the name and stays with the extension: "archive.tar.gz" gives
    // "archive.tar" and ".gz". A name such as ".profile" has an empty stem, so its copy begins
    // with the suffix.
    const std::size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (stem.size() + suffix.size() + extension.size() > kMaxNameBytes) {
        // Keep the stamp whole: it makes the name unique. Shorten the stem first, then the end
        // of an overlong extension.
        const std::size_t room = suffix.size() < kMaxNameBytes ? kMaxNameBytes - suffix.size() : 0;
        // With a 24-byte suffix, room is 231. A 250-byte stem with ".txt" is cut to 227 bytes, and
        // 227 + 24 + 4 makes exactly 255. An extension that fills room by itself leaves an empty
        // stem.
        stem = truncateUtf8(stem, room > extension.size() ? room - extension.size() : 0);
        // The subtraction cannot wrap around, since the stem now has at most room bytes. An
        // extension that fitted beside the stem passes through unchanged.
        extension = truncateUtf8(extension, room - stem.size());
    }
    std::string result = folder;
    // A doubled slash would leave an empty component in the path, which isInsideRoot refuses.
    if (!Nembrik::StringUtils::endsWith(folder, "/"))
        result += "/";
    result += stem;
    result += suffix;
    result += extension;
    return result;
}

std::vector<std::string>
SyncUtils::getSelectiveSyncFoldersGuid(const SyncItemMultiList<ChangeSyncItem> &changes,
                                       const SyncItemList<CacheSyncItem> &cacheItems,
                                       const std::vector<std::string> &selectedFolders)
{
    std::vector<std::string> result;
    std::unordered_set<std::string> listed;
    // listed holds the same guids as result: it keeps duplicates out and answers the ancestor
    // lookups of the last pass, while the vector keeps the order in which folders were found.
    const auto append = [&](const std::string &guid) {
        if (!guid.empty() && listed.insert(guid).second)
            result.push_back(guid);
    };

    // An empty selection skips this pass; otherwise every uncached folder change would count as
    // unselected.
    if (!selectedFolders.empty()) {
        const std::unordered_set<std::string> selected(selectedFolders.begin(),
                                                       selectedFolders.end());
        for (const auto &entry : changes) {
            const ChangeSyncItem &change = *entry.second;
            const std::string path = change.getPath();
            // The match is on the exact path: selecting "/r/a" does not by itself cover a new
            // folder "/r/a/b".
            if (!change.isFolder() || selected.count(path) != 0)
                continue;
            const RemoteSyncItem *remote = change.getRemoteItem();
            // The root is recognised through the remote item, so a change without one goes
            // straight on to the cache test.
            if (remote != nullptr && remote->isMagicFolder()) {
                LOG(WARNING) << "Root folder can't be removed via selective sync";
                continue;
            }
            // A folder already in the cache is left to the next pass, which goes by its stored
            // status.
            if (cacheItems.get(path) == nullptr) {
                LOG(INFO) << "Folder disabled because not present in selected folders list: "
                          << change.getGuid() << ", " << LogUtils::obfuscatePath(path);
                append(change.getGuid());
            }
        }
    }

    for (const auto &entry : cacheItems) {
        const CacheSyncItem &item = *entry.second;
        if (item.isFolder() &&
            item.getStatus() == static_cast<int32_t>(Nembrik::EItemInfoStatus::Disabled)) {
            LOG(INFO) << "Folder disabled in cache: " << item.getGuid() << ", "
                      << LogUtils::obfuscatePath(item.getPath());
            append(item.getGuid());
        }
    }

    // With nothing disabled so far, no folder can lie below a disabled one, and the walk up the
    // tree for each change is saved.
    if (result.empty())
        return result;

    for (const auto &entry : changes) {
        const ChangeSyncItem &change = *entry.second;
        const std::string guid = change.getGuid();
        if (!change.isFolder() || guid.empty() || listed.count(guid) != 0)
            continue;
        // The whole chain is needed, not just the direct parent. With "/r/a" disabled, a change at
        // "/r/a/b/c" is found even when "/r/a/b" comes later in the list or has no entry at all.
        const std::vector<std::string> ancestors =
            getAncestorFolderGuids(change, changes, cacheItems);
        const bool belowDisabled =
            std::any_of(ancestors.begin(), ancestors.end(),
                        [&](const std::string &ancestor) { return listed.count(ancestor) != 0; });
        if (belowDisabled) {
            LOG(INFO) << "Folder disabled because one of its parent is disabled: " << guid << ", "
                      << LogUtils::obfuscatePath(change.getPath());
            append(guid);
        }
    }
    return result;
}

std::vector<std::string>
SyncUtils::getAncestorFolderGuids(const ChangeSyncItem &change,
                                  const SyncItemMultiList<ChangeSyncItem> &changes,
                                  const SyncItemList<CacheSyncItem> &cacheItems)
{
    std::vector<std::string> guids;
    std::string parent = Nembrik::PathUtils::getParentPath(change.getPath());
    while (!parent.empty()) {
        std::string guid;
        // Several changes can share a path, for example a deleted folder and a new one in its
        // place. Deleted ones are skipped so that their guid does not stand for the new folder,
        // and the last of the others wins. If it has no guid, the cache is asked instead.
        for (const ChangeSyncItem *candidate : changes.getItems(parent)) {
            if (candidate->isFolder() && candidate->getChangeType() != ChangeType::Deleted)
                guid = candidate->getGuid();
        }
        if (!guid.empty()) {
            guids.push_back(guid);
        } else if (const CacheSyncItem *cached = cacheItems.get(parent)) {
            // The cached root ends the walk, so folders above it never count as ancestors.
            if (cached->isMagicFolder()) {
                guids.push_back(cached->getGuid());
                break;
            }
            if (!cached->getGuid().empty())
                guids.push_back(cached->getGuid());
        }
        const std::string next = Nembrik::PathUtils::getParentPath(parent);
        // A path that is its own parent would keep the loop running forever.
        if (next == parent)
            break;
        parent = next;
    }
    return guids;
}

std::vector<FolderPermissions>
SyncUtils::getSharedFoldersPermissions(const SyncItemMultiList<ChangeSyncItem> &localChanges,
                                       const SyncItemMultiList<ChangeSyncItem> &remoteChanges,
                                       const SyncItemList<CacheSyncItem> &cacheItems)
{
    std::vector<FolderPermissions> result;
    std::unordered_set<std::string> guids;
    const auto add = [&](const Nembrik::DVFolderItemInfo &folder, const std::string &path) {
        FolderPermissions permissions = getFolderPermissions(folder);
        permissions.path = path;
        // The guid registered here comes from the folder record, while the later passes look up
        // the guid of the change or item. Leaving out duplicates relies on the two being equal.
        guids.insert(permissions.guid);
        result.push_back(std::move(permissions));
    };

    // Remote changes go first, so for a folder that also appears in the other lists the
    // permissions received from the server win over the cached ones.
    for (const auto &entry : remoteChanges) {
        const ChangeSyncItem &change = *entry.second;
        const Nembrik::DVFolderItemInfo *folder = change.getRemoteFolderItemInfo();
        if (change.isFolder() && change.getChangeType() != ChangeType::Deleted &&
            isSharedFolder(folder))
            add(*folder, change.getPath());
    }
    for (const auto &entry : localChanges) {
        const ChangeSyncItem &change = *entry.second;
        // A local change takes its permissions from the cache record but its path from the change
        // itself.
        const Nembrik::DVFolderItemInfo *folder = change.getCacheFolderItemInfo();
        if (change.isFolder() && change.getChangeType() != ChangeType::Deleted &&
            isSharedFolder(folder) && guids.count(change.getGuid()) == 0)
            add(*folder, change.getPath());
    }
    for (const auto &entry : cacheItems) {
        const CacheSyncItem &item = *entry.second;
        const Nembrik::DVFolderItemInfo *folder = item.getFolderItemInfo();
        if (item.isFolder() && isSharedFolder(folder) && guids.count(item.getGuid()) == 0)
            add(*folder, item.getPath());
    }
    return result;
}

Nembrik::DVSyncSourceInfo
SyncUtils::getSourceInfoForItem(const std::string &name,
                                const std::vector<Nembrik::DVSyncSourceInfo> &sources)
{
    if (name.empty()) {
        LOG(ERROR) << "Sync::SyncUtils::getSourceInfoForItem: item name is empty; cannot get "
                      "syncSourceInfo";
        return Nembrik::DVSyncSourceInfo();
    }
    // The extension stays empty for a name without a dot, which an inclusive list of real
    // extensions does not match but an exclusive one lets through.
    std::string extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        extension = name.substr(dot);
        // ASCII only: bytes of multi-byte UTF-8 characters stay as they are.
        for (char &c : extension) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Order matters: a source with an empty extension list takes every name that reaches it, so
    // sources placed after it are not consulted.
    for (const Nembrik::DVSyncSourceInfo &source : sources) {
        const std::vector<std::string> extensions = source.getExtensions();
        if (extensions.empty())
            return source;
        const bool listed =
            std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
        // One comparison serves both kinds of list. "IMG.JPG" gives ".jpg": an inclusive list with
        // ".jpg" takes it, an exclusive one passes it on. Only the name is lower-cased, so the
        // lists must hold lower-case extensions with their dot.
        if (listed == source.isInclusive())
            return source;
    }
    return Nembrik::DVSyncSourceInfo();
}

bool SyncUtils::isEndSyncError(Nembrik::DVRequestStatus &status,
                               Nembrik::AbstractSyncConfig &config)
{
    using Nembrik::DVRequestStatus;
    // These statuses end the sync as they are, before the state flag is read, so a NetworkError
    // stays a NetworkError even while the flag is set.
    switch (status) {
    case DVRequestStatus::AccessDenied:
    case DVRequestStatus::NetworkError:
    case DVRequestStatus::ServiceUnavailable:
        LOG(INFO) << "End sync because of status: " << status;
        return true;
    case DVRequestStatus::OperationCanceled:
        LOG(INFO) << "interrupting propagation loop on user cancellation request";
        return true;
    default:
        break;
    }
    // For any other configuration type the cast gives null, and the status alone decides.
    auto *syncConfig = dynamic_cast<Nembrik::SyncManagerConfig *>(&config);
    if (syncConfig != nullptr && syncConfig->getStateFlag()) {
        // This changes the caller's variable, so even a Success is reported as canceled from here
        // on.
        status = DVRequestStatus::OperationCanceled;
        LOG(INFO) << "interrupting propagation loop on user cancellation request";
        return true;
    }
    return false;
}

FolderPermissions SyncUtils::getFolderPermissions(const Nembrik::DVFolderItemInfo &folder)
{
    return makeFolderPermissions(folder);
}

// Called by the convertItemList template, so that the header needs no logging include.
void SyncUtils::logInvalidStoreItem()
{
    LOG(ERROR) << "Sync::SyncUtils::convertItemList: Store item has invalid type";
}

// The new sync items take ownership of the entries, so converting a list that does not own them
// would give each entry a second owner.
void SyncUtils::logNotOwningList()
{
    LOG(ERROR) << "Sync::SyncUtils::convertItemList: the list does not own its entries; nothing "
                  "converted";
}

} // namespace Sync
