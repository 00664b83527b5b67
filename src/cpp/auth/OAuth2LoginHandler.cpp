/*
 * Builds the login and logout requests of an OAuth2 session and moves token values in and out of
 * the configuration m_config. setCredentials has to run before a logout, because performLogout
 * reads its key from the configuration and not from an argument. Both requests are POSTs with an
 * empty body handed to send, whose status is returned unchanged.
 */
#include "auth/OAuth2LoginHandler.h"

#include "base/oauth2/OAuth2JsonParser.h"
#include "client/SyncManagerConfig.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

namespace Nembrik {

HttpRequestStatus OAuth2LoginHandler::performLogin(const std::string &serverUrl,
                                                   AbstractHttpConnection *connection,
                                                   std::string &response)
{
    if (!connection)
        return HttpRequestStatus::InvalidArgument;
    std::string url;
    StringUtils::format(url, "%s/sapi/login?action=login&responsetime=true", serverUrl.c_str());
    LOG(INFO) << "Performing oauth2 login with url: " << url;
    return send(connection, url, HttpMethod::POST, std::string(), response);
}

HttpRequestStatus OAuth2LoginHandler::performLogout(const std::string &serverUrl,
                                                    AbstractHttpConnection *connection,
                                                    std::string &response)
{
    if (!connection)
        return HttpRequestStatus::InvalidArgument;
    std::string key;
    const std::string token = m_config->getOAuth2Token();
    // The token text wins over the separate access token; when it is set but unreadable, the
    // logout stops here instead of falling back.
    if (!token.empty()) {
        OAuth2Credentials credentials;
        if (!OAuth2JsonParser().parseOAuth2Credentials(token, credentials)) {
            LOG(ERROR) << "Unable to parse OAuth2 token";
            return HttpRequestStatus::InvalidArgument;
        }
        key = credentials.accessToken;
    } else {
        key = m_config->getOAuth2AccessToken();
    }
    // Encoded so that a token holding "+", "/" or "=" reaches the server intact; the connection
    // logs the URL with the "key" value masked.
    const std::string platform = StringUtils::urlEncode(m_config->getOAuth2ClientType());
    std::string url;
    // The server URL goes in as a ready prefix, without encoding. A key "a+b/c=" goes out as
    // key=a%2Bb%2Fc%3D.
    StringUtils::format(url, "%s/sapi/login/oauth?action=logout&platform=%s&keytype=accesstoken&key=%s",
                        serverUrl.c_str(), platform.c_str(), StringUtils::urlEncode(key).c_str());
    return send(connection, url, HttpMethod::POST, std::string(), response);
}

void OAuth2LoginHandler::setCredentials(const UserCredentials &credentials)
{
    // With a token text, the separate values already in the configuration stay as they were.
    if (!credentials.token.empty()) {
        m_config->setOAuth2Token(credentials.token);
        return;
    }
    m_config->setOAuth2AccessToken(credentials.accessToken);
    m_config->setOAuth2RefreshToken(credentials.refreshToken);
    m_config->setOAuth2ExpiresIn(credentials.expiresIn);
    m_config->setOAuth2AccessTokenLastRefreshDate(credentials.lastRefreshDate);
}

void OAuth2LoginHandler::clearCredentials()
{
    m_config->setOAuth2AccessToken("");
    // performLogout looks at this value first, so emptying the access token alone would leave a
    // usable key behind.
    m_config->setOAuth2Token("");
    m_config->setOAuth2ExpiresIn("0");
}

} // namespace Nembrik
