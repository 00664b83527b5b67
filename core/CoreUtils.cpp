/*
 * Connects the server, the configuration and the item cache. The static functions send requests
 * and write what they learn into the ClientConfig they are given, without touching the cache. The
 * member functions read and change cached entries through the borrowed store, and each path to it
 * tests for null first, so an object made without a store logs an error and reports failure.
 * Changing an entry is a read, a change of the returned object and a write back. FolderUtils
 * stands apart and only asks for the root folder after a login.
 */
#include "core/CoreUtils.h"

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "core/CoreFactory.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "dovaris/ServerInfo.h"
#include "dovaris/Subscription.h"
#include "sync/items/SyncConstants.h"
#include "sync/propagation/QuotaHandler.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <set>

namespace KEP {

using Nembrik::DVRequestStatus;

CoreUtils::CoreUtils(Nembrik::FileSystemStoreInterface *store) : m_store(store) {}

// The destructor is virtual, so that the WithStores<CoreUtils> made by CoreFactory releases its
// hold on the stores when deleted through a CoreUtils pointer. The store itself is not deleted
// here.
CoreUtils::~CoreUtils() = default;

bool CoreUtils::isServerAvailable(DVRequestStatus status)
{
    // Works by exclusion: a status not listed here, even another failure, counts as an available
    // server. InvalidParam is listed because pollServer() returns it when no server URL is set.
    return status != DVRequestStatus::InvalidParam && status != DVRequestStatus::NetworkError
           && status != DVRequestStatus::ProxyAuthenticationRequired
           && status != DVRequestStatus::ServiceUnavailable;
}

bool CoreUtils::updateQuota(ClientConfig &config)
{
    // The factory and the request manager are temporaries that live until the end of this full
    // expression, so the dereferenced manager stays valid throughout refreshQuota().
    return Sync::refreshQuota(config, *CoreFactory(config).getMediaRequestManager());
}

namespace {


// The list to use: the server's, or the built-in one when the server sent none. True when it
// differs from the configured list.
bool chooseList(const std::vector<std::string> &server, const std::vector<std::string> &builtIn,
                const std::vector<std::string> &configured, std::vector<std::string> &chosen)
{
    // The comparison takes order into account: {"jpg", "png"} and {"png", "jpg"} differ. With an
    // empty server list, built-in {"jpg", "png"} and configured {"jpg"}, chosen becomes {"jpg",
    // "png"} and the result is true. An old value of chosen is overwritten, so one variable can
    // serve several calls.
    chosen = server.empty() ? builtIn : server;
    return chosen != configured;
}

} // namespace

DVRequestStatus CoreUtils::pollServer(ClientConfig &config)
{
    if (config.getSyncUrl().empty()) {
        LOG(INFO) << "Could not poll server, server url is empty";
        return DVRequestStatus::InvalidParam;
    }
    LOG(DEBUG) << "=============== Memory usage: " << Nembrik::getProcessMemoryUsageMb()
               << " MB ===============";
    Nembrik::ServerInfo info;
    const DVRequestStatus status = CoreFactory(config).getMediaRequestManager()->getServerInfo(info);
    // Leaving before the first setter keeps the configuration as it was, so that an info left
    // unfilled by a failed request is not taken for empty lists and replaced by the built-in ones.
    if (status != DVRequestStatus::Success)
        return status;

    // Compared first so that an unchanged endpoint does not cause a save on every poll. The list
    // updates below call no save() of their own.
    if (info.uploadEndpoint != config.getUploadUrl()) {
        LOG(INFO) << "Setting upload url";
        config.setUploadUrl(info.uploadEndpoint);
        config.save();
    }
    using Nembrik::SyncConstants;
    std::vector<std::string> chosen;
    if (chooseList(info.pictureExtensions, SyncConstants::getDefaultPictureExtensions(),
                   config.getPictureExtensions(), chosen)) {
        LOG(INFO) << "Picture extenstions: " << chosen;
        config.setPictureExtensions(chosen);
    }
    if (chooseList(info.audioExtensions, SyncConstants::getDefaultAudioExtensions(),
                   config.getAudioExtensions(), chosen)) {
        LOG(INFO) << "Audio extenstions: " << chosen;
        config.setAudioExtensions(chosen);
    }
    if (chooseList(info.videoExtensions, SyncConstants::getDefaultVideoExtensions(),
                   config.getVideoExtensions(), chosen)) {
        LOG(INFO) << "Video extenstions: " << chosen;
        config.setVideoExtensions(chosen);
    }
    return DVRequestStatus::Success;
}

DVRequestStatus CoreUtils::updateSubscriptionInfo(ClientConfig &config,
                                                  Nembrik::DVMediaRequestManager &requestManager)
{
    std::vector<SubscriptionPlan> plans;
    DVRequestStatus status = requestManager.getSubcriptionPlans(plans);
    if (status != DVRequestStatus::Success) {
        LOG(INFO) << "Check subscription plans error: " << status;
        return status;
    }
    if (plans.empty())
        return DVRequestStatus::Success;

    Subscription subscription;
    status = requestManager.getCurrentSubsciption(subscription);
    if (status != DVRequestStatus::Success) {
        LOG(INFO) << "Check current subscription error: " << status;
        return status;
    }
    LOG(INFO) << "User subscription is: " << subscription.plan;

    std::set<std::string> roles;
    status = requestManager.getUserRoles(roles);
    if (status != DVRequestStatus::Success) {
        LOG(INFO) << "Check user role error: " << status;
        return status;
    }
    // Both conditions are needed: role "noquota" with status "canceled" gives true, the same role
    // with status "active" gives false. The flag is written in either case, so a grace period that
    // is over is cleared, but only after all three requests have succeeded.
    const bool gracePeriod = roles.count("noquota") != 0 && subscription.status == "canceled";
    if (gracePeriod)
        LOG(INFO) << "User is in grace period. End date is " << subscription.deleteDate;
    else
        LOG(INFO) << "User is not in grace period.";
    config.setGracePeriod(gracePeriod);
    return DVRequestStatus::Success;
}

std::unique_ptr<Nembrik::DVSyncItemInfo> CoreUtils::getFileItem(const std::string &path)
{
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return nullptr;
    }
    return m_store->getItemByPath(path);
}

