/*
 * Fetches the profile on the thread pool and reports back by signals: performRequest starts the
 * task, and the watcher passes its pair of status and profile to onProfileCheckCompleted on the
 * checker's thread.
 */
#include "components/accountchecks/ProfileChecker.h"

#include "components/accountchecks/AccountCheckTypes.h"
#include "dovaris/DVMediaRequestManager.h"

using Nembrik::DVRequestStatus;
using Nembrik::DVUserProfile;

ProfileChecker::ProfileChecker(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, QObject *parent)
    : QObject(parent)
    , m_requestManager(std::move(requestManager))
    , m_check(this, [this](const Result &result) { onProfileCheckCompleted(result.first, result.second); })
{
    registerAccountCheckTypes();
}

ProfileChecker::~ProfileChecker()
{
    m_check.waitForFinished("Profile check: wait for finished...");
}

void ProfileChecker::performRequest()
{
    // The pointer is taken here so that the task does not capture the checker; the wait in the
    // destructor keeps the manager alive until the task ends.
    Nembrik::DVMediaRequestManager *manager = m_requestManager.get();
    m_check.start(
        [manager]() {
            DVUserProfile profile;
            const DVRequestStatus status = manager->getUserProfile(profile);
            return Result(status, profile);
        },
        "Profile check already running", "Performing profile check...");
}

void ProfileChecker::onProfileCheckCompleted(DVRequestStatus requestStatus, DVUserProfile profile)
{
    if (requestStatus == DVRequestStatus::Success) {
        emit profileChanged(profile);
        return;
    }
    LOG(INFO) << "Get profile request failed with error: " << requestStatus;
    // Other failures are only logged, so a network error does not log the user out.
    if (requestStatus == DVRequestStatus::AccessDenied)
        emit logoutRequest();
}
