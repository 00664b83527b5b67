#pragma once

#include "auth/LoginHandler.h"

namespace Nembrik {

/// OAuth2 login: the user is identified by the token set in the "Authorization" header (set by
/// the connection's OAuth2HttpAuthentication); the logout names the access token in its query.
class OAuth2LoginHandler : public LoginHandler
{
public:
    using LoginHandler::LoginHandler;

    HttpRequestStatus performLogin(const std::string &serverUrl, AbstractHttpConnection *connection,
                                   std::string &response) override;
    /// The token text alone when it is not empty, else the separate token values.
    void setCredentials(const UserCredentials &credentials) override;
    /// Empties the access token and the token text and sets expires-in to "0"; the refresh
    /// token, client type and last refresh date stay.
    void clearCredentials() override;
    /// The key is the access token inside the stored token text (InvalidArgument, nothing sent,
    /// when that text cannot be read), else the stored access token. Platform and key are
    /// percent-encoded; the logged URL shows the key masked.
    HttpRequestStatus performLogout(const std::string &serverUrl, AbstractHttpConnection *connection,
                                    std::string &response) override;
};

} // namespace Nembrik
