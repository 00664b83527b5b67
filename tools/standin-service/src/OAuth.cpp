// OAuth2 authorization-code flow and Mobile Connect as the brand's identity service would run them.
#include "Service.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sstream>

namespace standin {

namespace {

using httplib::Request;
using httplib::Response;

// Signs users in by two browser flows that share one pattern. A login form posts the credentials,
// a correct post stores a short-lived code in m_.codes, and an exchange call trades that code for
// an access and a refresh token in m_.tokens. Mobile Connect codes carry the client id
// "mobileconnect", and their exchange accepts no others. The token endpoint adds a signed id token
// once loadIdTokenKey has stored a key. Later, refreshIfDue swaps a token marked for rotation
// during an ordinary request. Handlers that touch the model lock m_.mutex themselves, while
// refreshIfDue relies on its caller's lock.
constexpr int64_t codeLifetimeMs = 5 * 60 * 1000;
// In seconds, as clients are told it; stored expiry times are in ms, so it is multiplied by 1000
// there.
constexpr int64_t tokenLifetimeS = 3600;

// Standard Base64 with padding, or Base64url without (the parts of a JWT).
std::string encodeBase64(const std::string &in, bool url)
{
    const char *table = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                            : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes. "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    for (; i + 2 < in.size(); i += 3) {
        // The uint8_t casts keep bytes from 0x80 up from being sign-extended into the neighbouring
        // bits.
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += table[(v >> shift) & 63];
    }
    // One leftover byte gives two characters and two give three, filled up with '=' to four in the
    // standard form. "M" is 0x4D0000, so 19 and 16, giving "TQ==" or, for URLs, "TQ".
    if (size_t rest = in.size() - i) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (rest == 2 ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        if (rest == 2)
            out += table[(v >> 6) & 63];
        if (!url)
            out.append(3 - rest, '=');
    }
    return out;
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Works in one pass, so the '&' of an entity just written is not escaped again. Both quote
// characters are covered because values end up inside quoted attributes.
std::string escapeHtml(const std::string &in)
{
    std::string out;
    for (char c : in) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Values travel raw through the client's parsers: allow only unreserved characters.
bool unreserved(const std::string &s)
{
    // The unsigned type matters: std::isalnum is undefined for negative values other than EOF.
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~')
            return false;
    // Empty text passes, so a request without a state is accepted.
    return true;
}

// Carries the request's parameters through the login step as hidden fields, so that the post
// brings them back. The action and the names in keep go into the page as they are and must be
// plain literals; values and message are escaped.
std::string loginForm(const std::string &action, const Request &req, const std::vector<std::string> &keep,
                      const std::string &message)
{
    std::string html = "<html><head><title>Sign in</title></head><body><form method=\"post\" action=\"" + action + "\">";
    for (const auto &k : keep)
        if (req.has_param(k.c_str()))
            html += "<input type=\"hidden\" name=\"" + k + "\" value=\"" + escapeHtml(req.get_param_value(k.c_str())) + "\">";
    if (!message.empty())
        html += "<p>" + escapeHtml(message) + "</p>";
    html += "<input name=\"login\" placeholder=\"User name\"><input name=\"password\" type=\"password\">"
            "<button type=\"submit\">Sign in</button></form></body></html>";
    return html;
}

// What the authorization page hands on to its own post. oauthSubmit reads client_id, state,
// redirect_uri and nonce; the rest just survive a repeated form.
const std::vector<std::string> oauthKeys{"response_type", "client_id", "state", "redirect_uri", "scope", "nonce",
                                         "lang"};

} // namespace

// Touches no model state, so it takes no lock.
void Service::oauthPage(const Request &req, Response &res)
{
    if (req.get_param_value("response_type") != "code" || !unreserved(req.get_param_value("state"))) {
        res.status = 400;
        return res.set_content("invalid authorization request", "text/plain");
    }
    res.set_content(loginForm("/oauth2/authorize", req, oauthKeys, ""), "text/html");
}

// Checks the credentials, stores a code bound to the user and returns it with the client's state,
// either by redirect or in a page title.
void Service::oauthSubmit(const Request &req, Response &res)
{
    std::string state = req.get_param_value("state");
    std::string redirect = req.get_param_value("redirect_uri");
    std::lock_guard<std::mutex> lock(m_.mutex);
    User *user = m_.userByLogin(req.get_param_value("login"));
    // The state is checked again because this post is a request of its own and need not come from
    // the form. It goes unescaped into the title or redirect below.
    if (!user || !m_.checkPassword(*user, req.get_param_value("password")) || !unreserved(state)) {
        res.set_content(loginForm("/oauth2/authorize", req, oauthKeys, "Wrong user name or password."), "text/html");
        return;
    }
    std::string code = Model::randomHex(16);
    // The redirect address is kept for comparison at the exchange, the nonce for the id token.
    m_.codes[code] = OAuthCode{user->userId, req.get_param_value("client_id"), redirect, req.get_param_value("nonce"),
                               m_.now() + codeLifetimeMs};
    std::string query = "state=" + state + "&code=" + code;
    // Without an address to redirect to, the result is put in the page title, where a client
    // showing the page can read it.
    if (redirect.empty() || redirect == "urn:ietf:wg:oauth:2.0:oob") {
        res.set_content("<html><head><title>" + query + "</title></head><body>Signed in.</body></html>", "text/html");
        return;
    }
    // "/cb" continues with "?state=...", while "/cb?x=1" already has a query and continues with
    // "&state=...".
    res.set_redirect(redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + query);
}

void Service::oauthToken(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    auto reply = [&](const json &j, int status) {
        res.status = status;
        res.set_content(j.dump(), "application/json;charset=UTF-8");
    };
    if (req.get_param_value("grant_type") != "authorization_code")
        return reply({{"error", "unsupported_grant_type"}, {"error_description", "only authorization_code"}}, 400);
    auto it = m_.codes.find(req.get_param_value("code"));
    // The redirect address is compared only if the code was issued with one and this request sends
    // one.
    if (it == m_.codes.end() || it->second.expires < m_.now() ||
        (!it->second.redirectUri.empty() && req.has_param("redirect_uri") &&
         req.get_param_value("redirect_uri") != it->second.redirectUri))
        return reply({{"error", "invalid_grant"}, {"error_description", "unknown or expired code"}}, 400);
    // A copy, because erasing the entry would leave a reference dangling. The code is spent even
    // if signing fails below.
    const OAuthCode code = it->second;
    m_.codes.erase(it); // a code is good for one exchange
    json answer = {{"expires_in", tokenLifetimeS}, {"token_type", "Bearer"}};
    if (idTokenKey_) {
        // JWT times are in seconds: a clock of 1700000000500 ms gives iat 1700000000 and exp
        // 1700003600.
        int64_t now = m_.now() / 1000;
        json claims = {{"iss", m_.baseUrl},
                       {"sub", code.user},
                       {"aud", code.clientId.empty() ? req.get_param_value("client_id") : code.clientId},
                       {"iat", now},
                       {"exp", now + tokenLifetimeS}};
        if (!code.nonce.empty())
            claims["nonce"] = code.nonce;
        std::string idToken = signIdToken(claims);
        // Returns before any token is stored, so a signing failure leaves no tokens behind.
        if (idToken.empty())
            return reply({{"error", "server_error"}, {"error_description", "cannot sign the id token"}}, 500);
        answer["id_token"] = idToken;
    }
    std::string access = Model::randomHex(16), refresh = Model::randomHex(16);
    m_.tokens[access] = OAuthToken{code.user, m_.now() + tokenLifetimeS * 1000, false};
    // Lives in the same map as access tokens; the refresh flag makes oauthRefused turn it down as
    // one. The LL is needed since 30 days are 2592000000 ms, more than a 32-bit int holds.
    m_.tokens[refresh] = OAuthToken{code.user, m_.now() + 30LL * 24 * 3600 * 1000, true};
    answer["access_token"] = access;
    answer["refresh_token"] = refresh;
    reply(answer, 200);
}

// Loads the signing key and derives its public half. The members are set only after every step has
// succeeded, so a failed call keeps an earlier key.
bool Service::loadIdTokenKey(const std::string &file, const std::string &kid, std::string &error)
{
    BioPtr in(BIO_new_file(file.c_str(), "r"), BIO_free);
    // No pass phrase prompt: an encrypted key is refused.
    pem_password_cb *noPassphrase = [](char *, int, int, void *) { return 0; };
    EVP_PKEY *key = in ? PEM_read_bio_PrivateKey(in.get(), nullptr, noPassphrase, nullptr) : nullptr;
    // OpenSSL queues errors per thread; leftovers could be mistaken for the failure of a later
    // call.
    ERR_clear_error();
    if (!key) {
        error = "cannot read an unencrypted PEM private key from " + file;
        return false;
    }
    // Frees the key on each early return below.
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    // signIdToken announces RS256, which needs an RSA key.
    if (!EVP_PKEY_is_a(key, "RSA")) {
        error = file + " holds no RSA key";
        return false;
    }
    BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
    char *pem = nullptr;
    // pem points into the memory of out and is not a copy, so out must live until the text is
    // copied below.
    long size = out && PEM_write_bio_PUBKEY(out.get(), key) == 1 ? BIO_get_mem_data(out.get(), &pem) : 0;
    if (size <= 0) {
        error = "cannot write the public key of " + file;
        return false;
    }
    // Drops the BEGIN and END lines and joins the rest, leaving the bare Base64 of the public key.
    std::istringstream lines(std::string(pem, size_t(size)));
    std::string body;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("-----", 0) != 0)
            body += line;
    idTokenKey_ = std::move(owned);
    idTokenKid_ = kid;
    idTokenPublic_ = body;
    return true;
}

// Builds header.payload.signature, each part in Base64url, and signs the first two with their dot.
// Needs a loaded key; returns "" when OpenSSL fails.
std::string Service::signIdToken(const json &payload) const
{
    const json header = {{"alg", "RS256"}, {"kid", idTokenKid_}, {"typ", "JWT"}};
    const std::string input = encodeBase64(header.dump(), true) + "." + encodeBase64(payload.dump(), true);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    auto data = reinterpret_cast<const unsigned char *>(input.data());
    size_t length = 0;
    // The call with a null buffer only asks for the largest signature size.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, idTokenKey_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data, input.size()) != 1) {
        ERR_clear_error();
        return {};
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&signature[0]), &length, data, input.size()) != 1) {
        ERR_clear_error();
        return {};
    }
    // The second call sets length to the bytes really written, which may be fewer than the size
    // first reported.
    signature.resize(length);
    return input + "." + encodeBase64(signature, true);
}

