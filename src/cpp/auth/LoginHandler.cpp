/*
 * Holds the steps shared by the login handlers: storing a new session and sending a request whose
 * reply is collected as text.
 */
#include "auth/LoginHandler.h"

#include "client/SyncManagerConfig.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"

namespace Nembrik {

void LoginHandler::updateConfig(const std::string &sessionId, const std::string &validationKey)
{
    LOG(INFO) << "Updating session ID and validation key";
    // Both values are set before the one save, so they are written together.
    m_config->setSessionId(sessionId);
    m_config->setValidationKey(validationKey);
    m_config->save();
}

HttpRequestStatus LoginHandler::send(AbstractHttpConnection *connection, const std::string &url,
                                     HttpMethod method, const std::string &body,
                                     std::string &response)
{
    // The connection must not be null. The response is overwritten even when the request fails.
    StringOutputStream reply;
    const HttpRequestStatus status = connection->request(url, method, body, &reply);
    response = reply.getString();
    return status;
}

} // namespace Nembrik
