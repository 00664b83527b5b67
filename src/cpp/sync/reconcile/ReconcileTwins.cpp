// Twins: an item created locally and an item created on the server at one path, tied together
// in the caches instead of being uploaded and downloaded.

#include "sync/reconcile/ReconcileChanges.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/store/IncomingItemsStoreInterface.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

using Nembrik::LogUtils;

namespace Sync {

struct ReconcileChanges::ChecksumRun
{
    std::mutex mutex;
    uint32_t next = 0;
    int64_t total = 0;       // twin files of the whole pass
    int64_t processed = 0;   // of them checksummed, earlier batches included
    std::vector<Nembrik::DVStoreEntry *> entries;
};

bool ReconcileChanges::isTwin(const ChangeSyncItem &local, const ChangeSyncItem &remote)
{
    if (local.getChangeType() != ChangeType::Created ||
        remote.getChangeType() != ChangeType::Created || local.getPath() != remote.getPath() ||
        local.getSize() != remote.getSize())
        return false;
    if (m_firstSync)
        return true;
    // After the first sync two new files of one size at one path are often different files:
    // they are one item only when the server content is known to equal the local file.
    const LocalSyncItem *item = local.getLocalItem();
    const Nembrik::DVSyncItemInfo *server = remote.getRemoteSyncItemInfo();
    if (!m_remoteChecksum || item == nullptr || !item->isFile() || server == nullptr)
        return false;
    const std::string localSum = item->getChecksum();
    const std::string remoteSum = m_remoteChecksum(*server);
    const bool equal = !localSum.empty() && localSum == remoteSum;
    LOG(INFO) << "Twin candidate " << LogUtils::obfuscatePath(local.getPath())
              << (equal ? ": contents equal" : ": contents differ or unknown");
    return equal;
}

void ReconcileChanges::mergeTwinFiles(ChangeSyncItem &local, const ChangeSyncItem &remote)
{
    // Once per paired file in a first pass: the count is logged at Info when the cache is updated.
    LOG(DEBUG) << "Twin found! Remote guid: " << remote.getGuid()
               << " and local item: " << LogUtils::obfuscatePath(local.getPath());
    local.setProcessed(true);
    if (local.getLocalItem() == nullptr || remote.getRemoteItem() == nullptr)
        return;
    m_twinFiles.push_back({&local, &remote});
}

void ReconcileChanges::mergeTwinFolders(ChangeSyncItem &local, const ChangeSyncItem &remote)
{
    LOG(DEBUG) << "Merging remotely and locally created folders with path: "
               << LogUtils::obfuscatePath(local.getPath());
    local.setProcessed(true);
    if (local.getLocalItem() == nullptr || remote.getRemoteItem() == nullptr)
        return;
    m_twinFolders.push_back({&local, &remote});
    if (remote.getRemoteEntry() != nullptr)
        sendHistoryEvent(*remote.getRemoteEntry(), Nembrik::HistoryEvent::TwinMerged,
                         remote.getType());
}

namespace {

/*
 * Adds the entries in one bulk write and returns the incoming-row ids of the entries that were
 * written. When the bulk write fails, each entry is tried alone, so that the incoming row of an
 * entry that did not reach the cache stays and the server item is met again next pass.
 */
template <class AddAll, class AddOne>
std::vector<unsigned int> addTwinEntries(const std::vector<Nembrik::DVStoreEntry *> &entries,
                                         const std::vector<unsigned int> &ids, AddAll addAll,
                                         AddOne addOne)
{
    if (addAll(entries))
        return ids;
    LOG(ERROR) << "Sync::ReconcileChanges::processTwins: cannot add twin items at once, adding "
                  "them one by one";
    std::vector<unsigned int> written;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (addOne(entries[i]))
            written.push_back(ids[i]);
    }
    return written;
}

/*
 * Builds the cache rows of the twins kTwinRowsPerWrite at a time and calls write(entries, ids,
 * pairs) for each batch: the rows, the incoming-row ids of their server items and the number of
 * pairs the batch covers. A pair whose row cannot be built (logged by the builder) has no row.
 * The rows of a batch are freed before the next is built.
 */
template <class Twins, class Build, class Write>
void forEachTwinBatch(const Twins &twins, Build build, Write write)
{
    std::vector<std::unique_ptr<Nembrik::DVStoreEntry>> rows;
    std::vector<Nembrik::DVStoreEntry *> entries;
    std::vector<unsigned int> ids;
    for (std::size_t begin = 0; begin < twins.size(); begin += ReconcileChanges::kTwinRowsPerWrite) {
        const std::size_t end = std::min(twins.size(), begin + ReconcileChanges::kTwinRowsPerWrite);
        rows.clear();
        entries.clear();
        ids.clear();
        for (std::size_t i = begin; i < end; ++i) {
            const RemoteSyncItem &remote = *twins[i].remote->getRemoteItem();
            std::unique_ptr<Nembrik::DVStoreEntry> row = build(*twins[i].local->getLocalItem(), remote);
            if (!row)
                continue;
            entries.push_back(row.get());
            ids.push_back(static_cast<unsigned int>(remote.getId()));
            rows.push_back(std::move(row));
        }
        write(entries, ids, end - begin);
    }
}

} // namespace

