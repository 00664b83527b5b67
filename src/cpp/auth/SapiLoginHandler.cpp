/*
 * Logs a user in and out with a name and password kept in the configuration. performLogin reads
 * both back from m_config, has prepareAuthToken turn them into a form body and POSTs it, so
 * setCredentials has to run first. performLogout is a GET without a body and takes no credentials
 * from the configuration.
 */
#include "auth/SapiLoginHandler.h"

#include "client/SyncManagerConfig.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

namespace Nembrik {

HttpRequestStatus SapiLoginHandler::performLogin(const std::string &serverUrl,
                                                 AbstractHttpConnection *connection,
                                                 std::string &response)
{
    if (!connection)
        return HttpRequestStatus::InvalidArgument;
    std::string url;
    StringUtils::format(url, "%s/sapi/login?action=login&responsetime=true", serverUrl.c_str());
    // The URL can be logged whole because name and password travel only in the body.
    LOG(INFO) << "Performing login with url: " << url;
    // The password comes first in this call; both parameters are strings, so a swap would still
    // compile.
    const std::string body = prepareAuthToken(m_config->getPassword(), m_config->getUsername());
    // An empty body means the name or password was empty; no request goes out then.
    if (body.empty())
        return HttpRequestStatus::InvalidArgument;
    return send(connection, url, HttpMethod::POST, body, response);
}

HttpRequestStatus SapiLoginHandler::performLogout(const std::string &serverUrl,
                                                  AbstractHttpConnection *connection,
                                                  std::string &response)
{
    if (!connection)
        return HttpRequestStatus::InvalidArgument;
    std::string url;
    StringUtils::format(url, "%s/sapi/login?action=logout&responsetime=true", serverUrl.c_str());
    return send(connection, url, HttpMethod::GET, std::string(), response);
}

void SapiLoginHandler::setCredentials(const UserCredentials &credentials)
{
    m_config->setUsername(credentials.username);
    m_config->setPassword(credentials.password);
}

void SapiLoginHandler::clearCredentials()
{
    m_config->setUsername("");
    m_config->setPassword("");
}

std::string SapiLoginHandler::prepareAuthToken(const std::string &password, const std::string &user)
{
    const std::string encodedUser = StringUtils::urlEncode(user);
    const std::string encodedPassword = StringUtils::urlEncode(password);
    if (encodedUser.empty() || encodedPassword.empty()) {
        LOG(ERROR) << "Nembrik::SapiLoginHandler::prepareAuthToken: error encoding authentication "
                      "parameters";
        return std::string();
    }
    // User "a b" with password "p&q" gives "login=a%20b&password=p%26q"; unencoded, the "&" would
    // split the password.
    return "login=" + encodedUser + "&password=" + encodedPassword;
}

} // namespace Nembrik
