/*
 * Keeps the password encrypted in memory and gives the sync URL a scheme; getPassword can undo
 * setPassword only while both see the same machine id.
 */
#include "client/AccessConfig.h"

#include "client/PlatformAdapter.h"
#include "utils/CodecUtils.h"
#include "utils/StringUtils.h"

namespace Nembrik {

std::string AccessConfig::getPassword() const
{
    if (m_password.empty())
        return {};
    return CodecUtils::decryptFromBase64(m_password, getMachineId());
}

void AccessConfig::setPassword(const std::string &password)
{
    m_password = CodecUtils::encryptToBase64(password, getMachineId());
}

void AccessConfig::setSyncUrl(const std::string &url)
{
    m_syncUrl = url;
    if (url.empty())
        return;
    // Schemes are case-insensitive in URLs: a configured "HTTPS://host" must stay as it is, not
    // become "https://HTTPS://host".
    const auto hasScheme = [&url](const std::string &scheme) {
        return url.size() >= scheme.size()
               && StringUtils::equalsIgnoreCase(url.substr(0, scheme.size()), scheme);
    };
    if (!hasScheme("http://") && !hasScheme("https://"))
        m_syncUrl = "https://" + url;
}

} // namespace Nembrik
