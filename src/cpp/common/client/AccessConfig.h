#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {

/// Credentials, server URLs, proxy settings and OAuth2 tokens of the client. The password is kept
/// encrypted under the machine id (getMachineId), never as plain text.
class AccessConfig
{
public:
    std::string getAuthenticationType() const { return m_authenticationType; }
    void setAuthenticationType(const std::string &type) { m_authenticationType = type; }
    std::string getUsername() const { return m_username; }
    void setUsername(const std::string &username) { m_username = username; }
    /// The plain password; "" when none is kept or the kept value cannot be decrypted.
    std::string getPassword() const;
    /// Encrypts the plain password before keeping it.
    void setPassword(const std::string &password);

    bool getUseProxy() const { return m_useProxy; }
    void setUseProxy(bool useProxy) { m_useProxy = useProxy; }
    std::string getProxyHost() const { return m_proxyHost; }
    void setProxyHost(const std::string &host) { m_proxyHost = host; }
    int32_t getProxyPort() const { return m_proxyPort; }
    void setProxyPort(int32_t port) { m_proxyPort = port; }
    std::string getProxyUsername() const { return m_proxyUsername; }
    void setProxyUsername(const std::string &username) { m_proxyUsername = username; }
    std::string getProxyPassword() const { return m_proxyPassword; }
    void setProxyPassword(const std::string &password) { m_proxyPassword = password; }

    std::string getSyncUrl() const { return m_syncUrl; }
    /// Keeps the URL, with "https://" put in front of a non-empty URL whose scheme is neither
    /// "http://" nor "https://" (compared without regard to case).
    void setSyncUrl(const std::string &url);
    std::string getUploadUrl() const { return m_uploadUrl; }
    void setUploadUrl(const std::string &url) { m_uploadUrl = url; }

    std::string getOAuth2AccessToken() const { return m_oauth2AccessToken; }
    void setOAuth2AccessToken(const std::string &token) { m_oauth2AccessToken = token; }
    int64_t getOAuth2AccessTokenLastRefreshDate() const { return m_oauth2AccessTokenLastRefreshDate; }
    void setOAuth2AccessTokenLastRefreshDate(int64_t date) { m_oauth2AccessTokenLastRefreshDate = date; }
    std::string getOAuth2RefreshToken() const { return m_oauth2RefreshToken; }
    void setOAuth2RefreshToken(const std::string &token) { m_oauth2RefreshToken = token; }
    std::string getOAuth2ExpiresIn() const { return m_oauth2ExpiresIn; }
    void setOAuth2ExpiresIn(const std::string &expiresIn) { m_oauth2ExpiresIn = expiresIn; }
    std::string getOAuth2ClientType() const { return m_oauth2ClientType; }
    void setOAuth2ClientType(const std::string &type) { m_oauth2ClientType = type; }
    std::string getOAuth2Token() const { return m_oauth2Token; }
    void setOAuth2Token(const std::string &token) { m_oauth2Token = token; }

private:
    std::string m_authenticationType;
    std::string m_username;
    std::string m_password;   // encryptToBase64(plain, getMachineId())
    bool m_useProxy = false;
    std::string m_proxyHost;
    int32_t m_proxyPort = 8080;
    std::string m_proxyUsername;
    std::string m_proxyPassword;
    std::string m_syncUrl;
    std::string m_uploadUrl;
    std::string m_oauth2AccessToken;
    int64_t m_oauth2AccessTokenLastRefreshDate = 0;
    std::string m_oauth2RefreshToken;
    std::string m_oauth2ExpiresIn;
    std::string m_oauth2ClientType;
    std::string m_oauth2Token;
};

} // namespace Nembrik
