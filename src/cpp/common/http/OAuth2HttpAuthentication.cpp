/*
 * Wraps the stored OAuth2 tokens as an Authorization value and unwraps refreshed ones from
 * replies. The configuration holds them either as one ready text or as separate values, and a
 * non-empty text takes precedence in both directions. A refresh is written back in the form in
 * use, so the next request sends what the last accepted reply brought. The configuration holds all
 * the state; this class keeps only the pointer to it.
 */
#include "http/OAuth2HttpAuthentication.h"

#include "base/oauth2/Base64Utils.h"
#include "base/oauth2/OAuth2JsonParser.h"
#include "client/SyncManagerConfig.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Nembrik {

std::string OAuth2HttpAuthentication::getRequestAuthentication(const std::string &requestId) const
{
    std::string token = m_config->getOAuth2Token();
    if (!token.empty()) {
        LOG(INFO) << "Setting OAuth2 tokens [" << requestId << "] " << LogUtils::maskSecret(token);
    } else {
        const std::string accessToken = m_config->getOAuth2AccessToken();
        const std::string refreshToken = m_config->getOAuth2RefreshToken();
        token = OAuth2JsonParser().formatOAuth2CredentialData(
            accessToken, refreshToken, m_config->getOAuth2ClientType(),
            m_config->getOAuth2ExpiresIn(), m_config->getOAuth2AccessTokenLastRefreshDate());
        if (token.empty()) {
            LOG(ERROR) << "Nembrik::OAuth2HttpAuthentication::getRequestAuthentication: could not "
                          "set oauth2 session auth params for SAPI request";
            return std::string();
        }
        LOG(INFO) << "Setting OAuth2 tokens [" << requestId << "] "
                  << LogUtils::maskSecret(accessToken) << "," << LogUtils::maskSecret(refreshToken);
    }
    return "oauth " + base64Encode(token);
}

void OAuth2HttpAuthentication::processAuthenticationResponse(const std::string &authorization,
                                                             const std::string &requestId)
{
    static const char *const method = "Nembrik::OAuth2HttpAuthentication::processAuthenticationResponse";
    if (authorization.empty())
        return;
    const std::size_t match = authorization.find("oauth");
    // The 6 covers "oauth" and one separator. "oauth QUJD" is decoded from index 6, "QUJD". A bare
    // "oauth" has 5 characters and is refused here, because substr(6) would throw; "oauth " passes
    // and yields an empty string to decode.
    if (match == std::string::npos || match + 6 > authorization.size()) {
        LOG(ERROR) << method << ": can't find oauth2 token in server authorization header response";
        return;
    }
    const std::string decoded = base64Decode(authorization.substr(match + 6));

    OAuth2JsonParser parser;
    if (!m_config->getOAuth2Token().empty()) {
        // The text replaces a working token set: only a readable set with an access token may.
        OAuth2Credentials refreshed;
        // The parsed values serve only as a check. What gets stored is the decoded text itself, so
        // fields the parser does not know would be sent back too.
        if (decoded.empty() || !parser.parseOAuth2Credentials(decoded, refreshed)
            || refreshed.accessToken.empty()) {
            LOG(ERROR) << method << ": invalid OAuth2 credentials in server response header";
            return;
        }
        LOG(INFO) << "Refreshed OAuth2 tokens [" << requestId << "] " << LogUtils::maskSecret(decoded);
        m_config->setOAuth2Token(decoded);
        return;
    }

    OAuth2Credentials refreshed;
    if (!parser.parseOAuth2Credentials(decoded, refreshed)) {
        LOG(ERROR) << method << ": Error parsing OAuth2 credentials in server response header";
        return;
    }
    // Kept before the fallback below, so that the log shows the refresh token the server sent and
    // not the stored one.
    const std::string receivedRefreshToken = refreshed.refreshToken;
    // Filled in before storing; otherwise setOAuth2RefreshToken below would overwrite the stored
    // token with an empty one.
    if (refreshed.refreshToken.empty())
        refreshed.refreshToken = m_config->getOAuth2RefreshToken();
    if (refreshed.accessToken.empty() || refreshed.expiresIn.empty()) {
        LOG(ERROR) << method << ": invalid OAuth2 credentials in server response header";
        return;
    }
    LOG(INFO) << "Refreshed OAuth2 tokens [" << requestId << "] "
              << LogUtils::maskSecret(refreshed.accessToken) << ","
              << LogUtils::maskSecret(receivedRefreshToken);
    // Nothing is stored until the checks have passed, so a rejected reply cannot mix new and old
    // values. getRequestAuthentication builds the next token set from these four and the client
    // type, which a refresh leaves alone.
    m_config->setOAuth2AccessTokenLastRefreshDate(refreshed.lastRefreshDate);
    m_config->setOAuth2AccessToken(refreshed.accessToken);
    m_config->setOAuth2RefreshToken(refreshed.refreshToken);
    m_config->setOAuth2ExpiresIn(refreshed.expiresIn);
}

} // namespace Nembrik
