#pragma once

// Small services of the client core around the server and the item cache. This file holds the
// operations the remote-changes provider uses: the subscription check and the bookkeeping of
// shared-folder link ids in the folder cache.

#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVStoreEntryTmpl.h"
#include "dovaris/FolderLink.h"

#include <string>
#include <vector>

#include <memory>

class ClientConfig;

namespace Nembrik {
class DVFolderItemInfo;
class DVMediaRequestManager;
class DVSyncItemInfo;
class FileSystemStoreInterface;
}

namespace KEP {

class CoreUtils
{
public:
    /// The store of the item cache is borrowed (null: no stores; the cache operations fail).
    explicit CoreUtils(Nembrik::FileSystemStoreInterface *store);
    virtual ~CoreUtils();

    /// False only for the statuses of an unreachable server (3, 4, 34, 36).
    static bool isServerAvailable(Nembrik::DVRequestStatus status);
    /// Reads the quota from the server into the configuration (not saved); false when the
    /// request failed, with the values left as they were.
    static bool updateQuota(ClientConfig &config);
    /// Reads the server information: stores a changed upload endpoint (and saves) and replaces
    /// each media extension list that differs from the server's (or, when the server sent none,
    /// the built-in one). InvalidParam without a server URL; a failure stores nothing.
    static Nembrik::DVRequestStatus pollServer(ClientConfig &config);

    /// Plans, then the current subscription and the roles; sets the configuration's grace-period
    /// flag (not saved) to: role "noquota" and subscription status exactly "canceled". Without
    /// plans nothing else is asked and the flag stays. A failed request is returned as it is.
    static Nembrik::DVRequestStatus updateSubscriptionInfo(ClientConfig &config,
                                                           Nembrik::DVMediaRequestManager &requestManager);

    /// The cache entries of the path as given; null (logged) without a store or entry.
    std::unique_ptr<Nembrik::DVSyncItemInfo> getFileItem(const std::string &path);
    std::unique_ptr<Nembrik::DVFolderItemInfo> getFolderItem(const std::string &path);
    /// The guid of the cached folder or file at a path from the user interface ("\\" read as
    /// "/"); empty (logged) when unknown.
    std::string getItemGuid(const std::string &path);
    /// Stores a new link id on the cached folder at a path from the user interface.
    bool updateFolderLinkId(const std::string &path, int64_t linkId);
    bool updateFolderItemInStore(Nembrik::DVFolderItemInfo *folder);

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

/// The root-folder set-up after a login.
class FolderUtils
{
public:
    explicit FolderUtils(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    virtual ~FolderUtils();

    /// Asks the server for the root folder; the status of that request.
    Nembrik::DVRequestStatus createFolders();

private:
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace KEP
