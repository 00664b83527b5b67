/*
 * Asks the server what has changed since the last sync and gathers the answer in one record. A
 * check refreshes the subscription first, then sends one request for the content sources plus
 * profile and feature, sorts the reply into a list and flags, and finally brings the folder links
 * in the local item cache up to date. Two timestamps in the configuration set the starting points
 * of the two change requests. Each moves forward on its own condition, so link changes that could
 * not be applied are asked for again.
 */
#include "core/remoteChanges/SapiRemoteChangesProvider.h"

#include "core/ClientConfig.h"
#include "core/CoreUtils.h"
#include "core/CoreFactory.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"
#include "utils/TimeUtils.h"

#include <sstream>

using Nembrik::DVRequestStatus;

SapiRemoteChangesProvider::SapiRemoteChangesProvider(ClientConfig &config,
                                                     std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                                                     std::vector<std::string> sourceNames,
                                                     std::string contactSourceName)
    : m_config(config),
      m_requestManager(std::move(requestManager)),
      m_coreFactory(std::make_unique<KEP::CoreFactory>(config)),
      m_sourceNames(std::move(sourceNames)),
      m_contactSourceName(std::move(contactSourceName))
{
}

// Defaulted here because the header only forward-declares the request manager and the core
// factory, and unique_ptr needs the complete types to delete them.
SapiRemoteChangesProvider::~SapiRemoteChangesProvider() = default;

// Several codes share one result: InternalError and GenericError both give ServerError (2). A code
// without its own case becomes OtherError (6), so NoResult is not returned.
int SapiRemoteChangesProvider::convertRequestStatus(DVRequestStatus status)
{
    switch (status) {
    case DVRequestStatus::Success: return RemoteChangesRequestStatusInfo::Success;
    case DVRequestStatus::NetworkError: return RemoteChangesRequestStatusInfo::NetworkError;
    case DVRequestStatus::InternalError:
    case DVRequestStatus::GenericError: return RemoteChangesRequestStatusInfo::ServerError;
    case DVRequestStatus::AccessDenied: return RemoteChangesRequestStatusInfo::InvalidCredentials;
    case DVRequestStatus::InvalidResponse:
    case DVRequestStatus::InvalidParam: return RemoteChangesRequestStatusInfo::InvalidRequest;
    case DVRequestStatus::TAndCNotAccepted: return RemoteChangesRequestStatusInfo::TermsNotAccepted;
    default: return RemoteChangesRequestStatusInfo::OtherError;
    }
}

RemoteChangesRequestStatusInfo SapiRemoteChangesProvider::getChanges()
{
    RemoteChangesRequestStatusInfo info;
    if (!checkSubscription(info))
        return info;

    const std::string fromTime = Nembrik::TimeUtils::unixTimeToString(m_config.getLastSyncTime(), true);
    std::vector<std::string> sources = m_sourceNames;
    if (m_config.isContactsSyncEnabled())
        sources.push_back(m_contactSourceName);
    // These two are part of each request but come back as flags, not as content sources;
    // processSourcesWithChanges separates them by these names.
    sources.push_back("profile");
    sources.push_back("feature");
    std::ostringstream listed;
    for (std::size_t i = 0; i < sources.size(); ++i)
        listed << (i ? "," : "") << sources[i];
    LOG(INFO) << "Starting fast check for remote content: " << listed.str() << " sources";

    int64_t serverTime = -1;
    std::vector<std::string> changed;
    const DVRequestStatus status =
        m_requestManager->getSourcesWithPendingChanges(sources, fromTime, &serverTime, changed);
    // Set before the test so that a failed request also hands its status to the caller.
    info.status = convertRequestStatus(status);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "SapiRemoteChangesProvider::getChanges" << ": Error getting remote content (code "
                   << static_cast<int>(status) << ")";
        return info;
    }
    processSourcesWithChanges(changed, serverTime, info);
    std::vector<std::string> paths;
    // A failure in the link check is only logged: info.status stays Success and the sources found
    // above are still returned.
    processFolderLinksUpdates(paths);
    info.changedPaths.insert(info.changedPaths.end(), paths.begin(), paths.end());
    return info;
}

