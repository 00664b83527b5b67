/*
 * Turns OAuth2 JSON texts into plain values and back by way of cJSON trees. The format methods
 * check their required inputs, build a root object holding one "data" object and print it. The
 * parse methods open the text with openReply under one of three envelopes, stop on a null tree,
 * then check members and copy values out while the tree that owns the strings is still alive. The
 * only state kept between calls is the last error code and message, written by
 * parseAccessTokenResponse alone.
 */
#include "base/oauth2/OAuth2JsonParser.h"

#include "dovaris/ReplyEnvelope.h"
#include "utils/Logging.h"
#include "utils/cJSON.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Nembrik {

namespace {

using JsonTree = DVJsonReader::Tree;

// The printed text is released with free, because the default deleter of unique_ptr would use
// delete on memory that does not come from new.
struct PrintedDeleter {
    void operator()(char *text) const { std::free(text); }
};

// The text of a string member; null when absent or not a text.
const char *textOf(const cJSON *object, const char *name)
{
    const cJSON *item = cJSON_GetObjectItem(object, name);
    // An empty text comes back as a pointer to "", not as null, so a caller that needs content
    // also tests the first character, as the access token checks do.
    return (item && item->kind == cJSON_String && item->text) ? item->text : nullptr;
}

// Gives an empty string when the item cannot be printed, which the format methods pass on as their
// own failure result.
std::string print(const cJSON *item)
{
    std::unique_ptr<char, PrintedDeleter> text(cJSON_PrintUnformatted(item));
    return text ? std::string(text.get()) : std::string();
}

std::string decimal(int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters plus the NUL, so nothing is
    // cut.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    return buffer;
}

// The envelope of the texts read here: an empty text (3) and one that is not JSON (2) end the
// read, as for the service's replies; an OAuth2 error is the member "error" of any kind, which
// the operation's check reads.
constexpr ReplyEnvelope kOAuth2Reply = ReplyEnvelope();
// The parts of an id token have no error member.
constexpr ReplyEnvelope kTokenPart = ReplyEnvelope().withoutErrorObject();
// The stored credentials set no status; the text's own line for an empty one.
constexpr ReplyEnvelope kStoredCredentials = ReplyEnvelope().silent().emptyLogs("Invalid JSON message");

// The lifetime text of "expires_in": a text as it stands, a number as the decimal text of its
// integer part; empty for zero, out-of-range or any other value.
std::string lifetimeOf(const cJSON *item)
{
    // A text is not checked for digits, so "0" passes unchanged; only numbers get the zero and
    // range tests below.
    if (item->kind == cJSON_String)
        return item->text ? item->text : "";
    if (item->kind == cJSON_Int64)
        return item->int64Value != 0 ? decimal(item->int64Value) : std::string();
    if (item->kind == cJSON_Double) {
        // Truncation comes before the zero test: 0.5 counts as zero and gives an empty text, while
        // 3599.9 gives "3599".
        const double whole = std::trunc(item->doubleValue);
        // The limit lies just below 2^63 (about 9.22e18), from where the cast to int64_t would be
        // undefined. Written as a negated "less than", the test also turns NaN away.
        if (whole == 0 || !(std::fabs(whole) < 9.2e18))
            return std::string();
        return decimal(static_cast<int64_t>(whole));
    }
    return std::string();
}

} // namespace

bool OAuth2JsonParser::formatMobileConnectValidateData(std::string &out, const std::string &state,
                                                       const std::string &code)
{
    // Cleared first, so that an early return leaves no text from a previous call.
    out.clear();
    if (state.empty()) {
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatMobileConnectValidateData: State not set";
        return false;
    }
    if (code.empty()) {
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatMobileConnectValidateData: Code not set";
        return false;
    }
    JsonTree root(cJSON_CreateObject());
    cJSON *data = cJSON_CreateObject();
    if (!root || !data) {
        // Not attached to root yet, so root's deleter would not reach it and data has to be freed
        // by hand.
        cJSON_Delete(data);
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatMobileConnectValidateData: error creating JSON object";
        return false;
    }
    cJSON_AddItemToObject(data, "code", cJSON_CreateString(code.c_str()));
    cJSON_AddItemToObject(data, "state", cJSON_CreateString(state.c_str()));
    // From here root owns data; deleting data as well would free it twice.
    cJSON_AddItemToObject(root.get(), "data", data);
    out = print(root.get());
    return !out.empty();
}

