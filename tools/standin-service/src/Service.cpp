#include "Service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace standin {

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;

namespace {

constexpr size_t maxJsonBody = 4 * 1024 * 1024;      // every body that is not streamed
constexpr size_t maxClientLog = 64 * 1024 * 1024;    // "/client-log" archives
constexpr int64_t maxFileSize = int64_t(1) << 40;    // declared upload size

void sendJson(Response &res, const json &j, int status = 200)
{
    res.status = status;
    res.set_content(j.dump(), "application/json;charset=UTF-8");
}

void sendError(Response &res, const std::string &code, const std::string &message, int status = 200)
{
    sendJson(res, {{"error", {{"code", code}, {"message", message}}}}, status);
}

void sendEmpty(Response &res)
{
    res.status = 200;
    res.set_content("", "text/plain");
}

// Reads a JSON body; on failure answers COM-1008 and returns a discarded value.
json parseBody(const std::string &body, Response &res)
{
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        sendError(res, "COM-1008", "request body is not a JSON object");
        return json(json::value_t::discarded);
    }
    return j;
}

// The "data" object of a request body, or null.
const json *dataOf(const json &body)
{
    auto it = body.find("data");
    if (it == body.end() || !it->is_object())
        return nullptr;
    return &*it;
}

// An id given as a JSON integer or a text of decimal digits.
std::optional<int64_t> idValue(const json &v)
{
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (v.is_string()) {
        const auto &s = v.get_ref<const std::string &>();
        if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit))
            return std::nullopt;
        int64_t n = std::stoll(s);
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int64_t> idField(const json &obj, const char *key)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return idValue(*it);
}

std::optional<int64_t> idParam(const Request &req, const char *key)
{
    if (!req.has_param(key))
        return std::nullopt;
    return idValue(json(req.get_param_value(key)));
}

std::optional<int64_t> decimal(const std::string &s)
{
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit))
        return std::nullopt;
    return std::stoll(s);
}

std::string strField(const json &obj, const char *key, const std::string &fallback = {})
{
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool isLoopback(const std::string &addr)
{
    return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

std::string decodeBase64(const std::string &in)
{
    std::string out;
    int val = 0, bits = -8;
    for (unsigned char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '+' || c == '-') d = 62;
        else if (c == '/' || c == '_') d = 63;
        else continue;
        val = (val << 6) + d;
        bits += 6;
        if (bits >= 0) {
            out.push_back(char((val >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

std::string listKey(const std::string &source)
{
    return source == "picture" ? "pictures" : source == "video" ? "videos" : source == "audio" ? "audios" : "files";
}

// Reads a non-streamed body through a content reader, bounded.
bool readBounded(const ContentReader &reader, std::string &out, size_t limit)
{
    return reader([&](const char *data, size_t n) {
        if (out.size() + n > limit)
            return false;
        out.append(data, n);
        return true;
    });
}

} // namespace

void cutConnection(const Request &req, int how)
{
    // The accepted socket is not exposed by the HTTP layer: find it by its two ports.
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof(local), pl = sizeof(peer);
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0)
            continue;
        auto portOf = [](const sockaddr_storage &a) {
            if (a.ss_family == AF_INET)
                return int(ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port));
            if (a.ss_family == AF_INET6)
                return int(ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port));
            return -1;
        };
        if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
            ::shutdown(fd, how);
            return;
        }
    }
}

Service::Service(Model &model) : m_(model) {}

bool Service::applyFault(const Fault &f, const Request &req, Response &res, const ContentReader *reader,
                         bool handlesCut)
{
    if (f.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(f.delayMs, 600000)));
    if (f.kind == "delay" || f.kind == "ignore-range") // ignore-range: the download handler's
        return false;
    if (f.kind == "cut") {
        if (handlesCut)
            return false;
        if (reader && f.bytes > 0) {
            int64_t seen = 0;
            (*reader)([&](const char *, size_t n) {
                seen += int64_t(n);
                return seen < f.bytes;
            });
        }
        cutConnection(req);
        res.status = 500;
        return true;
    }
    // Answer after the body was read, so the client sees the reply and not a reset.
    if (reader) {
        std::string sink;
        (*reader)([](const char *, size_t) { return true; });
    }
    if (f.kind == "error") {
        sendError(res, f.code, f.message.empty() ? "injected fault" : f.message, f.status ? f.status : 200);
    } else {
        res.status = f.status ? f.status : 500;
        if (!f.body.empty())
            res.set_content(f.body, "application/json;charset=UTF-8");
        else
            res.set_content("", "text/plain");
    }
    return true;
}

httplib::Server::Handler Service::wrap(Handler h, bool handlesCut)
{
    return [this, h, handlesCut](const Request &req, Response &res) {
        try {
            std::optional<Fault> fault;
            {
                std::lock_guard<std::mutex> lock(m_.mutex);
                fault = m_.takeFault(req.method, req.path, req.get_param_value("action"));
            }
            if (fault && applyFault(*fault, req, res, nullptr, handlesCut))
                return;
            h(req, res, fault);
        } catch (const std::exception &e) {
            sendError(res, "COM-1008", std::string("invalid request: ") + e.what());
        }
    };
}

