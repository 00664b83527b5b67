#pragma once

// Reads and writes the JSON texts of the OAuth2 exchange: the authorization server's token reply,
// the client's credential data (sent Base64-encoded in the "Authorization" header), the Mobile
// Connect validation request and reply, and the header and payload of an id token.
// Never logs a token: failure lines name the operation and the missing or wrong member only.

#include "base/oauth2/OAuth2Credentials.h"
#include "dovaris/DVRequestStatus.h"

#include <cstdint>
#include <string>

namespace Nembrik {

/// Every failure is one Error line and a false (or empty) result; status out-values:
/// ESMP_EMPTY_REPLY empty text, ESMP_INVALID_JSON not JSON, ESMP_MISSING_FIELD a required member
/// missing, ESMP_ERROR_REPLY an OAuth2 error reply.
class OAuth2JsonParser
{
public:
    OAuth2JsonParser() = default;
    virtual ~OAuth2JsonParser() = default;

    /// {"data":{"code":<code>,"state":<state>}} into out; false (out empty) for an empty state
    /// or code.
    bool formatMobileConnectValidateData(std::string &out, const std::string &state,
                                         const std::string &code);

    /// {"data":{"accesstoken","lastrefreshdate","expiresin","refreshtoken","platform"[,"msisdn"]}}
    /// compact, keys in this order ("refreshtoken" also when empty). Empty text when the access
    /// token or the platform is empty, or the msisdn flag is set with an empty msisdn.
    std::string formatOAuth2CredentialData(const std::string &accessToken,
                                           const std::string &refreshToken,
                                           const std::string &platform,
                                           const std::string &expiresIn, int64_t lastRefreshDate,
                                           const std::string &msisdn, bool withMsisdn);
    std::string formatOAuth2CredentialData(const std::string &accessToken,
                                           const std::string &refreshToken,
                                           const std::string &platform,
                                           const std::string &expiresIn, int64_t lastRefreshDate,
                                           const std::string &msisdn);
    std::string formatOAuth2CredentialData(const std::string &accessToken,
                                           const std::string &refreshToken,
                                           const std::string &platform,
                                           const std::string &expiresIn, int64_t lastRefreshDate);

    /// The authorization server's token reply. Requires "access_token" (text) and a non-zero
    /// "expires_in" (text, integer or number, returned as decimal text of its integer part);
    /// "refresh_token" and "id_token" are optional. An {"error":...} reply keeps its code and
    /// message (getLastErrorCode/Message) and gives ESMP_ERROR_REPLY. The status is left as it
    /// was on success.
    bool parseAccessTokenResponse(const std::string &reply, std::string &accessToken,
                                  std::string &refreshToken, std::string &expiresIn,
                                  std::string &idToken, ESMPStatus &status);

    /// Credential data {"data":{...}}: copies each of "accesstoken", "lastrefreshdate",
    /// "refreshtoken", "expiresin" that is present with its type; the others stay unchanged.
    bool parseOAuth2Credentials(const std::string &text, OAuth2Credentials &credentials);

    /// The Mobile Connect validation reply. Requires in "data": "access_token", "expires_in" (as
    /// text), "msisdn", "lastrefreshdate" and "platform"; "refresh_token" is optional.
    bool parseValidateResponse(const std::string &reply, std::string &accessToken,
                               std::string &refreshToken, std::string &expiresIn,
                               int64_t &lastRefreshDate, std::string &msisdn,
                               std::string &platform, ESMPStatus &status);

    /// An id token's decoded header: "alg" upper-cased and "kid" (empty when not a text).
    bool parseIdTokenHeader(const std::string &header, std::string &algorithm, std::string &keyId,
                            ESMPStatus &status);

    /// An id token's decoded payload: its "nonce" (empty when not a text).
    bool parseIdTokenNonce(const std::string &payload, std::string &nonce, ESMPStatus &status);

    /// The "error" text of the last OAuth2 error reply read by parseAccessTokenResponse.
    std::string getLastErrorCode() const { return m_lastErrorCode; }
    /// That text, then a blank and "error_description", and a blank and "error_uri" when present.
    std::string getLastErrorMessage() const { return m_lastErrorMessage; }

private:
    std::string m_lastErrorCode;
    std::string m_lastErrorMessage;
};

} // namespace Nembrik