bool SapiRemoteChangesProvider::checkSubscription(RemoteChangesRequestStatusInfo &info)
{
    // Read before the refresh, which works on the same configuration, so that the old flag can be
    // compared with the new one.
    const bool gracePeriod = m_config.isGracePeriod();
    const DVRequestStatus status = KEP::CoreUtils::updateSubscriptionInfo(m_config, *m_requestManager);
    if (status == DVRequestStatus::Success) {
        info.gracePeriodChanged = m_config.isGracePeriod() != gracePeriod;
        return true;
    }
    // Only these two refusals end the check. After another failure, such as NetworkError, it goes
    // on with gracePeriodChanged untouched, and getChanges takes the status from its own request.
    if (status == DVRequestStatus::AccessDenied || status == DVRequestStatus::TAndCNotAccepted) {
        info.status = convertRequestStatus(status);
        return false;
    }
    return true;
}

void SapiRemoteChangesProvider::processSourcesWithChanges(const std::vector<std::string> &sources,
                                                          int64_t serverTime, RemoteChangesRequestStatusInfo &info)
{
    for (const std::string &source : sources) {
        if (source == "profile")
            info.profileChanged = true;
        else if (source == "feature")
            info.featureChanged = true;
        else if (source != "link")
            info.changedSources.push_back(source);
    }
    // Profile, feature and link changes do not hold the time back. Example: {"profile", "link"}
    // sets profileChanged and advances the time, while {"picture", "profile"} also lists picture
    // and leaves the time where it was.
    if (info.changedSources.empty()) {
        LOG(INFO) << "No changes. Updating last sync server time to " << serverTime << " for sources";
        m_config.setLastSyncTime(serverTime);
        m_config.save();
    }
}

void SapiRemoteChangesProvider::processFolderLinksUpdates(std::vector<std::string> &paths)
{
    const std::string fromTime =
        Nembrik::TimeUtils::unixTimeToString(m_config.getLastFolderLinksCheckTime(), true);
    LOG(INFO) << "Checking folder links updates...";
    int64_t serverTime = -1;
    Nembrik::DVMediaRequestManager::SourceIdsMap newIds, updatedIds, deletedIds, lockedIds;
    DVRequestStatus status = m_requestManager->getPendingChanges({"link"}, fromTime, &serverTime, newIds,
                                                                 updatedIds, deletedIds, lockedIds);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "Error getting folder links updates (code " << static_cast<int>(status) << ")";
        return;
    }

    // New and updated links are treated alike: the current details of both are fetched and written
    // to the folders.
    std::vector<std::string> linkIds = newIds["link"];
    linkIds.insert(linkIds.end(), updatedIds["link"].begin(), updatedIds["link"].end());
    std::vector<Nembrik::FolderLink> links;
    if (!linkIds.empty()) {
        status = m_requestManager->getFolderLinksByLinkIds(linkIds, links);
        if (status != DVRequestStatus::Success) {
            LOG(ERROR) << "Error getting folder links changes info (code " << static_cast<int>(status) << ")";
            return;
        }
        for (const Nembrik::FolderLink &link : links)
            LOG(INFO) << "folder links changed: " << link.id;
    }

    // The item cache of the logged-in user; without it nothing is applied and the check time
    // stays, so the same changes come again.
    const std::unique_ptr<KEP::CoreUtils> cache = m_coreFactory->getCoreUtils();
    if (!cache) {
        LOG(ERROR) << "SapiRemoteChangesProvider::processFolderLinksUpdates: no item cache";
        return;
    }
    KEP::CoreUtils &coreUtils = *cache;
    // A deleted link has no details to fetch, so the folders that carried it are looked up in the
    // cache and given link id -1, which means no link.
    for (const std::string &guid : coreUtils.getFolderGuidsByLinkIds(deletedIds["link"])) {
        Nembrik::FolderLink cleared;
        cleared.folderId = guid;
        cleared.id = -1;
        links.push_back(cleared);
    }
    if (links.empty()) {
        m_config.setLastFolderLinksCheckTime(serverTime);
        return;
    }

    LOG(INFO) << "updating folder links...";
    std::vector<Nembrik::DVStoreEntry *> entries;
    const bool updated = coreUtils.updateFoldersLinkId(links, entries);
    // The entries are owned here and must be deleted whether or not the update worked; their paths
    // are reported only if it did.
    for (Nembrik::DVStoreEntry *entry : entries) {
        if (updated)
            paths.push_back(entry->getStringProperty("local_item_path"));
        delete entry;
    }
    // After a failed update the old time stays, so the next check fetches the same link changes
    // again.
    if (updated)
        m_config.setLastFolderLinksCheckTime(serverTime);
}
