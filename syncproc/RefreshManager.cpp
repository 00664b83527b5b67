/*
 * Runs one synchronization pass and reports its course as status messages. refresh() checks the
 * subscription, announces the start, makes sure that the root folder exists, lets the engine sync
 * and translates its result. It then stores the quota if the result suggests that the service was
 * reached, and posts the final status. Each way out of refresh() posts a status first, so a
 * listener learns the end of a pass even when the engine was not started.
 */
#include "syncproc/RefreshManager.h"

#include "core/ClientConfig.h"
#include "core/CoreUtils.h"

#include "client/PlatformAdapter.h"
#include "dovaris/DVMediaRequestManager.h"
#include "event/SyncProcessNotificationManager.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

using Nembrik::DVRequestStatus;
using Nembrik::DVSyncStatus;
using Nembrik::SyncStatusEvent;

RefreshManager::RefreshManager(ClientConfig &config,
                               std::unique_ptr<Nembrik::SyncProcessNotificationManager> notificationManager,
                               std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> engine)
    : m_engine(std::move(engine))
    , m_config(config)
    , m_notificationManager(std::move(notificationManager))
{
}

RefreshManager::~RefreshManager() = default;

// The notification manager may be null; the pass then runs the same, just without messages.
void RefreshManager::post(SyncStatusEvent::Status status)
{
    if (m_notificationManager)
        m_notificationManager->postSyncProcessStatus(status);
}

// The request manager lives only for this query. The caller acts on two of the possible answers
// and lets the others pass.
DVRequestStatus RefreshManager::checkGracePeriod()
{
    auto requestManager = std::make_unique<Nembrik::DVMediaRequestManager>(m_config);
    return KEP::CoreUtils::updateSubscriptionInfo(m_config, *requestManager);
}

SyncStatusEvent::Status RefreshManager::refresh()
{
    if (!m_engine) {
        LOG(ERROR) << "Wrong application configuration. Sync cannot be performed";
        post(SyncStatusEvent::FatalError);
        return SyncStatusEvent::FatalError;
    }

    const DVRequestStatus graceCheck = checkGracePeriod();
    // Only a refused login or unaccepted terms end the pass here. Any other failure, such as an
    // unreachable server, lets it go on, and the engine's own result decides.
    if (graceCheck == DVRequestStatus::AccessDenied || graceCheck == DVRequestStatus::TAndCNotAccepted) {
        const SyncStatusEvent::Status result = graceCheck == DVRequestStatus::AccessDenied
            ? SyncStatusEvent::InvalidCredential
            : SyncStatusEvent::TermsNotAccepted;
        LOG(ERROR) << "Stopping refresh after grace period check: " << static_cast<int>(result);
        post(result);
        return result;
    }
    // Saved before the pass because the later save is skipped when the root folder is missing or
    // the result does not count as having reached the service.
    if (m_config.isGracePeriod())
        m_config.save();

    post(m_engine->isFirstSync() ? SyncStatusEvent::FirstRefreshStart : SyncStatusEvent::Start);

    const std::string rootPath = m_config.getRootFolderPath();
    const std::string shownRoot = Nembrik::LogUtils::obfuscatePath(rootPath);
    // The start has been posted by now, so a listener sees the start status followed by
    // RootFolderUnavailable; the engine is not called.
    if (!Nembrik::FileSystem::folderExists(rootPath)) {
        LOG(ERROR) << "RefreshManager::refresh" << ": Root folder " << shownRoot << " is missing, terminating refresh";
        post(SyncStatusEvent::RootFolderUnavailable);
        return SyncStatusEvent::RootFolderUnavailable;
    }

    LOG(INFO) << "=============== Start FileSystem sync (Memory " << Nembrik::getProcessMemoryUsageMb()
              << " MB) ===============";
    LOG(INFO) << "Root folder is " << shownRoot;
    SyncStatusEvent::Status result = syncFileSystem(rootPath);
    LOG(INFO) << "=============== End FileSystem sync (Memory " << Nembrik::getProcessMemoryUsageMb()
              << " MB) ===============";

    if (result == SyncStatusEvent::Cancelled)
        LOG(INFO) << "Refresh cancelled by user";
    // Comes before the final post, so the configuration has been saved by the time a listener
    // hears that the pass is over.
    if (reachedTheService(result))
        storeQuotaAfterPass();
    // A grace period replaces the outcome of the pass, whatever it was: Success and NetworkError
    // are both posted and returned as GracePeriod.
    if (m_config.isGracePeriod()) {
        LOG(INFO) << "User is in grace period";
        result = SyncStatusEvent::GracePeriod;
    } else if (result == SyncStatusEvent::Success && m_engine->isFirstSync()) {
        // Only the message tells a first pass apart; the caller gets plain Success.
        post(SyncStatusEvent::FirstRefreshSuccess);
        return result;
    }
    post(result);
    return result;
}

