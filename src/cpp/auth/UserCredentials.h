#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {

/// What a login is made with: a user name and password, or an OAuth2 token set, either as
/// separate values or as one token text (the whole set as JSON, which then takes precedence).
struct UserCredentials
{
    std::string username;
    std::string password;
    std::string accessToken;
    std::string refreshToken;
    std::string expiresIn;       // lifetime in seconds, decimal text
    int64_t lastRefreshDate = 0; // as the service sent it
    std::string token;           // the whole token set; empty when the separate values hold it
};

} // namespace Nembrik
