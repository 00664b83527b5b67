#pragma once

#include "dovaris/DVRequestStatus.h"
#include "sapi/profile/ProfileField.h"

#include <memory>
#include <vector>

namespace Nembrik {
class DVMediaRequestManager;
}

namespace Sapi {

class ProfileRequestManagerInterface
{
public:
    virtual ~ProfileRequestManagerInterface() = default;
    /// The profile's fields in reply order (emptied first; filled only on Success).
    virtual Nembrik::DVRequestStatus getProfileFields(std::vector<ProfileField> &fields) const = 0;
};

/// The profile-fields request ("/sapi/profile/fields?action=list") over a media request manager.
class ProfileRequestManager : public ProfileRequestManagerInterface
{
public:
    /// Takes the request manager over.
    explicit ProfileRequestManager(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~ProfileRequestManager() override;

    /// InvalidResponse for a reply that is neither a field list nor an error object,
    /// GenericError for an error object; transport and session failures as the request
    /// manager's GET gives them (NotSupported for "COM-1005").
    Nembrik::DVRequestStatus getProfileFields(std::vector<ProfileField> &fields) const override;

private:
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace Sapi
