/*
 * Turns a time into one pending-changes request over all source names and hands the status of that
 * request straight back to the caller.
 */
#include "sync/RemoteScanner.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/SyncConstants.h"
#include "utils/TimeUtils.h"

namespace Sync {

RemoteScanner::RemoteScanner(ClientConfig &config) : m_config(config) {}

Nembrik::DVRequestStatus RemoteScanner::scan(int64_t since, SyncItemMultiList<RemoteSyncItem> &items,
                                             int64_t &serverTime)
{
    (void)items;
    Nembrik::DVMediaRequestManager manager(m_config);
    // These maps live only for this call: the caller gets the status and the server time, and
    // items stays as it was.
    Nembrik::DVMediaRequestManager::SourceIdsMap created, updated, deleted, locked;
    return manager.getPendingChanges(Nembrik::SyncConstants::getAllSourceNames(),
                                     Nembrik::TimeUtils::unixTimeToString(since, true), &serverTime,
                                     created, updated, deleted, locked);
}

} // namespace Sync
