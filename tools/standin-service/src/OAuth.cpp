// OAuth2 authorization-code flow and Mobile Connect as the brand's identity service would run them.
#include "Service.h"

namespace standin {

namespace {

using httplib::Request;
using httplib::Response;

constexpr int64_t codeLifetimeMs = 5 * 60 * 1000;
constexpr int64_t tokenLifetimeS = 3600;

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
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~')
            return false;
    return true;
}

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

const std::vector<std::string> oauthKeys{"response_type", "client_id", "state", "redirect_uri", "scope", "nonce",
                                         "lang"};

} // namespace

void Service::oauthPage(const Request &req, Response &res)
{
    if (req.get_param_value("response_type") != "code" || !unreserved(req.get_param_value("state"))) {
        res.status = 400;
        return res.set_content("invalid authorization request", "text/plain");
    }
    res.set_content(loginForm("/oauth2/authorize", req, oauthKeys, ""), "text/html");
}

void Service::oauthSubmit(const Request &req, Response &res)
{
    std::string state = req.get_param_value("state");
    std::string redirect = req.get_param_value("redirect_uri");
    std::lock_guard<std::mutex> lock(m_.mutex);
    User *user = m_.userByLogin(req.get_param_value("login"));
    if (!user || !m_.checkPassword(*user, req.get_param_value("password")) || !unreserved(state)) {
        res.set_content(loginForm("/oauth2/authorize", req, oauthKeys, "Wrong user name or password."), "text/html");
        return;
    }
    std::string code = Model::randomHex(16);
    m_.codes[code] = OAuthCode{user->userId, req.get_param_value("client_id"), redirect, req.get_param_value("nonce"),
                               m_.now() + codeLifetimeMs};
    std::string query = "state=" + state + "&code=" + code;
    if (redirect.empty() || redirect == "urn:ietf:wg:oauth:2.0:oob") {
        res.set_content("<html><head><title>" + query + "</title></head><body>Signed in.</body></html>", "text/html");
        return;
    }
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
    if (it == m_.codes.end() || it->second.expires < m_.now() ||
        (!it->second.redirectUri.empty() && req.has_param("redirect_uri") &&
         req.get_param_value("redirect_uri") != it->second.redirectUri))
        return reply({{"error", "invalid_grant"}, {"error_description", "unknown or expired code"}}, 400);
    std::string user = it->second.user;
    m_.codes.erase(it); // a code is good for one exchange
    std::string access = Model::randomHex(16), refresh = Model::randomHex(16);
    m_.tokens[access] = OAuthToken{user, m_.now() + tokenLifetimeS * 1000, false};
    m_.tokens[refresh] = OAuthToken{user, m_.now() + 30LL * 24 * 3600 * 1000, true};
    reply({{"access_token", access}, {"expires_in", tokenLifetimeS}, {"refresh_token", refresh}, {"token_type", "Bearer"}},
          200);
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
    m_.codes[code] = OAuthCode{user->userId, "mobileconnect", "", state, m_.now() + codeLifetimeMs};
    res.set_redirect("/ui/html/clientoauth.html?code=" + code + "&state=" + state);
}

void Service::mobileConnectValidate(const Request &req, Response &res)
{
    auto fail = [&](const std::string &code, const std::string &message) {
        res.set_content(json({{"error", {{"code", code}, {"message", message}}}}).dump(), "application/json;charset=UTF-8");
    };
    if (req.get_param_value("action") != "validate")
        return fail("COM-1005", "unknown action");
    json body = json::parse(req.body, nullptr, false);
    const json *data = body.is_object() && body.contains("data") && body["data"].is_object() ? &body["data"] : nullptr;
    if (!data || !(*data).contains("code") || !(*data)["code"].is_string())
        return fail("COM-1011", "missing code");
    std::lock_guard<std::mutex> lock(m_.mutex);
    auto it = m_.codes.find((*data)["code"].get<std::string>());
    if (it == m_.codes.end() || it->second.clientId != "mobileconnect" || it->second.expires < m_.now() ||
        ((*data).contains("state") && (*data)["state"] != it->second.nonce))
        return fail("SEC-1000", "unknown or expired code");
    std::string user = it->second.user;
    m_.codes.erase(it);
    std::string access = Model::randomHex(16), refresh = Model::randomHex(16);
    m_.tokens[access] = OAuthToken{user, m_.now() + tokenLifetimeS * 1000, false};
    m_.tokens[refresh] = OAuthToken{user, m_.now() + 30LL * 24 * 3600 * 1000, true};
    json reply = {{"access_token", access},     {"expires_in", std::to_string(tokenLifetimeS)},
                  {"msisdn", "+10000000000"},   {"lastrefreshdate", m_.now()},
                  {"platform", "windows"},      {"refresh_token", refresh}};
    res.set_content(json({{"data", reply}}).dump(), "application/json;charset=UTF-8");
}

} // namespace standin