// The presented token is replaced by a fresh set; it stays valid for its grace time (never longer
// than its own expiry) so that requests already under way and a second process sharing the
// tokens keep working. Caller holds the lock.
void Service::refreshIfDue(const std::string &access, const std::string &platform, Response &res)
{
    // A request without an OAuth header arrives with an empty access text, finds no entry and
    // changes nothing.
    auto it = m_.tokens.find(access);
    if (it == m_.tokens.end() || !it->second.rotate)
        return;
    const OAuthToken old = it->second;
    if (old.graceMs <= 0) {
        m_.tokens.erase(it);
    } else {
        // Cleared so that further requests with the old token during its grace time do not each
        // create another set.
        it->second.rotate = false;
        // With 30 s left and a grace of 120 s the token keeps its 30 s; with an hour left it is
        // cut to 120 s.
        it->second.expires = std::min(old.expires, m_.now() + old.graceMs);
    }
    std::string next = Model::randomHex(16), refresh = Model::randomHex(16);
    OAuthToken fresh{old.user, m_.now() + tokenLifetimeS * 1000, false};
    // Carried over so that the next rotation of this token also sends the Mobile Connect fields.
    fresh.msisdn = old.msisdn;
    m_.tokens[next] = fresh;
    m_.tokens[refresh] = OAuthToken{old.user, m_.now() + 30LL * 24 * 3600 * 1000, true};
    // Mobile Connect clients keep the whole text as their token, so it gets the shape they store.
    nlohmann::ordered_json data = {{"accesstoken", next},
                                   {"lastrefreshdate", m_.now()},
                                   {"expiresin", std::to_string(tokenLifetimeS)},
                                   {"refreshtoken", refresh}};
    if (!old.msisdn.empty()) {
        data["platform"] = platform.empty() ? "windows" : platform;
        data["msisdn"] = old.msisdn;
    }
    // The ordered type keeps the fields in the order written above. oauthRefused reads this same
    // shape back from the client's Authorization header.
    res.set_header("Authorization", "oauth " + encodeBase64(nlohmann::ordered_json{{"data", data}}.dump(), false));
}

