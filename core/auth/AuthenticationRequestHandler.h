#pragma once

// The application's login and logout. Both block their thread for the server requests: call
// them off the main thread.

#include "auth/UserCredentials.h"
#include "core/auth/RequestResult.h"
#include "dovaris/DVUserProfile.h"

namespace KEP {

class AuthenticationRequestHandler
{
public:
    virtual ~AuthenticationRequestHandler() = default;
    /// Logs in with the credentials (stored in the configuration) and, on success, reads the
    /// user's profile.
    virtual RequestResult login(const Nembrik::UserCredentials &credentials,
                                Nembrik::DVUserProfile &profile) = 0;
    /// Ends the session; the stored credentials are cleared and the configuration saved
    /// whatever the outcome.
    virtual RequestResult logout() = 0;
    virtual bool isOAuth2() = 0;
    /// Puts the credentials in the configuration without saving it.
    virtual void storeCredentials(const Nembrik::UserCredentials &credentials) = 0;
};

} // namespace KEP