httplib::Server::HandlerWithContentReader Service::wrapReader(ReaderHandler h)
{
    return [this, h](const Request &req, Response &res, const ContentReader &reader) {
        try {
            std::optional<Fault> fault;
            {
                std::lock_guard<std::mutex> lock(m_.mutex);
                fault = m_.takeFault(req.method, req.path, req.get_param_value("action"));
            }
            if (fault && applyFault(*fault, req, res, &reader, true))
                return;
            h(req, res, reader, fault);
        } catch (const std::exception &e) {
            sendError(res, "COM-1008", std::string("invalid request: ") + e.what());
        }
    };
}

std::string Service::sessionFromCookie(const Request &req) const
{
    std::string cookie = req.get_header_value("Cookie");
    auto pos = cookie.find("JSESSIONID=");
    if (pos == std::string::npos)
        return {};
    pos += 11;
    auto end = cookie.find(';', pos);
    return cookie.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

bool Service::oauthRefused(const Request &req, std::string &access, std::string &platform) const
{
    access.clear();
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("oauth ", 0) != 0)
        return false;
    json token = json::parse(decodeBase64(auth.substr(6)), nullptr, false);
    if (token.is_object() && token.contains("data") && token["data"].is_object()) {
        access = strField(token["data"], "accesstoken", strField(token["data"], "access_token"));
        platform = strField(token["data"], "platform");
    }
    auto it = m_.tokens.find(access);
    return access.empty() || it == m_.tokens.end() || it->second.refresh || it->second.expires < m_.now();
}

// Caller holds the lock.
std::string Service::authenticate(const Request &req, Response &res, bool needKey)
{
    std::string access, platform;
    if (oauthRefused(req, access, platform)) {
        res.status = 401;
        return {};
    }
    auto it = m_.sessions.find(sessionFromCookie(req));
    if (it == m_.sessions.end() || !m_.userById(it->second.user)) {
        res.status = 401;
        return {};
    }
    if (needKey && req.get_param_value("validationkey") != it->second.validationKey) {
        sendError(res, "SEC-1003", "invalid validation key");
        return {};
    }
    refreshIfDue(access, platform, res);
    return it->second.user;
}

