#include "sapi/profile/ProfileRequestManager.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sapi/ResponseWrapper.h"
#include "sapi/profile/GetProfileFieldsResponse.h"
#include "utils/Logging.h"

namespace Sapi {

ProfileRequestManager::ProfileRequestManager(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_requestManager(std::move(requestManager))
{
}

ProfileRequestManager::~ProfileRequestManager() = default;

Nembrik::DVRequestStatus ProfileRequestManager::getProfileFields(std::vector<ProfileField> &fields) const
{
    fields.clear();
    std::string reply;
    const Nembrik::DVRequestStatus status =
        m_requestManager->performGetRequest("/sapi/profile/fields?action=list", reply);
    if (status != Nembrik::DVRequestStatus::Success)
        return status;
    ResponseWrapper<GetProfileFieldsResponse> response;
    if (!response.fromJson(reply))
        return Nembrik::DVRequestStatus::InvalidResponse;
    LOG(DEBUG) << "Sapi::ProfileRequestManager::getProfileFields: response returned: " << reply;
    if (response.isError()) {
        LOG(ERROR) << "Error while getting profile fields: " << response.getError().getCode() << " - "
                   << response.getError().getMessage();
        return Nembrik::DVRequestStatus::GenericError;
    }
    LOG(INFO) << "Profile fields check completed";
    fields = response.getResponse().getFields();
    return Nembrik::DVRequestStatus::Success;
}

} // namespace Sapi
