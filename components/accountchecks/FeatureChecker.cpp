/*
 * Runs the feature request on the thread pool and turns its answer into signals: the task returns
 * a pair of status and list, which the watcher hands to onfeatureCheckCompleted on the checker's
 * thread.
 */
#include "components/accountchecks/FeatureChecker.h"

#include "components/accountchecks/AccountCheckTypes.h"
#include "sapi/FeatureRequestManager.h"

using Nembrik::DVRequestStatus;

FeatureChecker::FeatureChecker(std::unique_ptr<Sapi::FeatureRequestManager> requestManager, QObject *parent)
    : QObject(parent)
    , m_requestManager(std::move(requestManager))
    , m_check(this, [this](const Result &result) { onfeatureCheckCompleted(result.first, result.second); })
{
    registerAccountCheckTypes();
}

FeatureChecker::~FeatureChecker()
{
    m_check.waitForFinished("Feature check: wait for finished...");
}

void FeatureChecker::performRequest()
{
    Sapi::FeatureRequestManager *manager = m_requestManager.get();
    m_check.start(
        [manager]() {
            // The task fills a list of its own and returns it with the status, so the result
            // crosses threads only through the future.
            std::vector<Sapi::Feature> features;
            const DVRequestStatus status = manager->getFeatures(features);
            return Result(status, features);
        },
        "Feature check already running", "Performing feature check...");
}

void FeatureChecker::onfeatureCheckCompleted(DVRequestStatus requestStatus, std::vector<Sapi::Feature> feature)
{
    if (requestStatus == DVRequestStatus::Success) {
        emit featureChanged(feature);
        return;
    }
    LOG(INFO) << "Get feature request failed with error: " << requestStatus;
    // Other failures end with the log line, and listeners keep the list they had.
    if (requestStatus == DVRequestStatus::AccessDenied)
        emit logoutRequest();
}
