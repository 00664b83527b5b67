#pragma once

#include "core/auth/AuthenticationRequestHandler.h"
#include "dovaris/DVRequestStatus.h"

#include <memory>

class ClientConfig;

namespace Nembrik {
class DVMediaRequestManager;
}

namespace KEP {

/// Password login over a request manager of its own.
class SapiAuthenticationHandler : public AuthenticationRequestHandler
{
public:
    /// The configuration is borrowed and must outlive the handler; the manager is owned.
    SapiAuthenticationHandler(ClientConfig *config,
                              std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~SapiAuthenticationHandler() override;

    RequestResult login(const Nembrik::UserCredentials &credentials,
                        Nembrik::DVUserProfile &profile) override;
    RequestResult logout() override;
    bool isOAuth2() override { return false; }
    /// User name and password.
    void storeCredentials(const Nembrik::UserCredentials &credentials) override;

    /// AccessDenied: InvalidCredentials; InvalidResponse and NetworkError: NetworkError;
    /// NotSupported, PaymentRequired, Forbidden, ProxyAuthenticationRequired: the same names;
    /// everything else (InvalidParam and ServiceUnavailable included): GenericError.
    static RequestResult toRequestResult(Nembrik::DVRequestStatus status);

protected:
    ClientConfig *m_config;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace KEP
