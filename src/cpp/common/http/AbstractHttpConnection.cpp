/*
 * Holds the header maps and the authentication object that concrete connections share.
 */
#include "http/AbstractHttpConnection.h"

namespace Nembrik {

void AbstractHttpConnection::setRequestHeader(const std::string &name, const std::string &value)
{
    m_requestHeaders[name] = value;
}

void AbstractHttpConnection::setRequestHeaders(const HttpHeaderMap &headers)
{
    // Replaces the whole map, so headers set earlier through setRequestHeader are lost unless the
    // new map contains them.
    m_requestHeaders = headers;
}

std::string AbstractHttpConnection::getResponseHeader(const std::string &name) const
{
    // find leaves the map unchanged for an absent name, as this const method requires.
    const auto it = m_responseHeaders.find(name);
    return it != m_responseHeaders.end() ? it->second : std::string();
}

void AbstractHttpConnection::setAuthentication(std::unique_ptr<HttpAuthentication> authentication)
{
    m_authentication = std::move(authentication);
}

} // namespace Nembrik
