#pragma once

#include "http/HttpAuthentication.h"


namespace Nembrik {

class SyncManagerConfig;

/// OAuth2 request authentication over the tokens kept in the configuration: the request header
/// is "oauth " + Base64 of the token set, and a reply header of the same form carries refreshed
/// tokens, which replace the stored ones in memory (saved with the configuration's next save).
/// Tokens reach the log only masked.
class OAuth2HttpAuthentication : public HttpAuthentication
{
public:
    /// The configuration is borrowed and must outlive the authentication.
    explicit OAuth2HttpAuthentication(SyncManagerConfig *config) : m_config(config) {}

    /// The stored token text, else the set built from the separate values; empty (no header,
    /// after an Error line) when there is no access token or no client type.
    std::string getRequestAuthentication(const std::string &requestId) const override;
    /// Takes the token set after the first "oauth" of the value. A refresh that cannot be read,
    /// holds no access token or no expires-in is logged and ignored: the stored tokens stay. A
    /// refresh without a refresh token keeps the stored one.
    void processAuthenticationResponse(const std::string &authorization,
                                       const std::string &requestId) override;

private:
    SyncManagerConfig *m_config;
};

} // namespace Nembrik
