/*
 * Runs file changes through their actions one after another and gathers the failures. Both public
 * methods hand their list to transfer, which drops null entries, sorts, and then for each change
 * asks the factory for an action, runs it and tells the write batch. Errors are appended to the
 * caller's vector in the order they happen. The cancel flag is read before each action and the
 * cache's failed-write flag after it, so a running action is not interrupted from here.
 */
#include "sync/propagation/ParallelPropagation.h"

#include "client/SyncManagerConfig.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/utils/SyncUtils.h"
#include "sync/propagation/PropagateActionFactoryInterface.h"
#include "sync/propagation/TransferWriteBatch.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <algorithm>

namespace Sync {

ParallelPropagation::ParallelPropagation(const PropagateActionFactoryInterface &factory,
    EventSender &eventSender, Nembrik::SyncManagerConfig &config,
    Nembrik::FileSystemStoreInterface *cache, IncomingItemsStoreInterface *incoming)
    : m_factory(factory), m_eventSender(eventSender), m_config(config), m_cache(cache),
      m_incoming(incoming)
{ }

// The list is taken by value, so the filtering and sorting in transfer work on a copy and the
// caller's order stays as it was. The changes themselves are not copied, only the pointers.
Nembrik::DVRequestStatus ParallelPropagation::uploadFiles(std::vector<ChangeSyncItem *> changes,
    std::vector<ErrorItem> &errors)
{
    return transfer(changes, errors, true);
}

Nembrik::DVRequestStatus ParallelPropagation::downloadFiles(std::vector<ChangeSyncItem *> changes,
    std::vector<ErrorItem> &errors)
{
    return transfer(changes, errors, false);
}

namespace {
/// The change gives a server file another name or place: the cache holds the file at another
/// path, or under the name it was stored with beside the server's (a path clash on download).
bool renamesServerFile(const ChangeSyncItem &change)
{
    const CacheSyncItem *cached = change.getCacheItem();
    return change.getChangeType() == ChangeType::Modified && cached != nullptr
        && (cached->getPath() != change.getPath()
            || cached->getStatus() == static_cast<int32_t>(Nembrik::EItemInfoStatus::WrittenLocally));
}
} // namespace

Nembrik::DVRequestStatus ParallelPropagation::transfer(std::vector<ChangeSyncItem *> &changes,
    std::vector<ErrorItem> &errors, bool upload)
{
    // Null entries must go before the sort, because its comparison dereferences both pointers.
    changes.erase(std::remove(changes.begin(), changes.end(), nullptr), changes.end());
    // Renames first: a new file may take the name one of them frees.
    std::stable_sort(changes.begin(), changes.end(), [](const ChangeSyncItem *a, const ChangeSyncItem *b) {
        const bool renamesA = renamesServerFile(*a);
        const bool renamesB = renamesServerFile(*b);
        // Size counts only within a group: a 900-byte rename goes before a 10-byte new file, while
        // new files of 10 and 500 bytes go in that order. Equal sizes keep their list order
        // because the sort is stable.
        return renamesA != renamesB ? renamesA : a->getSize() < b->getSize();
    });

    const char *noun = upload ? "upload" : "download";
    const char *verb = upload ? ") uploading item " : ") downloading item ";
    TransferWriteBatch batch(m_cache, m_incoming);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ChangeSyncItem *change = changes[i];
        if (m_config.getStateFlag()) {
            LOG(INFO) << "Terminating " << noun << " loop on user cancellation request";
            return Nembrik::DVRequestStatus::Success;
        }
        const std::unique_ptr<PropagateAction> action = m_factory.getPropagateAction(*change);
        if (!action)
            continue;
        Nembrik::DVRequestStatus status = action->propagate(*change);
        // Reported for failed transfers too, together with the size of the file that comes next,
        // or 0 after the last one.
        batch.fileDone(i + 1 < changes.size() ? changes[i + 1]->getSize() : 0);
        // Tested before the status, since an action may return Success although its cache write
        // failed. The change is then recorded with the action's own status, while the caller gets
        // InternalError.
        if (m_cache && m_cache->hasFailedWrite()) {
            LOG(ERROR) << "Sync::ParallelPropagation::transfer: the cache failed a write: stopping "
                       << noun;
            errors.push_back({change->getGuid(), change->getPath(), status});
            return Nembrik::DVRequestStatus::InternalError;
        }
        if (status == Nembrik::DVRequestStatus::Success)
            continue;

        errors.push_back({change->getGuid(), change->getPath(), status});
        const std::string path = Nembrik::LogUtils::obfuscatePath(change->getPath());
        if (SyncUtils::isEndSyncError(status, m_config)) {
            LOG(ERROR) << "Fatal error (code " << status << verb << change->getGuid() << ", "
                       << path << ": stopping " << noun;
            return status;
        }
        LOG(ERROR) << "Error (code " << status << verb << change->getGuid() << ", " << path
                   << ": continue";
    }
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sync
