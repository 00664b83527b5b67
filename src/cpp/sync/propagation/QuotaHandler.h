#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Nembrik {
class DVMediaRequestManager;
class SyncManagerConfig;
}

namespace Sync {

class ChangeSyncItem;

/// Measures the volume that holds path: 0 with total and free bytes set, else an error code.
using DiskSpaceQuery = std::function<int(const std::string &path, uint64_t &total, uint64_t &free)>;

/*
 * Whether a download of size bytes still fits on the volume of path under the limit text:
 * "N%" lets the volume fill up to N percent (clamped to 0..100) of its size; a plain N asks that
 * more than N MiB stay free afterwards. A number that cannot be read counts as 0. When the free
 * space cannot be measured every download is refused. The second form measures with query.
 */
bool isLocalStorageAvailable(const std::string &path, int64_t size, const std::string &limit);
bool isLocalStorageAvailable(const std::string &path, int64_t size, const std::string &limit,
    const DiskSpaceQuery &query);

/// Reads the quota from the server through requestManager into the configuration (not saved);
/// false when the request failed, with the values left as they were.
bool refreshQuota(Nembrik::SyncManagerConfig &config, Nembrik::DVMediaRequestManager &requestManager);

/*
 * Answers before a transfer whether an upload fits into the server quota and a download onto
 * the local volume, and adds finished uploads to the used-space figures of the configuration
 * (in memory; the handler never saves). The configuration is borrowed.
 */
class QuotaHandler
{
public:
    explicit QuotaHandler(Nembrik::SyncManagerConfig &config);
    /// Measures the local volume with diskSpace instead of the file system.
    QuotaHandler(Nembrik::SyncManagerConfig &config, DiskSpaceQuery diskSpace);
    virtual ~QuotaHandler();

    /// Quota -1 or unlimited: true. Otherwise the bytes the upload adds (the growth only for a
    /// Modified change with a cache entry) must stay below quota minus group used space.
    virtual bool fitsInTheCloud(const ChangeSyncItem &change) const;
    /// The remote item's size against the root folder's volume and the local-storage limit.
    virtual bool fitsOnLocalStorage(const ChangeSyncItem &change) const;
    /// Adds the bytes the upload added to the user and the group used space.
    virtual void updateQuotaWithItem(const ChangeSyncItem &change) const;

private:
    Nembrik::SyncManagerConfig &m_config;
    DiskSpaceQuery m_diskSpace;
};

} // namespace Sync
