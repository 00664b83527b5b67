/*
 * Runs login and logout as calls on the owned request manager and turns the manager's status into
 * the result code the application shows. Login resets the session, sends the credentials and reads
 * the profile, in that order, and the first request that fails decides the result.
 */
#include "core/auth/SapiAuthenticationHandler.h"

#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"

namespace KEP {

using Nembrik::DVRequestStatus;

SapiAuthenticationHandler::SapiAuthenticationHandler(
    ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_config(config), m_requestManager(std::move(requestManager))
{
}

// Defined here because the header only forward-declares the request manager, and deleting it
// through unique_ptr needs the complete type.
SapiAuthenticationHandler::~SapiAuthenticationHandler() = default;

RequestResult SapiAuthenticationHandler::login(const Nembrik::UserCredentials &credentials,
                                               Nembrik::DVUserProfile &profile)
{
    // A fresh login carries no session cookie.
    m_requestManager->resetSessionId();
    DVRequestStatus status = m_requestManager->loginWithCredentials(credentials);
    // A failed profile read fails the whole login: Success followed by NetworkError returns
    // NetworkError, even though the credentials were accepted.
    if (status == DVRequestStatus::Success)
        status = m_requestManager->getUserProfile(profile);
    return toRequestResult(status);
}

RequestResult SapiAuthenticationHandler::logout()
{
    const DVRequestStatus status = m_requestManager->logout();
    m_config->save();
    return toRequestResult(status);
}

void SapiAuthenticationHandler::storeCredentials(const Nembrik::UserCredentials &credentials)
{
    m_config->setUsername(credentials.username);
    m_config->setPassword(credentials.password);
}

RequestResult SapiAuthenticationHandler::toRequestResult(DVRequestStatus status)
{
    switch (status) {
    case DVRequestStatus::Success: return RequestResult::Success;
    case DVRequestStatus::AccessDenied: return RequestResult::InvalidCredentials;
    case DVRequestStatus::InvalidResponse:
    case DVRequestStatus::NetworkError: return RequestResult::NetworkError;
    case DVRequestStatus::NotSupported: return RequestResult::NotSupported;
    case DVRequestStatus::PaymentRequired: return RequestResult::PaymentRequired;
    case DVRequestStatus::Forbidden: return RequestResult::Forbidden;
    case DVRequestStatus::ProxyAuthenticationRequired: return RequestResult::ProxyAuthenticationRequired;
    // A status added to the enum later lands here with no compiler warning, so give it a case
    // above if it needs its own result.
    default: return RequestResult::GenericError;
    }
}

} // namespace KEP
