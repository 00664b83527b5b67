#pragma once

// Small services of the client core around the server and the item cache. This file holds the
// operations the remote-changes provider uses: the subscription check and the bookkeeping of
// shared-folder link ids in the folder cache.

#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVStoreEntryTmpl.h"
#include "core/sync/DVSyncStatus.h"
#include "dovaris/FolderLink.h"

#include <string>
#include <vector>

class ClientConfig;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStoreInterface;
}

namespace KEP {

class CoreUtils
{
public:
    /// The store of the item cache is borrowed (null: no stores; the cache operations fail).
    explicit CoreUtils(Nembrik::FileSystemStoreInterface *store);
    virtual ~CoreUtils();

    /// The sync status that stands for a request status; unknown ones give GenericError.
    static Nembrik::DVSyncStatus convertToSyncStatus(Nembrik::DVRequestStatus status);
    /// False only for the statuses of an unreachable server (3, 4, 34, 36).
    static bool isServerAvailable(Nembrik::DVRequestStatus status);
    /// Reads the quota from the server into the configuration (not saved); false when the
    /// request failed, with the values left as they were.
    static bool updateQuota(ClientConfig &config);

    /// Plans, then the current subscription and the roles; sets the configuration's grace-period
    /// flag (not saved) to: role "noquota" and subscription status exactly "canceled". Without
    /// plans nothing else is asked and the flag stays. A failed request is returned as it is.
    static Nembrik::DVRequestStatus updateSubscriptionInfo(ClientConfig &config,
                                                           Nembrik::DVMediaRequestManager &requestManager);

    /// The guids of the cached folders with these link ids; unknown ids are skipped.
    std::vector<std::string> getFolderGuidsByLinkIds(const std::vector<std::string> &linkIds);
    /// Sets each cached folder's "link_id" to its link's id (folders not cached are skipped) and
    /// writes them at once. entries receives copies of the changed folders, owned by the caller
    /// whatever the result. True also when no folder was changed.
    bool updateFoldersLinkId(const std::vector<Nembrik::FolderLink> &links,
                             std::vector<Nembrik::DVStoreEntry *> &entries);
    bool updateFolderItemsInStore(const std::vector<Nembrik::DVStoreEntry *> &entries);

private:
    Nembrik::FileSystemStoreInterface *m_store;
};

} // namespace KEP