void ReconcileChanges::processTwins()
{
    if (m_twinFiles.empty() && m_twinFolders.empty())
        return;
    LOG(INFO) << "Updating cache with twin items. Folders: " << m_twinFolders.size()
              << ". Files " << m_twinFiles.size();
    if (m_store != nullptr)
        writeTwins();
    m_twinFiles.clear();
    m_twinFolders.clear();
    m_twinChanges.clear();
}

void ReconcileChanges::writeTwins()
{
    const auto addFolders = [this](const auto &all) { return m_store->addFolders(all); };
    const auto addFolder = [this](Nembrik::DVStoreEntry *one) { return m_store->addFolder(one); };
    forEachTwinBatch(m_twinFolders, StoreItemsUtils::createFolderCacheItem,
                     [&](const auto &entries, const auto &ids, std::size_t) {
                         const auto written = addTwinEntries(entries, ids, addFolders, addFolder);
                         if (m_inc != nullptr)
                             m_inc->removeFoldersByIds(written);
                     });
    if (!m_twinFiles.empty()) {
        const auto total = static_cast<int64_t>(m_twinFiles.size());
        LOG(INFO) << "Start checksum calculation for twins with " << std::min<int64_t>(2, total)
                  << " threads";
        const auto addFiles = [this](const auto &all) { return m_store->addItems(all); };
        const auto addFile = [this](Nembrik::DVStoreEntry *one) { return m_store->addItem(one); };
        int64_t done = 0;
        forEachTwinBatch(m_twinFiles, StoreItemsUtils::createFileCacheItemWithoutChecksum,
                         [&](const auto &entries, const auto &ids, std::size_t pairs) {
                             calculateChecksumForTwins(entries, done, total);
                             done += static_cast<int64_t>(pairs);
                             const auto written = addTwinEntries(entries, ids, addFiles, addFile);
                             if (m_inc != nullptr)
                                 m_inc->removeFilesByIds(written);
                         });
    }
}

void ReconcileChanges::calculateChecksumForTwins(std::vector<Nembrik::DVStoreEntry *> entries,
                                                 int64_t done, int64_t total)
{
    ChecksumRun run;
    run.total = total;
    run.processed = done;
    run.entries = std::move(entries);
    const std::size_t threads = std::min<std::size_t>(2, run.entries.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers.emplace_back([this, &run] { checksumWorker(run); });
        } catch (const std::system_error &error) {
            LOG(ERROR) << "Sync::ReconcileChanges::calculateChecksumForTwins: cannot start a "
                          "worker: "
                       << error.what();
        }
    }
    if (workers.empty())
        checksumWorker(run);
    for (std::thread &worker : workers)
        worker.join();
}

void ReconcileChanges::checksumWorker(ChecksumRun &run)
{
    for (;;) {
        uint32_t index = 0;
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            if (run.next >= run.entries.size())
                return;
            index = run.next++;
        }
        if (auto *info = dynamic_cast<Nembrik::DVSyncItemInfo *>(run.entries[index])) {
            info->setChecksum(Nembrik::FileSystem::getFileChecksum(info->getLocalItemPath()));
            sendHistoryEvent(*info, Nembrik::HistoryEvent::TwinMerged, ItemType::File);
        }
        int64_t processed = 0;
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            processed = ++run.processed;
        }
        if (m_firstSync && m_sender != nullptr)
            m_sender->sendSourceStatusProgress(processed, run.total);
    }
}

} // namespace Sync