void Service::install(httplib::Server &s)
{
    s.set_pre_routing_handler([this](const Request &req, Response &res) {
        if (req.path.rfind("/standin/", 0) == 0 && !isLoopback(req.remote_addr)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        bool streamed = req.path.rfind("/sapi/upload/", 0) == 0 && req.get_param_value("action") == "save";
        size_t limit = streamed ? size_t(maxFileSize) : req.path == "/client-log" ? maxClientLog : maxJsonBody;
        bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        std::string length = req.get_header_value("Content-Length");
        std::optional<int64_t> n = length.empty() ? std::optional<int64_t>(0) : decimal(length);
        if ((chunked && !streamed) || !n || uint64_t(*n) > limit) {
            res.set_header("Connection", "close");
            sendError(res, "COM-1008", "request body too large or malformed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto plain = [this](void (Service::*fn)(const Request &, Response &)) {
        return wrap([this, fn](const Request &q, Response &r, const std::optional<Fault> &) { (this->*fn)(q, r); });
    };

    s.Post("/sapi/login", plain(&Service::login));
    s.Get("/sapi/login", plain(&Service::logout));
    s.Post("/sapi/login/oauth", plain(&Service::logout));
    s.Get("/sapi/system/information", plain(&Service::serverInfo));
    s.Get("/sapi/media", plain(&Service::media));
    s.Post("/sapi/media", plain(&Service::mediaPost));
    s.Get("/sapi/profile", plain(&Service::profile));
    s.Get("/sapi/profile/fields", plain(&Service::profileFields));
    s.Get("/sapi/features", plain(&Service::features));
    s.Post("/sapi/profile/email", plain(&Service::email));
    s.Post("/sapi/profile/terms", plain(&Service::terms));
    s.Get("/sapi/profile/role", plain(&Service::roles));
    s.Get("/sapi/subscription", plain(&Service::subscription));
    s.Get("/sapi/subscription/plan", plain(&Service::plans));
    s.Get("/sapi/media/folder/root", plain(&Service::rootFolder));
    s.Get("/sapi/profile/changes", plain(&Service::changes));
    s.Post("/sapi/media/folder", plain(&Service::folderPost));
    s.Post(R"(/sapi/upload/(picture|video|audio|file))",
           wrapReader([this](const Request &q, Response &r, const ContentReader &c, const std::optional<Fault> &f) {
               uploadPost(q, r, c, f);
           }));
    s.Get(R"(/sapi/upload/(picture|video|audio|file))", plain(&Service::uploadOffset));
    s.Get("/sapi/download/file",
          wrap([this](const Request &q, Response &r, const std::optional<Fault> &f) { download(q, r, f); }, true));
    s.Post("/sapi/media/set", plain(&Service::mediaSet));
    s.Post("/sapi/link", plain(&Service::linkPost));
    s.Post("/sapi/link/folder", plain(&Service::folderLinkSave));
    s.Get("/sapi/download/thumbnail", plain(&Service::thumbnail));
    s.Post("/client-log", plain(&Service::clientLog));
    s.Get("/sapi/profile/client", plain(&Service::updateInfo));
    s.Get(R"(/update/([A-Za-z0-9._-]+))", plain(&Service::updatePackage));
    s.Get("/oauth2/authorize", plain(&Service::oauthPage));
    s.Post("/oauth2/authorize", plain(&Service::oauthSubmit));
    s.Post("/oauth2/token", plain(&Service::oauthToken));
    s.Get("/ui/html/mobileconnect.html", plain(&Service::mobileConnectPage));
    s.Post("/ui/html/mobileconnect.html", plain(&Service::mobileConnectSubmit));
    s.Get("/ui/html/clientoauth.html", [](const Request &, Response &r) {
        r.set_content("<html><head><title>Signed in</title></head><body>Signed in.</body></html>", "text/html");
    });
    s.Post("/sapi/credential/mobileconnect", plain(&Service::mobileConnectValidate));

    auto ctl = [this](const Request &q, Response &r) {
        try {
            control(q, r);
        } catch (const std::exception &e) {
            sendJson(r, {{"error", std::string(e.what())}}, 400);
        }
    };
    s.Get(R"(/standin/.*)", ctl);
    s.Post(R"(/standin/.*)", ctl);
}

// ---- Session --------------------------------------------------------------------------------

void Service::login(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "login")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    User *user = nullptr;
    std::string access, platform;
    if (oauthRefused(req, access, platform)) {
        res.status = 401;
        return;
    }
    if (!access.empty()) {
        user = m_.userById(m_.tokens[access].user);
    } else {
        std::string login = req.get_param_value("login");
        std::string password = req.get_param_value("password");
        user = m_.userByLogin(login);
        if (user && !m_.checkPassword(*user, password))
            user = nullptr;
    }
    if (!user) {
        res.status = 401;
        res.set_content("", "text/plain");
        return;
    }
    std::string session = m_.openSession(user->userId);
    refreshIfDue(access, platform, res);
    res.set_header("Set-Cookie", "JSESSIONID=" + session + "; Path=/; HttpOnly");
    sendJson(res, {{"data", {{"jsessionid", session}, {"validationkey", m_.sessions[session].validationKey}}},
                   {"responsetime", m_.now()}});
}

void Service::logout(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "logout")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    m_.sessions.erase(sessionFromCookie(req));
    if (req.path == "/sapi/login/oauth") {
        std::string key = req.get_param_value("key");
        if (!key.empty())
            m_.tokens.erase(key);
    }
    sendEmpty(res);
}

// ---- Server information, quota, account ------------------------------------------------------

void Service::serverInfo(const Request &, Response &res)
{
    json info = {{"sapiversion", "standin-1"},
                 {"mediainfo",
                  {{"supportedtypes",
                    {{"picture", {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "webp"}},
                     {"video", {"mp4", "mov", "avi", "mkv", "wmv", "3gp", "m4v", "mpg", "mpeg"}},
                     {"audio", {"mp3", "wav", "ogg", "flac", "m4a", "aac", "wma"}}}}}}};
    std::lock_guard<std::mutex> lock(m_.mutex);
    if (!m_.uploadEndpoint.empty())
        info["sapi.upload.endpoint"] = m_.uploadEndpoint;
    sendJson(res, info);
}

void Service::media(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "get-storage-space")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    const User &u = *m_.userById(uid);
    int64_t used = m_.usedBytes(uid);
    json data = {{"individual", {{"used", used}}}, {"used", used}, {"nolimit", u.noLimit}, {"quota", u.quota}};
    sendJson(res, {{"data", data}});
}

void Service::profile(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "get")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    const User &u = *m_.userById(uid);
    json emails = json::array();
    for (const auto &e : u.emails)
        emails.push_back({{"address", e.address}, {"status", e.status}, {"principal", e.principal}});
    json generic = {{"userid", u.userId},      {"emails", emails},
                    {"firstname", u.firstName}, {"lastname", u.lastName},
                    {"acceptedtermsandconditions", u.termsAccepted}};
    sendJson(res, {{"data", {{"user", {{"generic", generic}}}}}});
}

void Service::profileFields(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json fields = json::array({{{"name", "email"}, {"editable", m_.userById(uid)->emailEditable}}});
    sendJson(res, {{"data", {{"profile", {{"fields", fields}}}}}});
}

void Service::features(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json list = json::array();
    for (const auto &f : m_.userById(uid)->features)
        list.push_back({{"name", f.name}, {"status", f.status}});
    sendJson(res, {{"data", {{"features", list}}}});
}

void Service::email(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    User &u = *m_.userById(uid);
    if (action == "validate") {
        for (auto &e : u.emails)
            if (e.principal && e.status == "not yet validated")
                e.status = "validating";
        u.profileStamp = m_.stamp();
        return sendJson(res, {{"data", json::object()}});
    }
    if (action != "save")
        return sendError(res, "COM-1005", "unknown action");
    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    std::string address;
    if (data && data->contains("email") && (*data)["email"].is_object())
        address = strField((*data)["email"], "address");
    if (address.empty() || address.find('@') == std::string::npos)
        return sendError(res, "COM-1011", "missing e-mail address");
    for (const auto &[id, other] : m_.users)
        if (id != uid)
            for (const auto &e : other.emails)
                if (e.address == address)
                    return sendError(res, "PRO-1107", "e-mail address already in use");
    u.emails = {Email{address, "not yet validated", true}};
    u.profileStamp = m_.stamp();
    sendJson(res, {{"data", json::object()}});
}

