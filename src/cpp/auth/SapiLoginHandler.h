#pragma once

#include "auth/LoginHandler.h"

namespace Nembrik {

/// Password login: the user name and password go in the form body of the login request.
class SapiLoginHandler : public LoginHandler
{
public:
    using LoginHandler::LoginHandler;

    HttpRequestStatus performLogin(const std::string &serverUrl, AbstractHttpConnection *connection,
                                   std::string &response) override;
    void setCredentials(const UserCredentials &credentials) override;
    void clearCredentials() override;
    HttpRequestStatus performLogout(const std::string &serverUrl, AbstractHttpConnection *connection,
                                    std::string &response) override;

    /// "login=<user>&password=<password>", both percent-encoded (everything but the RFC 3986
    /// unreserved characters); empty, after an Error line, when either encodes to nothing.
    static std::string prepareAuthToken(const std::string &password, const std::string &user);
};

} // namespace Nembrik