// The quota is updated first so that the save includes it.
void RefreshManager::storeQuotaAfterPass()
{
    KEP::CoreUtils::updateQuota(m_config);
    m_config.save();
}

// Decides from the status alone whether the quota is worth asking for again. Failed passes count
// too if they may have transferred something before they stopped: a cancelled pass does, one with
// NetworkError does not. toSyncStatus() turns engine statuses it does not list into GenericError,
// so those count as well.
bool RefreshManager::reachedTheService(SyncStatusEvent::Status result)
{
    switch (result) {
    case SyncStatusEvent::Success:
    case SyncStatusEvent::Cancelled:
    case SyncStatusEvent::GenericError:
    case SyncStatusEvent::ServerQuotaExceeded:
    case SyncStatusEvent::ClientQuotaExceeded:
    case SyncStatusEvent::InternalServerError:
        return true;
    default:
        return false; // unreachable, refused or not run: nothing was propagated
    }
}

SyncStatusEvent::Status RefreshManager::syncFileSystem(const std::string &rootPath)
{
    if (!m_engine) {
        LOG(ERROR) << "FileSystemSyncManager not set, unable perform sync";
        return SyncStatusEvent::GenericError;
    }
    if (m_notificationManager)
        m_notificationManager->postSourceRefreshStarted(m_engine->getName());
    // Has to precede sync(), so that the engine has the manager for the events of this pass.
    m_engine->setNotificationManager(m_notificationManager);
    const DVSyncStatus status = m_engine->sync(rootPath);
    if (status != DVSyncStatus::Success)
        LOG(ERROR) << "Error during FileSystem sync: " << static_cast<int>(status);
    return toSyncStatus(status);
}

// Narrows the engine's status to the one shown to listeners. A status without a case of its own
// becomes GenericError, so a new engine status needs a case here to be told apart.
SyncStatusEvent::Status RefreshManager::toSyncStatus(DVSyncStatus status)
{
    switch (status) {
    case DVSyncStatus::Success:
        return SyncStatusEvent::Success;
    case DVSyncStatus::Cancelled:
        return SyncStatusEvent::Cancelled;
    case DVSyncStatus::NetworkError:
        return SyncStatusEvent::NetworkError;
    case DVSyncStatus::InvalidCredentials:
        return SyncStatusEvent::InvalidCredential;
    case DVSyncStatus::ServerQuotaExceeded:
        return SyncStatusEvent::ServerQuotaExceeded;
    case DVSyncStatus::ClientQuotaExceeded:
        return SyncStatusEvent::ClientQuotaExceeded;
    case DVSyncStatus::Forbidden:
        return SyncStatusEvent::Forbidden;
    case DVSyncStatus::PaymentRequired:
        return SyncStatusEvent::PaymentRequired;
    case DVSyncStatus::ProxyAuthenticationRequired:
        return SyncStatusEvent::ProxyAuthError;
    case DVSyncStatus::InternalServerError:
        return SyncStatusEvent::InternalServerError;
    case DVSyncStatus::TermsNotAccepted:
        return SyncStatusEvent::TermsNotAccepted;
    case DVSyncStatus::RootFolderCacheError:
        return SyncStatusEvent::RootFolderCacheError;
    // A cache failure is reported as fatal, not generic, which also makes reachedTheService()
    // false and skips the quota update.
    case DVSyncStatus::CacheError:
        return SyncStatusEvent::FatalError;
    default:
        return SyncStatusEvent::GenericError;
    }
}
