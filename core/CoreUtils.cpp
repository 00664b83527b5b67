#include "core/CoreUtils.h"

#include "core/ClientConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "dovaris/Subscription.h"
#include "dovaris/DVSyncItemInfo.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <set>

namespace KEP {

using Nembrik::DVRequestStatus;

CoreUtils::CoreUtils(Nembrik::FileSystemStoreInterface *store) : m_store(store) {}

CoreUtils::~CoreUtils() = default;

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
    const bool gracePeriod = roles.count("noquota") != 0 && subscription.status == "canceled";
    if (gracePeriod)
        LOG(INFO) << "User is in grace period. End date is " << subscription.deleteDate;
    else
        LOG(INFO) << "User is not in grace period.";
    config.setGracePeriod(gracePeriod);
    return DVRequestStatus::Success;
}

std::vector<std::string> CoreUtils::getFolderGuidsByLinkIds(const std::vector<std::string> &linkIds)
{
    std::vector<std::string> guids;
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return guids;
    }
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

std::string CoreUtils::getItemGuid(const std::string &path)
{
    std::string normalised = path;
    Nembrik::StringUtils::replaceAll(normalised, "\\", "/");
    std::string guid;
    if (m_store) {
        if (Nembrik::FileSystem::folderExists(normalised)) {
            if (auto folder = m_store->getFolderByPath(normalised))
                guid = folder->getGuid();
        } else if (auto file = m_store->getItemByPath(normalised)) {
            guid = file->getGuid();
        }
    } else {
        LOG(ERROR) << "FileSystemStore is unavailable";
    }
    if (guid.empty())
        LOG(ERROR) << "Could not get info for: " << Nembrik::LogUtils::obfuscatePath(normalised);
    return guid;
}

bool CoreUtils::updateFolderLinkId(const std::string &path, int64_t linkId)
{
    std::string normalised = path;
    Nembrik::StringUtils::replaceAll(normalised, "\\", "/");
    if (!m_store) {
        LOG(ERROR) << "FileSystemStore is unavailable";
        return false;
    }
    auto folder = m_store->getFolderByPath(normalised);
    if (!folder) {
        LOG(ERROR) << "KEP::CoreUtils::updateFolderLinkId" << ": Could not get item by path: "
                   << Nembrik::LogUtils::obfuscatePath(normalised);
        return false;
    }
    folder->setLinkId(linkId);
    return m_store->updateFolderItem(folder.get());
}

} // namespace KEP
