/*
 * Decides before a transfer whether its bytes fit, into the server quota for an upload and onto
 * the local volume for a download, and keeps the used-space figures current. refreshQuota loads
 * those figures into the configuration, fitsInTheCloud reads them, and updateQuotaWithItem books a
 * finished upload so that later checks count it. Both of the latter take their byte count from
 * uploadDelta, so the amount checked and the amount booked follow one rule. The local check keeps
 * no figures: it measures the volume anew on each call through a DiskSpaceQuery.
 */
#include "sync/propagation/QuotaHandler.h"

#include "client/SyncManagerConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sync/items/ChangeSyncItem.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cstdlib>
#include <limits>
#include <utility>

namespace Sync {

namespace {

constexpr int64_t kMiB = 1048576;

int fileSystemDiskSpace(const std::string &path, uint64_t &total, uint64_t &free)
{
    return Nembrik::FileSystem::getDiskSpace(path.c_str(), total, free);
}

/// The leading decimal number of text (after blanks, with a sign), saturated; 0 without one.
int64_t leadingNumber(const std::string &text)
{
    // Parsing stops at the first character that is not a digit, so "80%" gives 80 and "12.5" gives
    // 12.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(value);   // strtoll saturates on overflow
}

/// The bytes an upload of the change adds on the server: the local size, or only its growth
/// over the cached size for a Modified change with a cache entry.
int64_t uploadDelta(const ChangeSyncItem &change)
{
    // The result is negative when a modified file shrank: 500 bytes now against 700 in the cache
    // gives -200.
    int64_t needed = change.getLocalItem()->getSize();
    if (change.getChangeType() == ChangeType::Modified && change.getCacheEntry() != nullptr)
        needed -= change.getCacheItem()->getSize();
    return needed;
}

} // namespace

bool refreshQuota(Nembrik::SyncManagerConfig &config, Nembrik::DVMediaRequestManager &requestManager)
{
    // The reply lands in locals first, so a failed request returns before any setter runs and the
    // configuration keeps its old values.
    uint64_t usedSpace = 0;
    uint64_t groupUsedSpace = 0;
    int64_t quota = 0;
    bool unlimited = false;
    const Nembrik::DVRequestStatus status =
        requestManager.getQuotaInfo(usedSpace, groupUsedSpace, quota, unlimited);
    if (status != Nembrik::DVRequestStatus::Success) {
        LOG(WARNING) << "Quota request failed: " << status;
        return false;
    }
    LOG(INFO) << "Updating quota: " << quota << "; user used: " << usedSpace << "; group used: "
              << groupUsedSpace << " unlimited: " << (unlimited ? 1 : 0);
    config.setUserQuota(quota);
    config.setUserUsedSpace(usedSpace);
    config.setGroupUsedSpace(groupUsedSpace);
    config.setUserUnlimitedQuota(unlimited);
    return true;
}

bool isLocalStorageAvailable(const std::string &path, int64_t size, const std::string &limit)
{
    return isLocalStorageAvailable(path, size, limit, fileSystemDiskSpace);
}

bool isLocalStorageAvailable(const std::string &path, int64_t size, const std::string &limit,
    const DiskSpaceQuery &query)
{
    uint64_t total = 0;
    uint64_t free = 0;
    const int code = query(path, total, free);
    if (code != 0) {
        LOG(INFO) << "isLocalStorageAvailable"
                  << " can't get the free space on disk, items are rejected. Code " << code;
        return false;
    }

    // The empty test must come first, because back() on an empty string is undefined.
    if (!limit.empty() && limit.back() == '%') {
        int64_t percent = leadingNumber(limit);
        percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        // Counts the volume as it would be after the download. With total 1000, free 400, size 100
        // and "80%", needed is 700 against a limit of 800 and the download fits; with size 200 it
        // reaches 800 and is refused, since the comparison is strict.
        const uint64_t needed = (total - free) + static_cast<uint64_t>(size);
        // total * percent / 100 without overflowing 64 bits.
        const uint64_t limitBytes = static_cast<uint64_t>(
            static_cast<unsigned __int128>(total) * static_cast<uint64_t>(percent) / 100);
        if (needed < limitBytes)
            return true;
        LOG(ERROR) << "Local storage full: used = " << needed << ", limit = " << limitBytes
                   << " [bytes] (" << percent << "%)";
        return false;
    }

    // Signed arithmetic lets a download larger than the free space give a negative remainder
    // instead of wrapping to a huge one.
    const int64_t remaining = static_cast<int64_t>(free) - size;
    const int64_t limitMiB = leadingNumber(limit);
    int64_t limitBytes = 0;
    // Saturates instead of overflowing in the multiplication. The largest limit that still
    // multiplies is 8796093022207 MiB; from one more on, the limit is the int64_t maximum, which
    // no remainder can exceed, so the download is refused.
    if (limitMiB > std::numeric_limits<int64_t>::max() / kMiB)
        limitBytes = std::numeric_limits<int64_t>::max();
    else if (limitMiB < std::numeric_limits<int64_t>::min() / kMiB)
        limitBytes = std::numeric_limits<int64_t>::min();
    else
        limitBytes = limitMiB * kMiB;
    if (remaining > limitBytes)
        return true;
    LOG(ERROR) << "Local storage full: available = " << remaining << ", limit = " << limitBytes
               << " [bytes]";
    return false;
}

QuotaHandler::QuotaHandler(Nembrik::SyncManagerConfig &config)
    : QuotaHandler(config, fileSystemDiskSpace)
{ }

QuotaHandler::QuotaHandler(Nembrik::SyncManagerConfig &config, DiskSpaceQuery diskSpace)
    : m_config(config), m_diskSpace(std::move(diskSpace))
{ }

QuotaHandler::~QuotaHandler() = default;

bool QuotaHandler::fitsInTheCloud(const ChangeSyncItem &change) const
{
    const int64_t quota = m_config.getUserQuota();
    if (quota == -1 || m_config.isUserUnlimitedQuota())
        return true;
    if (change.getLocalItem() == nullptr) {
        LOG(ERROR) << "Sync::QuotaHandler::fitsInTheCloud" << ": wrong input parameters";
        // Without a local item there is no size to judge, so the change is let through and the
        // problem is only logged.
        return true;
    }
    const int64_t groupUsed = static_cast<int64_t>(m_config.getGroupUsedSpace());
    // The comparison is strict: with quota 1000 and group use 900, an upload adding 99 bytes fits
    // and one adding 100 does not.
    return uploadDelta(change) < quota - groupUsed;
}

bool QuotaHandler::fitsOnLocalStorage(const ChangeSyncItem &change) const
{
    // A download always carries its remote item; without one the change's own size stands in.
    const RemoteSyncItem *remote = change.getRemoteItem();
    const int64_t size = remote != nullptr ? remote->getSize() : change.getSize();
    if (isLocalStorageAvailable(m_config.getRootFolderPath(), size,
            m_config.getLocalStorageLimit(), m_diskSpace))
        return true;
    LOG(INFO) << "Can't download item " << Nembrik::LogUtils::obfuscatePath(change.getPath())
              << " : not enough space on local storage; item size = " << size;
    return false;
}

void QuotaHandler::updateQuotaWithItem(const ChangeSyncItem &change) const
{
    if (change.getLocalItem() == nullptr) {
        LOG(ERROR) << "Sync::QuotaHandler::updateQuotaWithItem" << ": wrong input parameters";
        return;
    }
    const int64_t delta = uploadDelta(change);
    // A negative delta converts to its 64-bit wraparound value, and the unsigned addition then
    // subtracts: 1000 used with a delta of -200 becomes 800.
    m_config.setUserUsedSpace(m_config.getUserUsedSpace() + static_cast<uint64_t>(delta));
    m_config.setGroupUsedSpace(m_config.getGroupUsedSpace() + static_cast<uint64_t>(delta));
}

} // namespace Sync