std::string OAuth2JsonParser::formatOAuth2CredentialData(const std::string &accessToken,
                                                         const std::string &refreshToken,
                                                         const std::string &platform,
                                                         const std::string &expiresIn,
                                                         int64_t lastRefreshDate,
                                                         const std::string &msisdn, bool withMsisdn)
{
    if (accessToken.empty()) {
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatOAuth2CredentialData: Access token not set";
        return std::string();
    }
    if (platform.empty()) {
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatOAuth2CredentialData: Platform not set";
        return std::string();
    }
    // The flag separates "no msisdn wanted" from "msisdn wanted but empty"; only the latter is an
    // error.
    if (withMsisdn && msisdn.empty()) {
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatOAuth2CredentialData: Msisdn not set";
        return std::string();
    }
    JsonTree root(cJSON_CreateObject());
    cJSON *data = cJSON_CreateObject();
    if (!root || !data) {
        cJSON_Delete(data);
        LOG(ERROR) << "Nembrik::OAuth2JsonParser::formatOAuth2CredentialData: error creating JSON object";
        return std::string();
    }
    cJSON_AddItemToObject(data, "accesstoken", cJSON_CreateString(accessToken.c_str()));
    cJSON_AddItemToObject(data, "lastrefreshdate", cJSON_CreateInt64(lastRefreshDate));
    cJSON_AddItemToObject(data, "expiresin", cJSON_CreateString(expiresIn.c_str()));
    cJSON_AddItemToObject(data, "refreshtoken", cJSON_CreateString(refreshToken.c_str()));
    cJSON_AddItemToObject(data, "platform", cJSON_CreateString(platform.c_str()));
    if (withMsisdn)
        cJSON_AddItemToObject(data, "msisdn", cJSON_CreateString(msisdn.c_str()));
    // Attached last, once it is filled; root then frees the whole tree on return.
    cJSON_AddItemToObject(root.get(), "data", data);
    return print(root.get());
}

std::string OAuth2JsonParser::formatOAuth2CredentialData(const std::string &accessToken,
                                                         const std::string &refreshToken,
                                                         const std::string &platform,
                                                         const std::string &expiresIn,
                                                         int64_t lastRefreshDate,
                                                         const std::string &msisdn)
{
    // The msisdn is required in this form, so an empty one gives an empty result.
    return formatOAuth2CredentialData(accessToken, refreshToken, platform, expiresIn,
                                      lastRefreshDate, msisdn, true);
}

std::string OAuth2JsonParser::formatOAuth2CredentialData(const std::string &accessToken,
                                                         const std::string &refreshToken,
                                                         const std::string &platform,
                                                         const std::string &expiresIn,
                                                         int64_t lastRefreshDate)
{
    // The empty msisdn passed here is not looked at, because the flag is false.
    return formatOAuth2CredentialData(accessToken, refreshToken, platform, expiresIn,
                                      lastRefreshDate, std::string(), false);
}

