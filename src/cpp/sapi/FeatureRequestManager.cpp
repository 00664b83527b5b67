#include "sapi/FeatureRequestManager.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sapi/ResponseWrapper.h"
#include "utils/Logging.h"

namespace Sapi {

FeatureRequestManager::FeatureRequestManager(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_requestManager(std::move(requestManager))
{
}

FeatureRequestManager::~FeatureRequestManager() = default;

Nembrik::DVRequestStatus FeatureRequestManager::getFeatures(std::vector<Feature> &features)
{
    features.clear();
    std::string reply;
    const Nembrik::DVRequestStatus status = m_requestManager->performGetRequest("/sapi/features", reply);
    if (status != Nembrik::DVRequestStatus::Success)
        return status;
    ResponseWrapper<GetFeatureResponse> response;
    if (!response.fromJson(reply))
        return Nembrik::DVRequestStatus::InvalidResponse;
    LOG(DEBUG) << "Sapi::FeatureRequestManager::getFeatures: response returned: " << reply;
    if (response.isError()) {
        LOG(ERROR) << "Error while getting features: " << response.getError().getCode() << " - "
                   << response.getError().getMessage();
        return Nembrik::DVRequestStatus::GenericError;
    }
    LOG(INFO) << "Feature check completed : " << reply;
    features = response.getResponse().getFeatures();
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sapi
