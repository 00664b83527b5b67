#pragma once

#include <chrono>
#include <cstdint>

namespace Nembrik {
class FileSystemStoreInterface;
}

namespace Sync {

class IncomingItemsStoreInterface;

/*
 * The cache writes of one transfer loop, batched (Nembrik::DVStoreInterface::beginBatch): the
 * item cache and the incoming-changes cache each keep one transaction open, committed after a
 * file once 256 files or 200 ms went by since the last commit, before a file of 1 MiB or more
 * (so the caches' write locks, which the tray program waits for, are not held across a long
 * transfer), and when the batch ends. NEMBRIK_CACHE_BATCH_MS sets the 200 ms.
 *
 * What a kill loses is the writes since the last commit; each of them only records what a
 * transfer did, and the next pass finds that again (a downloaded file as a twin of its server
 * item, an uploaded one by the id of its pending row). Where a later step of an action depends on
 * a write being on disk, the action commits the item cache itself first.
 *
 * The item cache always commits before the incoming cache: an incoming change is never gone from
 * disk while the row of its download is not, or the next pass would take the file for a new one.
 * Both caches are borrowed; either may be null.
 */
class TransferWriteBatch
{
public:
    TransferWriteBatch(Nembrik::FileSystemStoreInterface *cache, IncomingItemsStoreInterface *incoming);
    /// Commits and ends the batch.
    ~TransferWriteBatch();
    TransferWriteBatch(const TransferWriteBatch &) = delete;
    TransferWriteBatch &operator=(const TransferWriteBatch &) = delete;

    /// After a file: commits when due; nextSize is the size of the file that comes next.
    void fileDone(int64_t nextSize);
    /// Commits both caches, the item cache first; false when a commit failed.
    bool commit();

    static constexpr int kMaxFiles = 256;
    static constexpr int64_t kLargeFileBytes = 1024 * 1024;

private:
    Nembrik::FileSystemStoreInterface *m_cache;
    IncomingItemsStoreInterface *m_incoming;
    std::chrono::milliseconds m_maxAge;
    std::chrono::steady_clock::time_point m_lastCommit;
    int m_files = 0;
};

} // namespace Sync