void Service::terms(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "accept")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    User &u = *m_.userById(uid);
    u.termsAccepted = true;
    u.profileStamp = m_.stamp();
    sendEmpty(res);
}

void Service::roles(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json list = json::array();
    for (const auto &r : m_.userById(uid)->roles)
        list.push_back({{"name", r}});
    sendJson(res, {{"data", {{"roles", list}}}});
}

void Service::subscription(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    const User &u = *m_.userById(uid);
    if (u.subscriptionPlan.empty())
        return sendError(res, "SUB-1002", "no subscription");
    json s = {{"plan", u.subscriptionPlan}, {"status", u.subscriptionStatus}};
    if (!u.subscriptionDeleteDate.empty())
        s["deletedate"] = u.subscriptionDeleteDate;
    sendJson(res, {{"data", {{"subscription", s}}}});
}

void Service::plans(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json list = json::array();
    for (const auto &p : m_.userById(uid)->plans)
        list.push_back({{"name", p.name}, {"maxlicenses", p.maxLicenses}});
    sendJson(res, {{"data", {{"plans", list}}}});
}

// ---- Folders, items, changes ----------------------------------------------------------------

void Service::rootFolder(const Request &req, Response &res)
{
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    const Folder &root = m_.folders.at(m_.userById(uid)->rootId);
    sendJson(res, {{"data", {{"folders", json::array({m_.folderElement(root)})}}}});
}

void Service::changes(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "get")
        return sendError(res, "COM-1005", "unknown action");
    int64_t from = parseUtcTime(req.get_param_value("from"));
    if (from < 0)
        return sendError(res, "COM-1008", "invalid \"from\"");
    std::vector<std::string> sources;
    std::stringstream types(req.get_param_value("type"));
    bool wantProfile = false, wantFeature = false;
    for (std::string t; std::getline(types, t, ',');) {
        if (t == "profile")
            wantProfile = true;
        else if (t == "feature")
            wantFeature = true;
        else if (!t.empty() && std::find(sources.begin(), sources.end(), t) == sources.end())
            sources.push_back(t);
    }
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    int64_t requestTime = m_.now();
    sendJson(res, m_.changes(uid, from * 1000, sources, wantProfile, wantFeature, requestTime));
}

void Service::mediaPost(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;

    if (action == "softdelete") {
        auto id = idParam(req, "id");
        auto it = id ? m_.files.find(*id) : m_.files.end();
        if (it == m_.files.end() || it->second.owner != uid || !it->second.complete)
            return sendError(res, "MED-1005", "unknown item");
        if (it->second.trashed)
            return sendError(res, "MED-1022", "item already in trash");
        m_.trashFile(it->second, m_.stamp());
        return sendEmpty(res);
    }
    if (action != "get" && action != "get-validation-status")
        return sendError(res, "COM-1005", "unknown action");

    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    if (!data || !data->contains("ids") || !(*data)["ids"].is_array())
        return sendError(res, "COM-1011", "missing \"ids\"");
    const json &ids = (*data)["ids"];

    if (action == "get") {
        json list = json::array();
        for (const auto &v : ids) {
            auto id = idValue(v);
            if (!id)
                continue;
            const File *f = m_.file(*id, uid);
            if (f && f->complete)
                list.push_back(m_.fileElement(*f));
        }
        return sendJson(res, {{"data", {{"media", list}}}});
    }

    json list = json::array();
    for (const auto &v : ids) {
        auto id = v.is_object() ? idField(v, "id") : idValue(v);
        if (!id)
            continue;
        const File *f = m_.file(*id, uid);
        std::string letter = !f ? "F" : f->validation.empty() ? "U" : f->validation;
        list.push_back({{"id", *id}, {"status", letter}});
    }
    sendJson(res, {{"data", {{"ids", list}}}});
}

