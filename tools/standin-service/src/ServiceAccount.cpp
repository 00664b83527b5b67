// Session, server information, quota and account handlers.
#include "Handlers.h"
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

// ---- Session --------------------------------------------------------------------------------

void Service::login(const Request &req, Response &res)
{
    // The action is tested before the lock is taken, so a wrong one is answered without waiting
    // for the model.
    if (req.get_param_value("action") != "login")
        return sendError(res, "COM-1005", "unknown action");
    // Held to the end of the handler, because the token check, the new session and the reply built
    // from it all read or change the shared model.
    std::lock_guard<std::mutex> lock(m_.mutex);
    User *user = nullptr;
    std::string access, platform;
    // An oauth header without a live token ends the login here; it does not fall back to the login
    // and password parameters. When the call returns false, an empty access means there was no
    // such header.
    if (oauthRefused(req, access, platform)) {
        res.status = 401;
        return;
    }
    if (!access.empty()) {
        // The token is known to be live at this point, so the lookup finds an existing entry. The
        // user it names may still be null, which the test further down handles.
        user = m_.userById(m_.tokens[access].user);
    } else {
        std::string login = req.get_param_value("login");
        std::string password = req.get_param_value("password");
        user = m_.userByLogin(login);
        // A wrong password is turned into the same null user as an unknown login, so both get the
        // same 401 and the reply does not tell which one failed.
        if (user && !m_.checkPassword(*user, password))
            user = nullptr;
    }
    if (!user) {
        res.status = 401;
        res.set_content("", "text/plain");
        return;
    }
    std::string session = m_.openSession(user->userId);
    // Runs only after the user is known and while the lock is still held. For a password login
    // access is empty, as no token was presented.
    refreshIfDue(access, platform, res);
    res.set_header("Set-Cookie", "JSESSIONID=" + session + "; Path=/; HttpOnly");
    // The session id goes out twice, in the cookie and in the body. The validation key is sent
    // here because handlers that call begin with needKey set ask for it along with the session.
    sendJson(res, {{"data", {{"jsessionid", session}, {"validationkey", m_.sessions[session].validationKey}}},
                   {"responsetime", m_.now()}});
}

void Service::logout(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "logout")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    // Erasing by key does nothing when the session is unknown, so logging out twice gives the same
    // empty reply.
    m_.sessions.erase(sessionFromCookie(req));
    // On the OAuth path the token named by "key" is dropped too, so it can no longer open a
    // session through login. Other logout paths leave tokens alone.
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
    // Built before the lock, since these values are constant. No session is asked for, so a client
    // can read them before login.
    json info = {{"sapiversion", "standin-1"},
                 {"mediainfo",
                  {{"supportedtypes",
                    {{"picture", {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "webp"}},
                     {"video", {"mp4", "mov", "avi", "mkv", "wmv", "3gp", "m4v", "mpg", "mpeg"}},
                     {"audio", {"mp3", "wav", "ogg", "flac", "m4a", "aac", "wma"}}}}}}};
    std::lock_guard<std::mutex> lock(m_.mutex);
    // The key is left out, not sent empty, when no endpoint is configured.
    if (!m_.uploadEndpoint.empty())
        info["sapi.upload.endpoint"] = m_.uploadEndpoint;
    sendJson(res, info);
}

void Service::media(const Request &req, Response &res)
{
    // The second value is jsonBody; needKey keeps its default of true, so this call needs the
    // session and the validation key but no body.
    Call call = begin(req, res, {"get-storage-space", false});
    if (!call)
        return;
    const std::string &uid = call.uid;
    const User &u = *m_.userById(uid);
    int64_t used = m_.usedBytes(uid);
    // The used bytes are sent both under "individual" and at the top level. The quota is sent even
    // when "nolimit" is true, so a reader has to look at "nolimit" first.
    json data = {{"individual", {{"used", used}}}, {"used", used}, {"nolimit", u.noLimit}, {"quota", u.quota}};
    sendJson(res, {{"data", data}});
}

