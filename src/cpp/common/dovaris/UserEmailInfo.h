#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {

/// One e-mail address of the user's profile.
struct UserEmailInfo {
    std::string address;
    int32_t status = 3;     // 0 valid, 1 not yet validated, 2 validating, 3 any other state
    bool principal = false; // the account's main address
};

} // namespace Nembrik