void Service::folderPost(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    User &user = *m_.userById(uid);

    if (action == "softdelete") {
        auto id = idParam(req, "id");
        Folder *f = id ? m_.folder(*id, uid) : nullptr;
        if (!f)
            return sendError(res, "FOL-1004", "invalid folder id");
        if (f->magic)
            return sendError(res, "MED-1034", "the root folder cannot be deleted");
        m_.trashFolder(*f, m_.stamp());
        return sendEmpty(res);
    }

    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    if (!data)
        return sendError(res, "COM-1011", "missing \"data\"");

    if (action == "get") {
        if (!data->contains("ids") || !(*data)["ids"].is_array())
            return sendError(res, "COM-1011", "missing \"ids\"");
        json list = json::array();
        for (const auto &v : (*data)["ids"]) {
            auto id = idValue(v);
            const Folder *f = id ? m_.folder(*id, uid) : nullptr;
            if (f)
                list.push_back(m_.folderElement(*f));
        }
        return sendJson(res, {{"data", {{"folders", list}}}});
    }
    if (action != "save")
        return sendError(res, "COM-1005", "unknown action");

    std::string name = strField(*data, "name");
    auto magicIt = data->find("magic");
    bool magic = magicIt != data->end() && magicIt->is_boolean() && magicIt->get<bool>();
    auto parentId = idField(*data, "parentid");
    std::string device = strField(*data, "devicename");
    Folder &root = m_.folders.at(user.rootId);

    if (data->contains("id")) {
        auto id = idField(*data, "id");
        Folder *f = id ? m_.folder(*id, uid) : nullptr;
        if (!f)
            return sendError(res, "FOL-1004", "invalid folder id");
        if (f->magic)
            return sendJson(res, {{"id", f->id}, {"lastupdate", f->date}});
        bool changed = false;
        if (!name.empty() && name != f->name) {
            f->name = name;
            changed = true;
        }
        if (parentId && *parentId != f->parent) {
            Folder *p = m_.folder(*parentId, uid);
            if (!p)
                return sendError(res, "FOL-1004", "invalid parent folder id");
            if (m_.isInside(p->id, f->id))
                return sendError(res, "FOL-1000", "a folder cannot move into itself");
            f->parent = p->id;
            changed = true;
        }
        f->modificationText = strField(*data, "modificationdate", f->modificationText);
        if (changed)
            f->date = m_.stamp();
        return sendJson(res, {{"id", f->id}, {"lastupdate", f->date}});
    }
    if (magic)
        return sendJson(res, {{"id", root.id}, {"lastupdate", root.date}});
    if (name.empty() || name.size() > 1024 || name.find('/') != std::string::npos)
        return sendError(res, "FOL-1000", "invalid folder name");
    if (!parentId)
        return sendError(res, "FOL-1000", "missing parent folder");
    Folder *p = m_.folder(*parentId, uid);
    if (!p)
        return sendError(res, "FOL-1004", "invalid parent folder id");
    Folder &f = m_.addFolder(uid, p->id, name, device);
    f.creationText = strField(*data, "creationdate");
    f.modificationText = strField(*data, "modificationdate");
    sendJson(res, {{"id", f.id}, {"lastupdate", f.date}});
}

// ---- Upload ---------------------------------------------------------------------------------