void Service::mobileConnectPage(const Request &req, Response &res)
{
    res.set_content(loginForm("/ui/html/mobileconnect.html", req, {"embedded"}, ""), "text/html");
}

void Service::mobileConnectSubmit(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    User *user = m_.userByLogin(req.get_param_value("login"));
    if (!user || !m_.checkPassword(*user, req.get_param_value("password"))) {
        res.set_content(loginForm("/ui/html/mobileconnect.html", req, {"embedded"}, "Wrong user name or password."),
                        "text/html");
        return;
    }
    std::string code = Model::randomHex(16), state = Model::randomHex(8);
    // The client id marks the code for mobileConnectValidate, and the nonce field holds the
    // generated state for its comparison.
    m_.codes[code] = OAuthCode{user->userId, "mobileconnect", "", state, m_.now() + codeLifetimeMs};
    res.set_redirect("/ui/html/clientoauth.html?code=" + code + "&state=" + state);
}

void Service::mobileConnectValidate(const Request &req, Response &res)
{
    // Leaves the HTTP status alone: the error is told in the body.
    auto fail = [&](const std::string &code, const std::string &message) {
        res.set_content(json({{"error", {{"code", code}, {"message", message}}}}).dump(), "application/json;charset=UTF-8");
    };
    if (req.get_param_value("action") != "validate")
        return fail("COM-1005", "unknown action");
    // Parsing without exceptions yields a discarded value for bad text, which is no object and so
    // ends as "missing code".
    json body = json::parse(req.body, nullptr, false);
    const json *data = body.is_object() && body.contains("data") && body["data"].is_object() ? &body["data"] : nullptr;
    if (!data || !(*data).contains("code") || !(*data)["code"].is_string())
        return fail("COM-1011", "missing code");
    std::lock_guard<std::mutex> lock(m_.mutex);
    auto it = m_.codes.find((*data)["code"].get<std::string>());
    // A state is compared only when sent; one that is not a string is unequal to the stored text
    // and is refused.
    if (it == m_.codes.end() || it->second.clientId != "mobileconnect" || it->second.expires < m_.now() ||
        ((*data).contains("state") && (*data)["state"] != it->second.nonce))
        return fail("SEC-1000", "unknown or expired code");
    std::string user = it->second.user;
    m_.codes.erase(it);
    // Being non-empty is what makes refreshIfDue treat the token as a Mobile Connect one.
    const std::string msisdn = "+10000000000";
    std::string access = Model::randomHex(16), refresh = Model::randomHex(16);
    OAuthToken token{user, m_.now() + tokenLifetimeS * 1000, false};
    token.msisdn = msisdn;
    m_.tokens[access] = token;
    m_.tokens[refresh] = OAuthToken{user, m_.now() + 30LL * 24 * 3600 * 1000, true};
    // The lifetime is sent as text here, whereas oauthToken sends a number.
    json reply = {{"access_token", access},     {"expires_in", std::to_string(tokenLifetimeS)},
                  {"msisdn", msisdn},           {"lastrefreshdate", m_.now()},
                  {"platform", "windows"},      {"refresh_token", refresh}};
    res.set_content(json({{"data", reply}}).dump(), "application/json;charset=UTF-8");
}

} // namespace standin
