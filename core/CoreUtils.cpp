#include "core/CoreUtils.h"

#include "core/ClientConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "dovaris/Subscription.h"
#include "utils/Logging.h"

#include <set>

namespace KEP {

using Nembrik::DVRequestStatus;

CoreUtils::CoreUtils(Nembrik::FileSystemStoreInterface *store) : m_store(store) {}

CoreUtils::~CoreUtils() = default;

Nembrik::DVSyncStatus CoreUtils::convertToSyncStatus(DVRequestStatus status)
{
    using Nembrik::DVSyncStatus;
    switch (status) {
    case DVRequestStatus::Success: return DVSyncStatus::Success;
    case DVRequestStatus::AccessDenied: return DVSyncStatus::InvalidCredentials;
    case DVRequestStatus::NetworkError:
    case DVRequestStatus::ServiceUnavailable: return DVSyncStatus::NetworkError;
    case DVRequestStatus::NotSupported: return DVSyncStatus::NotSupported;
    case DVRequestStatus::PaymentRequired: return DVSyncStatus::PaymentRequired;
    case DVRequestStatus::Forbidden: return DVSyncStatus::Forbidden;
    case DVRequestStatus::TAndCNotAccepted: return DVSyncStatus::TermsNotAccepted;
    case DVRequestStatus::UnknownMediaException: return DVSyncStatus::UnknownMediaError;
    case DVRequestStatus::QuotaExceeded: return DVSyncStatus::ServerQuotaExceeded;
    case DVRequestStatus::LocalSpaceExceeded: return DVSyncStatus::ClientQuotaExceeded;
    case DVRequestStatus::OperationCanceled: return DVSyncStatus::Cancelled;
    case DVRequestStatus::ProxyAuthenticationRequired: return DVSyncStatus::ProxyAuthenticationRequired;
    case DVRequestStatus::NotFound: return DVSyncStatus::NotFound;
    case DVRequestStatus::FolderMaxCountReached: return DVSyncStatus::FolderMaxCountReached;
    case DVRequestStatus::FolderMaxNestingDepthReached: return DVSyncStatus::FolderMaxNestingDepthReached;
    default:
        LOG(WARNING) << "Use default sync error for DVRequestStatus = " << static_cast<int>(status);
        return DVSyncStatus::GenericError;
    }
}

bool CoreUtils::isServerAvailable(DVRequestStatus status)
{
    return status != DVRequestStatus::InvalidParam && status != DVRequestStatus::NetworkError
           && status != DVRequestStatus::ProxyAuthenticationRequired
           && status != DVRequestStatus::ServiceUnavailable;
}

bool CoreUtils::updateQuota(ClientConfig &config)
{
    Nembrik::DVMediaRequestManager requestManager(config);
    uint64_t usedSpace = 0;
    uint64_t groupUsedSpace = 0;
    int64_t quota = 0;
    bool unlimited = false;
    const DVRequestStatus status = requestManager.getQuotaInfo(usedSpace, groupUsedSpace, quota, unlimited);
    if (status != DVRequestStatus::Success) {
        LOG(WARNING) << "Quota request failed: " << status;
        return false;
    }
    LOG(INFO) << "Updating quota: quota " << quota << ", used " << usedSpace << ", group used "
              << groupUsedSpace << ", unlimited " << unlimited;
    config.setUserQuota(quota);
    config.setUserUsedSpace(usedSpace);
    config.setGroupUsedSpace(groupUsedSpace);
    config.setUserUnlimitedQuota(unlimited);
    return true;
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

} // namespace KEP