void Service::uploadPost(const Request &req, Response &res, const ContentReader &reader,
                         const std::optional<Fault> &fault)
{
    std::string source = req.matches[1];
    std::string action = req.get_param_value("action");

    if (action == "save-metadata") {
        std::string raw;
        if (!readBounded(reader, raw, maxJsonBody))
            return sendError(res, "COM-1008", "request body too large");
        std::lock_guard<std::mutex> lock(m_.mutex);
        std::string uid = authenticate(req, res, true);
        if (uid.empty())
            return;
        json body = parseBody(raw, res);
        if (body.is_discarded())
            return;
        const json *data = dataOf(body);
        if (!data)
            return sendError(res, "COM-1011", "missing \"data\"");
        const User &user = *m_.userById(uid);
        std::string name = strField(*data, "name");
        auto folderId = idField(*data, "folderid");
        auto sizeIt = data->find("size");
        bool hasSize = sizeIt != data->end();
        int64_t size = hasSize && sizeIt->is_number_integer() ? sizeIt->get<int64_t>() : -1;
        if (hasSize && (size < 0 || size > maxFileSize))
            return sendError(res, "COM-1008", "invalid \"size\"");
        if (name.size() > 1024 || name.find('/') != std::string::npos)
            return sendError(res, "COM-1008", "invalid \"name\"");
        if (folderId && !m_.folder(*folderId, uid))
            return sendError(res, "MED-1029", "folder not accessible");

        File *f = nullptr;
        if (data->contains("id")) {
            auto id = idField(*data, "id");
            f = id ? m_.file(*id, uid) : nullptr;
            if (!f)
                return sendError(res, "MED-1005", "unknown item");
        } else {
            if (name.empty() || !folderId || !hasSize)
                return sendError(res, "COM-1011", "missing \"name\", \"folderid\" or \"size\"");
        }
        if (hasSize && !user.noLimit && user.quota >= 0) {
            int64_t used = m_.usedBytes(uid) - (f && f->complete ? f->size : 0);
            if (size > user.quota - used)
                return sendError(res, "MED-1007", "quota exceeded");
        }
        if (!f) {
            File nf;
            nf.id = m_.nextId();
            nf.owner = uid;
            nf.folder = *folderId;
            nf.source = source;
            nf.created = nf.date = m_.stamp();
            nf.validation = user.defaultValidation;
            f = &(m_.files[nf.id] = nf);
        } else if (!hasSize) {
            // Rename or move without new content.
            bool changed = false;
            if (!name.empty() && name != f->name) {
                f->name = name;
                changed = true;
            }
            if (folderId && *folderId != f->folder) {
                f->folder = *folderId;
                changed = true;
            }
            std::string mod = strField(*data, "modificationdate");
            if (!mod.empty())
                f->modificationDate = parseLocalTime(mod);
            if (!strField(*data, "contenttype").empty())
                f->contentType = strField(*data, "contenttype");
            if (changed)
                f->date = m_.stamp();
            return sendJson(res, {{"id", std::to_string(f->id)}, {"lastupdate", f->date}});
        } else {
            if (!name.empty() && name != f->name) {
                f->name = name;
                f->date = m_.stamp();
            }
            if (folderId && *folderId != f->folder) {
                f->folder = *folderId;
                f->date = m_.stamp();
            }
            f->validation = user.defaultValidation;
        }
        if (!name.empty())
            f->name = name;
        std::string type = strField(*data, "contenttype");
        if (!type.empty())
            f->contentType = type;
        if (f->pending)
            std::remove(m_.blobPath(f->pending->blob).c_str());
        PendingContent p;
        p.declaredSize = size;
        p.blob = "upload-" + std::to_string(f->id) + "-" + Model::randomHex(6);
        p.creationText = strField(*data, "creationdate");
        p.modificationText = strField(*data, "modificationdate");
        {
            std::ofstream create(m_.blobPath(p.blob), std::ios::binary | std::ios::trunc);
        }
        f->pending = p;
        if (size == 0)
            m_.commitPending(*f);
        return sendJson(res, {{"id", std::to_string(f->id)}, {"lastupdate", f->date}});
    }

    if (action != "save") {
        std::string sink;
        readBounded(reader, sink, maxJsonBody);
        return sendError(res, "COM-1005", "unknown action");
    }

    // Data upload: validate, then stream the body into the pending blob without the lock.
    int64_t offset = 0, limit = 0, declared = 0, id = 0;
    std::string blob;
    std::optional<std::pair<std::string, std::string>> refusal;
    bool unauthorized = false;
    {
        std::lock_guard<std::mutex> lock(m_.mutex);
        auto check = [&]() -> std::optional<std::pair<std::string, std::string>> {
            std::string uid = authenticate(req, res, true);
            if (uid.empty()) {
                unauthorized = true;
                return std::make_pair(std::string(), std::string());
            }
            auto fid = idValue(json(req.get_header_value("X-nembrik-id")));
            if (!fid)
                return std::make_pair("COM-1011", "missing X-nembrik-id");
            File *f = m_.file(*fid, uid);
            if (!f || !f->pending)
                return std::make_pair("MED-1005", "no upload expected for this item");
            declared = f->pending->declaredSize;
            auto total = decimal(req.get_header_value("X-nembrik-file-size"));
            if (!total || *total != declared)
                return std::make_pair("MED-1006", "file size differs from the metadata");
            std::string range = req.get_header_value("Content-Range");
            if (!range.empty()) {
                long long a = -1, b = -1, sz = -1;
                if (std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &a, &b, &sz) != 3 || sz != declared ||
                    b != declared - 1 || a < 0 || a > b)
                    return std::make_pair("MED-1006", "invalid Content-Range");
                offset = a;
            }
            if (offset != 0 && offset != f->pending->held)
                return std::make_pair("MED-1006", "Content-Range does not start at the bytes held");
            limit = declared - offset;
            std::string length = req.get_header_value("Content-Length");
            if (!length.empty() && decimal(length) != limit)
                return std::make_pair("MED-1006", "Content-Length does not match the bytes left");
            if (f->pending->busy)
                return std::make_pair("MED-1006", "another upload of this item is running");
            f->pending->busy = true;
            blob = f->pending->blob;
            id = f->id;
            return std::nullopt;
        };
        refusal = check();
    }
    if (refusal) {
        // Refusals read the rest of the body first (without the lock), so the client sees the reply.
        reader([](const char *, size_t) { return true; });
        if (!unauthorized)
            sendError(res, refusal->first, refusal->second);
        return;
    }

    int fd = ::open(m_.blobPath(blob).c_str(), O_WRONLY | O_CREAT | (offset == 0 ? O_TRUNC : 0), 0600);
    int64_t written = 0;
    bool ioError = fd < 0;
    int64_t cutAt = fault && fault->kind == "cut" ? fault->bytes : -1;
    bool cut = false;
    // Bytes are gathered into large writes; the socket delivers them in small pieces.
    std::string buffer;
    buffer.reserve(1 << 20);
    int64_t flushed = 0;
    auto flush = [&] {
        if (buffer.empty() || ioError)
            return;
        if (::pwrite(fd, buffer.data(), buffer.size(), offset + flushed) != ssize_t(buffer.size()))
            ioError = true;
        flushed += int64_t(buffer.size());
        buffer.clear();
    };
    bool bodyOk = !ioError && reader([&](const char *d, size_t n) {
        int64_t take = std::min<int64_t>(int64_t(n), limit - written);
        if (cutAt >= 0)
            take = std::min(take, cutAt - written);
        if (take > 0) {
            buffer.append(d, size_t(take));
            written += take;
            if (buffer.size() >= (1u << 20))
                flush();
            if (ioError)
                return false;
        }
        if (cutAt >= 0 && written >= cutAt) {
            cut = true;
            return false;
        }
        return take == int64_t(n);
    });
    flush();
    written = ioError ? 0 : flushed;
    if (fd >= 0)
        ::close(fd);

    std::unique_lock<std::mutex> lock(m_.mutex);
    auto it = m_.files.find(id);
    if (it == m_.files.end() || !it->second.pending || it->second.pending->blob != blob) {
        std::remove(m_.blobPath(blob).c_str());
        return sendError(res, "MED-1005", "item changed during the upload");
    }
    File &f = it->second;
    f.pending->busy = false;
    f.pending->held = offset + written;
    m_.dirty = true;
    // The bytes held are recorded before the connection is cut: a client that asks for the
    // offset as soon as it sees the cut must get them.
    if (cut) {
        lock.unlock();
        cutConnection(req);
        return;
    }
    if (ioError)
        return sendError(res, "MED-1000", "cannot store the data");
    if (!bodyOk || f.pending->held != declared) {
        res.set_header("Connection", "close");
        return sendError(res, "MED-1006", "the body ended before the end of the file");
    }
    m_.commitPending(f);
    std::string status = f.validation.empty() ? "U" : f.validation;
    json reply = {{"id", std::to_string(f.id)}, {"lastupdate", f.date}, {"status", status}, {"etag", f.etag}};
    reply["metadata"] = {{listKey(f.source), json::array({m_.fileElement(f)})}};
    sendJson(res, reply);
}

