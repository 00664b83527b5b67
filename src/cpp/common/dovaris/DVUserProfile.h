#pragma once

#include "dovaris/UserEmailInfo.h"

#include <string>
#include <vector>

namespace Nembrik {

/// The fields of the user's profile that the profile reply fills.
struct DVUserProfile {
    std::string firstName;
    std::string lastName;
    std::string userId;
    std::vector<UserEmailInfo> emails;
    bool acceptedTermsAndConditions = false;
};

} // namespace Nembrik
