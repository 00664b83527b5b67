#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {

/// The client's OAuth2 token set, as the credential data text carries it.
struct OAuth2Credentials
{
    std::string accessToken;
    std::string refreshToken;
    std::string expiresIn;       // lifetime in seconds, decimal text
    int64_t lastRefreshDate = 0; // as the service sent it
};

} // namespace Nembrik