bool OAuth2JsonParser::parseAccessTokenResponse(const std::string &reply, std::string &accessToken,
                                                std::string &refreshToken, std::string &expiresIn,
                                                std::string &idToken, ESMPStatus &status)
{
    static const char *const method = "Nembrik::OAuth2JsonParser::parseAccessTokenResponse";
    // The outputs are emptied up front and filled only after the required members are found, so a
    // failed call cannot leave a mix of old and new tokens. The last error code and message are
    // not reset, so after a success they still describe an earlier error reply.
    accessToken.clear();
    refreshToken.clear();
    expiresIn.clear();
    idToken.clear();
    const JsonTree tree = openReply(method, reply, &status, kOAuth2Reply,
                                    [&](const cJSON *object, bool &found) {
        const cJSON *error = cJSON_GetObjectItem(object, "error");
        found = error != nullptr;
        if (found) {
            // An error that is not a text still counts as found but leaves the code empty.
            // {"error":"invalid_grant","error_description":"expired"} gives the code
            // "invalid_grant" and the message "invalid_grant expired".
            m_lastErrorCode = (error->kind == cJSON_String && error->text) ? error->text : "";
            m_lastErrorMessage = m_lastErrorCode;
            if (const char *description = textOf(object, "error_description"))
                m_lastErrorMessage += std::string(" ") + description;
            if (const char *uri = textOf(object, "error_uri"))
                m_lastErrorMessage += std::string(" ") + uri;
            LOG(ERROR) << method << ": error in OAuth2 authorization request: " << m_lastErrorMessage;
        }
        return ESMP_OK;
    });
    if (!tree)
        return false;
    const char *access = textOf(tree.get(), "access_token");
    if (!access || !*access) {
        LOG(ERROR) << method << ": Missing 'access_token' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const cJSON *expires = cJSON_GetObjectItem(tree.get(), "expires_in");
    if (!expires) {
        LOG(ERROR) << method << ": Missing 'expires_in' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // A lifetime that is present but unusable, such as the number 0, null or true, ends with the
    // same status as a missing one and differs only in the log line.
    const std::string lifetime = lifetimeOf(expires);
    if (lifetime.empty()) {
        LOG(ERROR) << method << ": Missing 'expires_in' value in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    accessToken = access;
    expiresIn = lifetime;
    // The optional members keep the empty value set at the start when they are absent or not a
    // text.
    if (const char *refresh = textOf(tree.get(), "refresh_token"))
        refreshToken = refresh;
    if (const char *id = textOf(tree.get(), "id_token"))
        idToken = id;
    return true;
}

bool OAuth2JsonParser::parseOAuth2Credentials(const std::string &text, OAuth2Credentials &credentials)
{
    static const char *const method = "Nembrik::OAuth2JsonParser::parseOAuth2Credentials";
    // The status argument is null because this method reports failure only through its result.
    const JsonTree tree = openReply(method, text, nullptr, kStoredCredentials,
                                    [&](const cJSON *object, bool &found) {
        const cJSON *error = cJSON_GetObjectItem(object, "error");
        found = error != nullptr;
        if (found)
            LOG(ERROR) << method << ": error in OAuth2 json object: "
                       << ((error->kind == cJSON_String && error->text) ? error->text : "");
        return ESMP_OK;
    });
    if (!tree)
        return false;
    const cJSON *data = cJSON_GetObjectItem(tree.get(), "data");
    if (!data || data->kind != cJSON_Object) {
        LOG(ERROR) << method << ": error in OAuth2 json object: cannot find 'data'";
        return false;
    }
    // Nothing fails from here on: a member that is absent or of another kind is passed over and
    // the caller's value stays. A numeric "expiresin" of 3600 is skipped, for instance;
    // formatOAuth2CredentialData writes that member as a text.
    if (const char *access = textOf(data, "accesstoken"))
        credentials.accessToken = access;
    const cJSON *date = cJSON_GetObjectItem(data, "lastrefreshdate");
    if (date && date->kind == cJSON_Int64)
        credentials.lastRefreshDate = date->int64Value;
    if (const char *refresh = textOf(data, "refreshtoken"))
        credentials.refreshToken = refresh;
    if (const char *expires = textOf(data, "expiresin"))
        credentials.expiresIn = expires;
    return true;
}

bool OAuth2JsonParser::parseValidateResponse(const std::string &reply, std::string &accessToken,
                                             std::string &refreshToken, std::string &expiresIn,
                                             int64_t &lastRefreshDate, std::string &msisdn,
                                             std::string &platform, ESMPStatus &status)
{
    static const char *const method = "Nembrik::OAuth2JsonParser::parseValidateResponse";
    accessToken.clear();
    refreshToken.clear();
    expiresIn.clear();
    msisdn.clear();
    platform.clear();
    lastRefreshDate = 0;
    const JsonTree tree = openReply(method, reply, &status, kOAuth2Reply,
                                    [&](const cJSON *object, bool &found) {
        const cJSON *error = cJSON_GetObjectItem(object, "error");
        found = error != nullptr;
        if (found) // only the error member: the rest of a reply may carry tokens
            LOG(ERROR) << method << ": error in validation response: " << print(error);
        return ESMP_OK;
    });
    if (!tree)
        return false;
    const cJSON *data = cJSON_GetObjectItem(tree.get(), "data");
    if (!data || data->kind != cJSON_Object) {
        LOG(ERROR) << method << ": Missing 'data' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const char *access = textOf(data, "access_token");
    const char *expires = textOf(data, "expires_in");
    const char *number = textOf(data, "msisdn");
    const cJSON *date = cJSON_GetObjectItem(data, "lastrefreshdate");
    const char *clientPlatform = textOf(data, "platform");
    // The chain stops at the first gap, so one log line names one member even when several are
    // missing. Since textOf gives null for other kinds, a numeric "expires_in" of 3600 is reported
    // as missing here, whereas parseAccessTokenResponse takes numbers. Empty texts pass for
    // "expires_in", "msisdn" and "platform", but not for the access token.
    const char *missing = nullptr;
    if (!access || !*access)
        missing = "access_token";
    else if (!expires)
        missing = "expires_in";
    else if (!number)
        missing = "msisdn";
    else if (!date)
        missing = "lastrefreshdate";
    else if (!clientPlatform)
        missing = "platform";
    if (missing) {
        LOG(ERROR) << method << ": Missing '" << missing << "' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    accessToken = access;
    expiresIn = expires;
    msisdn = number;
    // Any kind of "lastrefreshdate" satisfies the check above; one that is not an integer becomes
    // 0.
    lastRefreshDate = date->kind == cJSON_Int64 ? date->int64Value : 0;
    platform = clientPlatform;
    // Success is written to the status here, whereas parseAccessTokenResponse leaves it alone.
    status = ESMP_OK;
    if (const char *refresh = textOf(data, "refresh_token"))
        refreshToken = refresh;
    return true;
}

bool OAuth2JsonParser::parseIdTokenHeader(const std::string &header, std::string &algorithm,
                                          std::string &keyId, ESMPStatus &status)
{
    static const char *const method = "Nembrik::OAuth2JsonParser::parseIdTokenHeader";
    algorithm.clear();
    keyId.clear();
    // Set up front, so that the success path needs no assignment of its own.
    status = ESMP_OK;
    const JsonTree tree = openReply(method, header, &status, kTokenPart, {});
    if (!tree)
        return false;
    const cJSON *alg = cJSON_GetObjectItem(tree.get(), "alg");
    if (!alg) {
        LOG(ERROR) << method << ": Missing 'alg' in token header!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const cJSON *kid = cJSON_GetObjectItem(tree.get(), "kid");
    if (!kid) {
        LOG(ERROR) << method << ": Missing 'kid' in token header!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // A member of another kind passes the presence check but leaves its output empty with a true
    // result, so a caller has to look at the value as well.
    if (alg->kind == cJSON_String && alg->text) {
        algorithm = alg->text;
        // Maps ASCII letters only, whatever the locale: "rs256" becomes "RS256", and digits and
        // signs stay.
        for (char &c : algorithm)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    // The key id keeps its case, unlike the algorithm.
    if (kid->kind == cJSON_String && kid->text)
        keyId = kid->text;
    return true;
}

bool OAuth2JsonParser::parseIdTokenNonce(const std::string &payload, std::string &nonce,
                                         ESMPStatus &status)
{
    static const char *const method = "Nembrik::OAuth2JsonParser::parseIdTokenNonce";
    nonce.clear();
    status = ESMP_OK;
    const JsonTree tree = openReply(method, payload, &status, kTokenPart, {});
    if (!tree)
        return false;
    const cJSON *item = cJSON_GetObjectItem(tree.get(), "nonce");
    if (!item) {
        LOG(ERROR) << method << ": Missing 'nonce' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // A true result with an empty nonce means the member was there but was empty or not a text;
    // only an absent member is a failure.
    if (item->kind == cJSON_String && item->text)
        nonce = item->text;
    return true;
}

} // namespace Nembrik
