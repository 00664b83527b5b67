/*
 * Copies a login's OAuth2 tokens into the client configuration in one of two forms, chosen by what
 * the credentials carry.
 */
#include "core/auth/OAuth2AuthenticationHandler.h"

#include "core/ClientConfig.h"

namespace KEP {

void OAuth2AuthenticationHandler::storeCredentials(const Nembrik::UserCredentials &credentials)
{
    // The early return leaves the four separate token settings untouched.
    if (!credentials.token.empty()) {
        m_config->setOAuth2Token(credentials.token);
        return;
    }
    m_config->setOAuth2AccessToken(credentials.accessToken);
    m_config->setOAuth2RefreshToken(credentials.refreshToken);
    m_config->setOAuth2AccessTokenLastRefreshDate(credentials.lastRefreshDate);
    m_config->setOAuth2ExpiresIn(credentials.expiresIn);
}

} // namespace KEP
