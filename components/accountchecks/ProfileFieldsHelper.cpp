/*
 * Answers one question with a blocking request for the profile's field list; without a request
 * manager the answer is no.
 */
#include "components/accountchecks/ProfileFieldsHelper.h"

#include "sapi/profile/ProfileRequestManager.h"

using Nembrik::DVRequestStatus;

ProfileFieldsHelper::ProfileFieldsHelper(std::unique_ptr<Sapi::ProfileRequestManagerInterface> requestManager)
    : m_requestManager(std::move(requestManager))
{
}

ProfileFieldsHelper::~ProfileFieldsHelper() = default;

bool ProfileFieldsHelper::isEmailEditable()
{
    if (!m_requestManager)
        return false;
    std::vector<Sapi::ProfileField> fields;
    const DVRequestStatus status = m_requestManager->getProfileFields(fields);
    if (status == DVRequestStatus::NotSupported)
        return true;
    if (status != DVRequestStatus::Success)
        return false;
    // One editable entry is enough: a locked "email" entry does not end the search, and an empty
    // list gives false.
    for (const Sapi::ProfileField &field : fields)
        if (field.name == "email" && field.editable)
            return true;
    return false;
}
