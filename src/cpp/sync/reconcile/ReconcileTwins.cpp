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
    int64_t total = 0;
    int64_t processed = 0;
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
    std::unique_ptr<Nembrik::DVSyncItemInfo> entry =
        StoreItemsUtils::createFileCacheItemWithoutChecksum(*local.getLocalItem(),
                                                            *remote.getRemoteItem());
    if (entry)
        m_twinFiles.emplace_back(std::move(entry), remote.getRemoteItem()->getId());
}

void ReconcileChanges::mergeTwinFolders(ChangeSyncItem &local, const ChangeSyncItem &remote)
{
    LOG(DEBUG) << "Merging remotely and locally created folders with path: "
               << LogUtils::obfuscatePath(local.getPath());
    local.setProcessed(true);
    if (local.getLocalItem() == nullptr || remote.getRemoteItem() == nullptr)
        return;
    std::unique_ptr<Nembrik::DVFolderItemInfo> entry =
        StoreItemsUtils::createFolderCacheItem(*local.getLocalItem(), *remote.getRemoteItem());
    if (entry)
        m_twinFolders.emplace_back(std::move(entry), remote.getRemoteItem()->getId());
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

} // namespace

void ReconcileChanges::processTwins()
{
    if (m_twinFiles.empty() && m_twinFolders.empty())
        return;
    LOG(INFO) << "Updating cache with twin items. Folders: " << m_twinFolders.size()
              << ". Files " << m_twinFiles.size();
    const auto split = [](const TwinList &twins, std::vector<Nembrik::DVStoreEntry *> &entries,
                          std::vector<unsigned int> &ids) {
        for (const auto &twin : twins) {
            entries.push_back(twin.first.get());
            ids.push_back(static_cast<unsigned int>(twin.second));
        }
    };
    if (!m_twinFolders.empty() && m_store != nullptr) {
        std::vector<Nembrik::DVStoreEntry *> entries;
        std::vector<unsigned int> ids;
        split(m_twinFolders, entries, ids);
        const std::vector<unsigned int> written = addTwinEntries(
            entries, ids, [this](const auto &all) { return m_store->addFolders(all); },
            [this](Nembrik::DVStoreEntry *one) { return m_store->addFolder(one); });
        if (m_inc != nullptr)
            m_inc->removeFoldersByIds(written);
    }
    if (!m_twinFiles.empty() && m_store != nullptr) {
        std::vector<Nembrik::DVStoreEntry *> entries;
        std::vector<unsigned int> ids;
        split(m_twinFiles, entries, ids);
        calculateChecksumForTwins(entries);
        const std::vector<unsigned int> written = addTwinEntries(
            entries, ids, [this](const auto &all) { return m_store->addItems(all); },
            [this](Nembrik::DVStoreEntry *one) { return m_store->addItem(one); });
        if (m_inc != nullptr)
            m_inc->removeFilesByIds(written);
    }
    m_twinFiles.clear();
    m_twinFolders.clear();
}

void ReconcileChanges::calculateChecksumForTwins(std::vector<Nembrik::DVStoreEntry *> entries)
{
    const std::size_t threads = std::min<std::size_t>(2, entries.size());
    LOG(INFO) << "Start checksum calculation for twins with " << threads << " threads";
    ChecksumRun run;
    run.total = static_cast<int64_t>(entries.size());
    run.entries = std::move(entries);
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
            if (static_cast<int64_t>(run.next) >= run.total)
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