std::unique_ptr<Nembrik::DVFolderItemInfo> CoreUtils::getFolderItem(const std::string &path)
{
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return nullptr;
    }
    return m_store->getFolderByPath(path);
}

std::string CoreUtils::getItemGuid(const std::string &uiPath)
{
    std::string path = uiPath;
    // User interface paths may hold backslashes; "docs\a" becomes "docs/a" before it is looked up.
    // getFileItem() and getFolderItem() do no such conversion.
    Nembrik::StringUtils::replaceAll(path, "\\", "/");
    std::string guid;
    bool found = false;
    // The disk, not the cache, decides which lookup is used: a path that is no existing folder is
    // looked up as a file.
    if (Nembrik::FileSystem::folderExists(path)) {
        if (const auto folder = getFolderItem(path)) {
            guid = folder->getGuid();
            found = true;
        }
    } else if (const auto file = getFileItem(path)) {
        guid = file->getGuid();
        found = true;
    }
    // A separate flag is used because an entry may be cached with an empty guid; that is returned
    // without an error.
    if (!found)
        LOG(ERROR) << "Could not get info for: " << Nembrik::LogUtils::obfuscatePath(path);
    return guid;
}

bool CoreUtils::updateFolderLinkId(const std::string &uiPath, int64_t linkId)
{
    std::string path = uiPath;
    Nembrik::StringUtils::replaceAll(path, "\\", "/");
    const auto folder = getFolderItem(path);
    if (!folder) {
        LOG(ERROR) << "KEP::CoreUtils::updateFolderLinkId" << ": Could not get item by path: "
                   << Nembrik::LogUtils::obfuscatePath(path);
        return false;
    }
    folder->setLinkId(linkId);
    // The link id was set only on the object owned here, which is freed on return; this write is
    // what brings it into the cache.
    return updateFolderItemInStore(folder.get());
}

bool CoreUtils::updateFolderItemInStore(Nembrik::DVFolderItemInfo *folder)
{
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return false;
    }
    return m_store->updateFolderItem(folder);
}

std::vector<std::string> CoreUtils::getFolderGuidsByLinkIds(const std::vector<std::string> &linkIds)
{
    std::vector<std::string> guids;
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return guids;
    }
    // The result follows the order of linkIds but can be shorter, so positions do not correspond:
    // for ids 5 and 9 with only 9 cached, it holds the one guid of 9. A repeated id gives a
    // repeated guid.
    for (const std::string &linkId : linkIds)
        if (const auto folder = m_store->getFolderByLinkId(linkId))
            guids.push_back(folder->getGuid());
    return guids;
}

bool CoreUtils::updateFoldersLinkId(const std::vector<Nembrik::FolderLink> &links,
                                    std::vector<Nembrik::DVStoreEntry *> &entries)
{
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return false;
    }
    for (const Nembrik::FolderLink &link : links) {
        const auto folder = m_store->getFolderByGuid(link.folderId);
        if (!folder)
            continue;
        folder->setLinkId(link.id);
        // The folder object dies at the end of this pass, so a copy is stored, taken after the id
        // is set so that it carries the new one. Copies are appended without clearing entries;
        // pass it in empty, or older elements are written as well.
        entries.push_back(folder->clone());
    }
    if (entries.empty())
        return true;
    if (updateFolderItemsInStore(entries))
        return true;
    LOG(ERROR) << "error updating folders for shared link";
    return false;
}

bool CoreUtils::updateFolderItemsInStore(const std::vector<Nembrik::DVStoreEntry *> &entries)
{
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return false;
    }
    return m_store->updateFolders(entries);
}

// The request manager must not be null, since createFolders() uses it without a check.
FolderUtils::FolderUtils(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_requestManager(std::move(requestManager))
{
}

// Defined here because the header only forward-declares DVMediaRequestManager, and destroying the
// unique_ptr needs the complete type.
FolderUtils::~FolderUtils() = default;

DVRequestStatus FolderUtils::createFolders()
{
    std::string guid;
    const DVRequestStatus status = m_requestManager->getRootFolderGuid(guid);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "FolderUtils::createFolders" << ": Error retrieving root folder";
        return status;
    }
    // The guid is dropped; success means only that the server answered the request.
    LOG(INFO) << "Root folder setup success";
    return DVRequestStatus::Success;
}

} // namespace KEP
