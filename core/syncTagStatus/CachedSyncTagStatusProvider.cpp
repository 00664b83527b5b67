/*
 * Answers which sync tag a path should show, from lists of paths held in memory, one list per
 * state. The lists are filled from the item store in a rebuild and then kept current by progress
 * updates, history events and folder refreshes. A query walks the lists in a fixed order of
 * precedence and falls back to the scanner's filters for a path that none of them covers. Before
 * the first rebuild the lists are empty, so queries inside the root rest on the filters and on
 * whatever updates have arrived.
 */
#include "core/syncTagStatus/CachedSyncTagStatusProvider.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "event/HistoryEvent.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/scan/LocalScanner.h"
#include "sync/scan/LocalScannerInterface.h"
#include "utils/FileSystem.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <algorithm>

using Nembrik::EItemInfoStatus;
using Nembrik::PathUtils;

namespace {

// Drops each copy of the path, by exact string comparison; paths below it stay in the list.
void removePath(std::vector<std::string> &list, const std::string &path)
{
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

// A folder counts as shared through its share type or through a link alone: share type 0 with link
// id 7 is shared, with link id -1 it is not.
bool isSharedFolder(const Nembrik::DVFolderItemInfo &folder)
{
    const int32_t shareType = folder.getShareType();
    return shareType == 1 || shareType == 2 || folder.getLinkId() != -1;
}

} // namespace

CachedSyncTagStatusProvider::CachedSyncTagStatusProvider(Nembrik::FileSystemStoreInterface *store,
                                                         std::unique_ptr<Sync::LocalScannerInterface> scanner,
                                                         const std::string &rootPath)
    : m_store(store), m_scanner(std::move(scanner)), m_rootPath(PathUtils::removeTrailingSlashes(rootPath))
{
}

CachedSyncTagStatusProvider::~CachedSyncTagStatusProvider() = default;

SyncTagItemStatus CachedSyncTagStatusProvider::convertToSyncTagItemStatus(EItemInfoStatus status,
                                                                          bool shared) const
{
    // The shared flag matters for status 1 only: it gives InSyncShared or InSync, whereas status 8
    // gives Error either way. Statuses 6 and 11 are not expected here and are logged, as are
    // unlisted ones.
    switch (static_cast<int32_t>(status)) {
    case 0: case 4: case 5: case 12: case 17:
        return SyncTagItemStatus::InProgress;
    case 1:
        return shared ? SyncTagItemStatus::InSyncShared : SyncTagItemStatus::InSync;
    case 8: case 9: case 10: case 18:
        return SyncTagItemStatus::Error;
    case 13: case 15: case 16:
        return SyncTagItemStatus::Excluded;
    case 6: case 11:
        LOG(ERROR) << "Should not get request for items with this status: " << static_cast<int32_t>(status);
        return SyncTagItemStatus::Unknown;
    default:
        LOG(ERROR) << "Item has an unrecoginzed status: " << static_cast<int32_t>(status);
        return SyncTagItemStatus::Unknown;
    }
}

void CachedSyncTagStatusProvider::rebuildCache()
{
    // Cleared before the store test, so a rebuild without a store ends with empty lists. The
    // in-progress list is not refilled below; setItemsInProgress supplies it.
    for (auto *list : {&m_errorPaths, &m_avValidatingPaths, &m_validationPendingPaths, &m_inProgressPaths,
                       &m_sharedPaths, &m_syncedPaths})
        list->clear();
    if (!m_store)
        return;
    const Sync::SyncItemList<Sync::CacheSyncItem> items = Sync::FsStoreHelper(m_store).getCacheItems();
    for (const auto &entry : items) {
        const std::string path(entry.first);
        const Sync::CacheSyncItem &item = *entry.second;
        const Nembrik::DVSyncableItem *record = item.getEntry();
        if (!record)
            continue;
        const auto status = static_cast<EItemInfoStatus>(record->getStatus());
        // Folders are settled here and skip the validation and upload tests, which need a file
        // record.
        if (const Nembrik::DVFolderItemInfo *folder = item.getFolderItemInfo()) {
            const SyncTagItemStatus tag = convertToSyncTagItemStatus(status, isSharedFolder(*folder));
            if (tag == SyncTagItemStatus::Error)
                m_errorPaths.push_back(path);
            else if (tag == SyncTagItemStatus::InSyncShared)
                m_sharedPaths.push_back(path);
            else
                m_syncedPaths.push_back(path);
            continue;
        }
        if (const Nembrik::DVSyncItemInfo *file = item.getSyncItemInfo()) {
            const int32_t validation = file->getValidationStatus();
            // The validation status counts only once the file is Synced; in other states the tests
            // further down decide. Each branch ends with continue, so an item lands in one list.
            if (validation == 0 && status == EItemInfoStatus::Synced) {
                m_avValidatingPaths.push_back(path);
                continue;
            }
            if (validation == 5 && status == EItemInfoStatus::Synced) {
                m_validationPendingPaths.push_back(path);
                continue;
            }
            // A file still waiting for upload after at least one failed try is shown as an error
            // instead of by its plain status.
            if (file->getNumUploadFailures() > 0 && status == EItemInfoStatus::UploadPending) {
                m_errorPaths.push_back(path);
                continue;
            }
        }
        if (convertToSyncTagItemStatus(status, false) == SyncTagItemStatus::Error)
            m_errorPaths.push_back(path);
        else
            m_syncedPaths.push_back(path);
    }
}

// Called before a path is filed under a new state; otherwise a stale entry in a list that is
// queried earlier would hide the new one.
void CachedSyncTagStatusProvider::removeFromAll(const std::string &path)
{
    for (auto *list : {&m_errorPaths, &m_avValidatingPaths, &m_validationPendingPaths, &m_inProgressPaths,
                       &m_sharedPaths, &m_syncedPaths})
        removePath(*list, path);
}

void CachedSyncTagStatusProvider::setItemsInProgress(const std::vector<std::string> &paths)
{
    // The new paths leave their old lists, and the in-progress list is replaced, not extended.
    // After {a, b} and then {b}, path a is in no list until an event or a rebuild files it again.
    for (const std::string &path : paths)
        removeFromAll(path);
    m_inProgressPaths = paths;
}

void CachedSyncTagStatusProvider::updateFromHistoryEvent(const Nembrik::HistoryEvent &event)
{
    const std::string &path = event.getPath();
    removeFromAll(path);
    // The path has already left its old list, so a result without a case leaves it unlisted. The
    // same holds for result 1 with an operation not named below, such as 5.
    switch (event.getResult()) {
    case 1:
        switch (event.getOperation()) {
        case 1: case 2: case 3: case 4: case 8: case 9:
            m_syncedPaths.push_back(path);
            break;
        default:
            break;
        }
        break;
    case 4: case 5: case 15:
        m_errorPaths.push_back(path);
        break;
    case 16:
        m_avValidatingPaths.push_back(path);
        break;
    case 20:
        m_validationPendingPaths.push_back(path);
        break;
    default:
        break;
    }
}

void CachedSyncTagStatusProvider::updatePath(const std::string &path)
{
    const auto folder = m_store ? m_store->getFolderByPath(path) : nullptr;
    if (!folder)
        return;
    // Only the shared and synced lists change. A folder that is also in the error or in-progress
    // list keeps showing that state, because getItemStatus looks there first.
    if (isSharedFolder(*folder)) {
        m_sharedPaths.push_back(path);
        removePath(m_syncedPaths, path);
    } else {
        removePath(m_sharedPaths, path);
        m_syncedPaths.push_back(path);
    }
}

SyncTagItemStatus CachedSyncTagStatusProvider::getItemStatus(const std::string &path)
{
    if (!PathUtils::isSamePath(m_rootPath, path) && !PathUtils::isSubPath(m_rootPath, path))
        return SyncTagItemStatus::Unknown;
    // The order of these tests is the precedence of the states: running work hides an error, and
    // an error hides a finished sync. Matching descendants too lets a folder show the state of an
    // item inside it.
    if (PathUtils::containsPathOrDescendant(path, m_inProgressPaths)
        || PathUtils::containsPathOrDescendant(path, m_validationPendingPaths))
        return SyncTagItemStatus::InProgress;
    if (PathUtils::containsPathOrDescendant(path, m_avValidatingPaths))
        return SyncTagItemStatus::AvValidating;
    if (PathUtils::containsPathOrDescendant(path, m_errorPaths))
        return SyncTagItemStatus::Error;
    // Matches the path itself only, so the parent of a shared folder is not shown as shared. It
    // comes before the synced test, which would otherwise answer with plain InSync.
    if (PathUtils::containsPath(path, m_sharedPaths))
        return SyncTagItemStatus::InSyncShared;
    if (PathUtils::containsPathOrDescendant(path, m_syncedPaths))
        return SyncTagItemStatus::InSync;
    try {
        // The filter check can throw for a path that no longer exists; the query then answers
        // Unknown instead of passing the exception on.
        return getStatusFromFilters(path);
    } catch (const Sync::FileNotFoundException &) {
        return SyncTagItemStatus::Unknown;
    }
}

SyncTagItemStatus CachedSyncTagStatusProvider::getStatusFromFilters(const std::string &path)
{
    if (m_scanner && m_scanner->isFiltered(path))
        return SyncTagItemStatus::Excluded;
    // An item inside a filtered folder is excluded as well, so the parents are tested up to the
    // root. Example with root /r and path /r/a/b: the item is tested first, then /r/a, and the
    // walk stops at /r.
    std::string parent = Nembrik::FileSystem::getParentPath(PathUtils::removeTrailingSlashes(path));
    while (PathUtils::isSubPath(m_rootPath, parent)) {
        if (m_scanner && m_scanner->isFiltered(parent))
            return SyncTagItemStatus::Excluded;
        const std::string next = Nembrik::FileSystem::getParentPath(parent);
        // Ends the walk when a path is its own parent, which would otherwise loop forever.
        if (next == parent)
            break;
        parent = next;
    }
    // Inside the root, not filtered and in no list: the item is taken as still waiting for its
    // sync.
    return SyncTagItemStatus::InProgress;
}
