#pragma once

// Performs the login and logout requests of one authentication type and keeps the credentials
// and the session in the configuration. The request headers (cookie, accept, content type,
// authorization, device name) are set by the caller on the connection; the handlers add none.
// Replies are read by the caller.

#include "auth/UserCredentials.h"
#include "http/AbstractHttpConnection.h"

#include <string>


namespace Nembrik {

class SyncManagerConfig;

class LoginHandler
{
public:
    /// The configuration is borrowed and must outlive the handler.
    explicit LoginHandler(SyncManagerConfig *config) : m_config(config) {}
    virtual ~LoginHandler() = default;
    LoginHandler(const LoginHandler &) = delete;
    LoginHandler &operator=(const LoginHandler &) = delete;

    /// Sends the login request for serverUrl on the connection; the reply text goes to response.
    /// The connection's status unchanged; InvalidArgument, nothing sent, without a connection or
    /// when the stored credentials cannot make a request.
    virtual HttpRequestStatus performLogin(const std::string &serverUrl,
                                           AbstractHttpConnection *connection,
                                           std::string &response) = 0;
    /// Stores the credentials in the configuration (not saved).
    virtual void setCredentials(const UserCredentials &credentials) = 0;
    /// Empties the stored credentials (not saved).
    virtual void clearCredentials() = 0;
    /// Sends the logout request, as performLogin.
    virtual HttpRequestStatus performLogout(const std::string &serverUrl,
                                            AbstractHttpConnection *connection,
                                            std::string &response) = 0;

    /// After a successful login: stores the session id and the validation key and saves the
    /// configuration.
    void updateConfig(const std::string &sessionId, const std::string &validationKey);

protected:
    /// A request with a text body (empty: none) into a fresh reply text.
    static HttpRequestStatus send(AbstractHttpConnection *connection, const std::string &url,
                                  HttpMethod method, const std::string &body,
                                  std::string &response);

    SyncManagerConfig *m_config;
};

} // namespace Nembrik
