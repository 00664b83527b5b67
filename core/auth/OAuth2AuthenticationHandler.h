#pragma once

#include "core/auth/SapiAuthenticationHandler.h"

namespace KEP {

/// OAuth2 login: as the password handler, with the token set as the stored credentials.
class OAuth2AuthenticationHandler : public SapiAuthenticationHandler
{
public:
    using SapiAuthenticationHandler::SapiAuthenticationHandler;

    bool isOAuth2() override { return true; }
    /// The token text alone when it is not empty, else access token, refresh token, last
    /// refresh date and expires-in.
    void storeCredentials(const Nembrik::UserCredentials &credentials) override;
};

} // namespace KEP