void Service::profile(const Request &req, Response &res)
{
    Call call = begin(req, res, {"get", false});
    if (!call)
        return;
    const std::string &uid = call.uid;
    // The reference stays valid to the end of the handler because call owns the model lock until
    // it goes out of scope.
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
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    // The inner pairs each start with a string, so the JSON library turns them into one object;
    // json::array makes the result a list holding that object.
    json fields = json::array({{{"name", "email"}, {"editable", m_.userById(uid)->emailEditable}}});
    sendJson(res, {{"data", {{"profile", {{"fields", fields}}}}}});
}

void Service::features(const Request &req, Response &res)
{
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    json list = json::array();
    for (const auto &f : m_.userById(uid)->features)
        list.push_back({{"name", f.name}, {"status", f.status}});
    sendJson(res, {{"data", {{"features", list}}}});
}

void Service::email(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    // No action is given to begin, because this handler serves two of them and tells them apart
    // itself.
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    User &u = *m_.userById(uid);
    if (action == "validate") {
        // Only a principal address that is "not yet validated" moves on to "validating". Any other
        // status stays as it is, so a repeated request does not restart anything, though the
        // profile stamp below is renewed each time.
        for (auto &e : u.emails)
            if (e.principal && e.status == "not yet validated")
                e.status = "validating";
        u.profileStamp = m_.stamp();
        return sendJson(res, {{"data", json::object()}});
    }
    if (action != "save")
        return sendError(res, "COM-1005", "unknown action");
    // The body is parsed for "save" only, so "validate" works without one. The bare return relies
    // on parseBody having filled the reply.
    json body = parseBody(req.body, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    std::string address;
    // Each level is tested before it is read. When "data" or "email" is absent or of the wrong
    // type, the address stays empty and is refused just below.
    if (data && data->contains("email") && (*data)["email"].is_object())
        address = strField((*data)["email"], "address");
    if (address.empty() || address.find('@') == std::string::npos)
        return sendError(res, "COM-1011", "missing e-mail address");
    // The address is compared exactly with all addresses of the other users, principal or not. The
    // caller's own entries are skipped, so saving one's present address again is allowed.
    for (const auto &[id, other] : m_.users)
        if (id != uid)
            for (const auto &e : other.emails)
                if (e.address == address)
                    return sendError(res, "PRO-1107", "e-mail address already in use");
    // The whole list is replaced by one principal address. Saving the same address again therefore
    // also puts it back to "not yet validated", the state that "validate" starts from.
    u.emails = {Email{address, "not yet validated", true}};
    u.profileStamp = m_.stamp();
    sendJson(res, {{"data", json::object()}});
}

void Service::terms(const Request &req, Response &res)
{
    Call call = begin(req, res, {"accept", false});
    if (!call)
        return;
    const std::string &uid = call.uid;
    User &u = *m_.userById(uid);
    u.termsAccepted = true;
    // The stamp is renewed on each accept, even when the terms were accepted before.
    u.profileStamp = m_.stamp();
    sendEmpty(res);
}

void Service::roles(const Request &req, Response &res)
{
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    json list = json::array();
    for (const auto &r : m_.userById(uid)->roles)
        list.push_back({{"name", r}});
    sendJson(res, {{"data", {{"roles", list}}}});
}

void Service::subscription(const Request &req, Response &res)
{
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    const User &u = *m_.userById(uid);
    // An empty plan name stands for having no subscription, and is answered as an error and not as
    // an empty object.
    if (u.subscriptionPlan.empty())
        return sendError(res, "SUB-1002", "no subscription");
    json s = {{"plan", u.subscriptionPlan}, {"status", u.subscriptionStatus}};
    // "deletedate" appears only when a date is set, so its absence means that no deletion is
    // recorded.
    if (!u.subscriptionDeleteDate.empty())
        s["deletedate"] = u.subscriptionDeleteDate;
    sendJson(res, {{"data", {{"subscription", s}}}});
}

void Service::plans(const Request &req, Response &res)
{
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    json list = json::array();
    // A user without plans gets an empty list, not an error, unlike a user without a subscription.
    for (const auto &p : m_.userById(uid)->plans)
        list.push_back({{"name", p.name}, {"maxlicenses", p.maxLicenses}});
    sendJson(res, {{"data", {{"plans", list}}}});
}

} // namespace standin
