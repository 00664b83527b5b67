/*
 * Groups the writes of a transfer loop into transactions on two stores, with fileDone deciding
 * after each file whether to commit. The item cache goes first, and its result decides whether the
 * incoming store may follow.
 */
#include "sync/propagation/TransferWriteBatch.h"

#include "dovaris/FileSystemStoreInterface.h"
#include "sync/store/IncomingItemsStoreInterface.h"

#include <cstdlib>

namespace Sync {

namespace {
constexpr long kDefaultMaxAgeMs = 200;

std::chrono::milliseconds maxAge()
{
    const char *text = std::getenv("NEMBRIK_CACHE_BATCH_MS");
    char *end = nullptr;
    const long value = text != nullptr ? std::strtol(text, &end, 10) : 0;
    // The whole text must be a number of zero or more, so "50ms" falls back to the default. With 0
    // the age test always holds, and each file is committed.
    return std::chrono::milliseconds(text != nullptr && *text != '\0' && *end == '\0' && value >= 0
                                         ? value
                                         : kDefaultMaxAgeMs);
}
} // namespace

TransferWriteBatch::TransferWriteBatch(Nembrik::FileSystemStoreInterface *cache,
    IncomingItemsStoreInterface *incoming)
    : m_cache(cache), m_incoming(incoming), m_maxAge(maxAge()),
      m_lastCommit(std::chrono::steady_clock::now())
{
    if (m_cache)
        m_cache->beginBatch();
    if (m_incoming)
        m_incoming->beginBatch();
}

TransferWriteBatch::~TransferWriteBatch()
{
    const bool cache = !m_cache || (m_cache->endBatch() && !m_cache->hasFailedWrite());
    if (m_incoming) {
        if (cache)
            m_incoming->endBatch();
        else
            m_incoming->discardBatch();   // the rows of its removals may be lost: keep the changes
    }
}

void TransferWriteBatch::fileDone(int64_t nextSize)
{
    ++m_files;
    if (m_files >= kMaxFiles || nextSize >= kLargeFileBytes
        || std::chrono::steady_clock::now() - m_lastCommit >= m_maxAge)
        commit();
}

bool TransferWriteBatch::commit()
{
    // After a failed write of the item cache the incoming changes wait: the rows that record
    // their downloads may be lost.
    const bool cache = !m_cache || (m_cache->commitBatch() && !m_cache->hasFailedWrite());
    const bool incoming = cache && (!m_incoming || m_incoming->commitBatch());
    // Count and clock restart after a failed commit too, so fileDone does not retry at once for
    // the next file unless a limit is reached again.
    m_files = 0;
    m_lastCommit = std::chrono::steady_clock::now();
    return cache && incoming;
}

} // namespace Sync