void Service::uploadOffset(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "save")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    auto fid = idValue(json(req.get_header_value("X-nembrik-id")));
    if (!fid)
        return sendError(res, "COM-1011", "missing X-nembrik-id");
    File *f = m_.file(*fid, uid);
    if (!f)
        return sendError(res, "MED-1000", "unknown item: start from scratch");
    if (!f->pending) {
        if (f->complete)
            return sendJson(res, json::object());
        return sendError(res, "MED-1005", "no upload for this item");
    }
    res.status = 308;
    // No "Range" while no byte is held: the client starts at byte 0 of the same item.
    if (f->pending->held > 0)
        res.set_header("Range", "bytes=0-" + std::to_string(f->pending->held - 1));
    res.set_content("", "text/plain");
}

// ---- Download -------------------------------------------------------------------------------

void Service::download(const Request &req, Response &res, const std::optional<Fault> &fault)
{
    int fd = -1;
    int64_t size = 0;
    std::string type;
    {
        std::lock_guard<std::mutex> lock(m_.mutex);
        std::string uid = authenticate(req, res, false);
        if (uid.empty())
            return;
        auto id = idParam(req, "id");
        File *f = id ? m_.file(*id, uid) : nullptr;
        if (!f || !f->complete) {
            res.status = 404;
            return;
        }
        if (req.get_param_value("etag") != f->etag) {
            res.status = 403;
            return;
        }
        fd = ::open(m_.blobPath(f->blob).c_str(), O_RDONLY);
        size = f->size;
        type = f->contentType.empty() ? "application/octet-stream" : f->contentType;
    }
    if (fd < 0) {
        res.status = 500;
        return;
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int *p) {
        ::close(*p);
        delete p;
    });
    int64_t cutAt = fault && fault->kind == "cut" ? fault->bytes : -1;
    if (fault && fault->kind == "ignore-range") {
        // A server that ignores "Range": 200 with the whole file. A chunked body keeps the HTTP
        // layer from cutting it to the requested range.
        res.status = 200;
        auto offset = std::make_shared<int64_t>(0);
        res.set_chunked_content_provider(type, [file, size, offset](size_t, httplib::DataSink &sink) {
            char buf[256 * 1024];
            size_t n = size_t(std::min<int64_t>(int64_t(sizeof(buf)), size - *offset));
            ssize_t got = n ? ::pread(*file, buf, n, off_t(*offset)) : 0;
            if (got > 0) {
                *offset += got;
                return sink.write(buf, size_t(got));
            }
            sink.done();
            return true;
        });
        return;
    }
    auto sent = std::make_shared<int64_t>(0);
    res.set_content_provider(size_t(size), type, [file, cutAt, sent](size_t offset, size_t length, httplib::DataSink &sink) {
        char buf[256 * 1024];
        size_t n = std::min(length, sizeof(buf));
        if (cutAt >= 0)
            n = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(n), cutAt - *sent)));
        ssize_t got = n ? ::pread(*file, buf, n, off_t(offset)) : 0;
        if (got > 0) {
            if (!sink.write(buf, size_t(got)))
                return false;
            *sent += got;
        }
        if (cutAt >= 0 && *sent >= cutAt)
            return false;
        return got > 0;
    });
}

// ---- Links ----------------------------------------------------------------------------------

void Service::mediaSet(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "save")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    const json *items = nullptr;
    if (data && data->contains("set") && (*data)["set"].is_object() && (*data)["set"].contains("items") &&
        (*data)["set"]["items"].is_array())
        items = &(*data)["set"]["items"];
    if (!items || items->empty())
        return sendError(res, "COM-1011", "missing items");
    for (const auto &v : *items) {
        auto id = idValue(v);
        const File *f = id ? m_.file(*id, uid) : nullptr;
        if (!f || !f->complete)
            return sendError(res, "MED-1005", "unknown item");
    }
    sendJson(res, {{"success", "true"}, {"url", m_.baseUrl + "/share/" + Model::randomHex(8)}});
}

static json linkElement(const Model &m, const Link &l)
{
    auto it = m.folders.find(l.folderId);
    std::string name = it == m.folders.end() ? std::string() : it->second.name;
    return {{"id", l.id},           {"name", name},        {"url", l.url},
            {"password", !l.password.empty()}, {"folderid", l.folderId}, {"foldername", name},
            {"expires", l.expires}};
}

void Service::linkPost(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    if (!data)
        return sendError(res, "COM-1011", "missing \"data\"");
    auto idsOf = [&](const char *key) {
        std::vector<int64_t> out;
        auto it = data->find(key);
        if (it != data->end() && it->is_array())
            for (const auto &v : *it)
                if (auto id = idValue(v))
                    out.push_back(*id);
        return out;
    };
    if (action == "get") {
        json list = json::array();
        auto byFolder = idsOf("folderids");
        auto byId = idsOf("ids");
        for (const auto &[id, l] : m_.links) {
            if (l.owner != uid || l.removed)
                continue;
            if (std::find(byFolder.begin(), byFolder.end(), l.folderId) != byFolder.end() ||
                std::find(byId.begin(), byId.end(), l.id) != byId.end())
                list.push_back(linkElement(m_, l));
        }
        return sendJson(res, {{"data", {{"links", list}}}});
    }
    if (action == "delete") {
        int count = 0;
        int64_t now = 0;
        for (int64_t folderId : idsOf("folderids")) {
            for (auto &[id, l] : m_.links) {
                if (l.owner != uid || l.removed || l.folderId != folderId)
                    continue;
                now = m_.stamp();
                l.removed = now;
                ++count;
                if (Folder *f = m_.folder(folderId, uid)) {
                    f->linkId = 0;
                    if (!f->magic)
                        f->date = now;
                }
            }
        }
        return sendJson(res, {{"data", {{"success", true}, {"deletedcount", count}}}});
    }
    sendError(res, "COM-1005", "unknown action");
}

void Service::folderLinkSave(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "save")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string uid = authenticate(req, res, true);
    if (uid.empty())
        return;
    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    auto folderId = data ? idField(*data, "folderid") : std::nullopt;
    Folder *f = folderId ? m_.folder(*folderId, uid) : nullptr;
    if (!f)
        return sendError(res, "MED-1030", "folder not found");
    auto pw = data->find("password");
    if (pw != data->end() && pw->is_string() && !pw->get<std::string>().empty() && pw->get<std::string>().size() < 6)
        return sendError(res, "PRO-1115", "the password needs at least 6 characters", 403);
    Link *link = nullptr;
    for (auto &[id, l] : m_.links)
        if (l.owner == uid && !l.removed && l.folderId == f->id)
            link = &l;
    int64_t now = m_.stamp();
    if (!link) {
        Link l;
        l.id = m_.nextId();
        l.owner = uid;
        l.folderId = f->id;
        l.url = m_.baseUrl + "/share/folder/" + Model::randomHex(8);
        l.created = l.changed = now;
        link = &(m_.links[l.id] = l);
    } else {
        link->changed = now;
    }
    if (data->contains("expires") && (*data)["expires"].is_number_integer())
        link->expires = std::max<int64_t>(0, (*data)["expires"].get<int64_t>());
    if (pw != data->end() && pw->is_string())
        link->password = pw->get<std::string>().empty() ? "" : Model::hashPassword("link", pw->get<std::string>());
    f->linkId = link->id;
    if (!f->magic)
        f->date = now;
    sendJson(res, {{"data", {{"success", true}, {"id", link->id}, {"url", link->url}}}});
}

// ---- Thumbnails, client log, update ---------------------------------------------------------

void Service::thumbnail(const Request &req, Response &res)
{
    std::string blob, type;
    {
        std::lock_guard<std::mutex> lock(m_.mutex);
        std::string uid = authenticate(req, res, true);
        if (uid.empty())
            return;
        auto id = idParam(req, "fdoid");
        const File *f = id ? m_.file(*id, uid) : nullptr;
        if (!f || !f->complete || f->source != "picture" || f->size > 16 * 1024 * 1024) {
            res.status = 404;
            return;
        }
        blob = m_.blobPath(f->blob);
        type = f->contentType;
    }
    std::ifstream in(blob, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(bytes, type.empty() ? "image/jpeg" : type);
}

void Service::clientLog(const Request &req, Response &res)
{
    std::string auth = req.get_header_value("Authorization");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string userId;
    if (auth.rfind("Basic ", 0) == 0) {
        std::string pair = decodeBase64(auth.substr(6));
        userId = pair.substr(0, pair.find(':'));
    }
    if (userId.empty() || !m_.userById(userId)) {
        res.status = 401;
        return;
    }
    std::string name = "client-log-" + std::to_string(++m_.clientLogs) + ".zip";
    std::ofstream out(m_.blobPath(name), std::ios::binary);
    out.write(req.body.data(), std::streamsize(req.body.size()));
    sendEmpty(res);
}

void Service::updateInfo(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "get-update-info")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    if (m_.update.version.empty()) {
        res.status = 404;
        return;
    }
    json data = {{"version", m_.update.version},
                 {"size", std::to_string(m_.update.size)},
                 {"activationdate", m_.now()},
                 {"downloadurl", {{"portalurl", m_.baseUrl}, {"downloadpath", "/update/" + m_.update.fileName}}}};
    sendJson(res, {{"data", data}});
}

void Service::updatePackage(const Request &req, Response &res)
{
    std::string blob;
    {
        std::lock_guard<std::mutex> lock(m_.mutex);
        if (m_.update.version.empty() || req.matches[1] != m_.update.fileName) {
            res.status = 404;
            return;
        }
        blob = m_.blobPath(m_.update.blob);
    }
    std::ifstream in(blob, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(bytes, "application/octet-stream");
}

} // namespace standin
