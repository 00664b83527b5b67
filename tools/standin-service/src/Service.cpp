// The request pipeline of the service: faults, authentication, the handler preamble and the routes.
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

// Takes requests from a size check through fault injection to their handlers. install sets up the
// check and the routes; wrap and wrapReader pick a matching fault under m_.mutex, let go of the
// lock, and either let applyFault answer or run the handler. Handlers that use begin then get the
// lock, the user and the parsed body in one Call. Held replies have their own mutex and condition
// variable, so a control request can release them while they wait. Exceptions thrown in wrapped
// handlers become error replies.
void cutConnection(const Request &req, int how)
{
    // The accepted socket is not exposed by the HTTP layer: find it by its two ports.
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof(local), pl = sizeof(peer);
        // Fails for descriptors that are closed or not sockets.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0)
            continue;
        // Fails for sockets without a peer, such as the listening one.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0)
            continue;
        auto portOf = [](const sockaddr_storage &a) {
            if (a.ss_family == AF_INET)
                return int(ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port));
            if (a.ss_family == AF_INET6)
                return int(ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port));
            // Matches no real port, so sockets of other families are passed over.
            return -1;
        };
        // Both ports are needed, since connections to one listener share the local port. The
        // socket is shut down and not closed, because the descriptor still belongs to the HTTP
        // layer.
        if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
            ::shutdown(fd, how);
            return;
        }
    }
}

// Keeps a reference, so the model must outlive the service.
Service::Service(Model &model) : m_(model) {}

// Returns true when the request is finished and the handler must not run, false when the handler
// should go on. The reader is null for routes whose body is already in req. Runs without the model
// lock, so a delay does not stall other requests.
bool Service::applyFault(const Fault &f, const Request &req, Response &res, const ContentReader *reader,
                         bool handlesCut)
{
    // Applies to every kind of fault and is capped at 600000 ms, ten minutes.
    if (f.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(f.delayMs, 600000)));
    if (f.kind == "delay" || f.kind == "ignore-range" || f.kind == "short" || f.kind == "hold")
        return false; // the handler answers (the download handler applies its own kinds)
    if (f.kind == "cut") {
        // Such a handler is given the fault and cuts at the right byte itself.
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
    // The default status is 200 because this kind reports its error in the body; the kinds left
    // for the other branch, such as "status", default to 500.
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

// Called after the handler has filled in the reply but before it returns to the HTTP layer, which
// sends it only then.
void Service::holdReply(int64_t id)
{
    std::unique_lock<std::mutex> lock(holdMutex_);
    holds_[id].reached = true;
    // Wakes all waiters, because hold/wait and held replies for different ids share one condition
    // variable.
    holdChanged_.notify_all();
    // The condition is tested before sleeping, so a release that came first lets the reply through
    // at once. Without a release it goes out after holdLimitMs.
    holdChanged_.wait_for(lock, std::chrono::milliseconds(holdLimitMs), [&] { return holds_[id].released; });
    // Uses up the release, so it does not carry over to a later hold with this id.
    holds_.erase(id);
}

// "hold/wait" {id, timeout_ms}: {"reached": bool} once the held request has its reply or the
// time is up; "hold/release" {id}: lets the reply go (also when it was not reached yet).
bool Service::holdControl(const std::string &op, const json &body, httplib::Response &res)
{
    // Tells the caller that the operation is not one of these two.
    if (op != "hold/wait" && op != "hold/release")
        return false;
    const int64_t id = body.value("id", int64_t(0));
    std::unique_lock<std::mutex> lock(holdMutex_);
    if (op == "hold/release") {
        // Creates the entry if the hold was not reached yet, which is how an early release is
        // remembered.
        holds_[id].released = true;
        holdChanged_.notify_all();
        sendJson(res, json::object());
        return true;
    }
    const int64_t timeout = std::min<int64_t>(body.value("timeout_ms", int64_t(60000)), holdLimitMs);
    // Waiting gives up holdMutex_, so holdReply can get in and set the flag.
    const bool reached = holdChanged_.wait_for(lock, std::chrono::milliseconds(timeout),
                                               [&] { return holds_[id].reached; });
    sendJson(res, {{"reached", reached}});
    return true;
}

// Turns a handler into one the server can call. The handler is captured by value because the
// server keeps it long after this call has returned.
httplib::Server::Handler Service::wrap(Handler h, bool handlesCut)
{
    return [this, h, handlesCut](const Request &req, Response &res) {
        try {
            std::optional<Fault> fault;
            {
                // The lock covers only the choice of the fault. The handlers lock this mutex
                // themselves, and std::mutex cannot be locked twice by one thread.
                std::lock_guard<std::mutex> lock(m_.mutex);
                fault = m_.takeFault(req.method, req.path, req.get_param_value("action"));
            }
            if (fault && applyFault(*fault, req, res, nullptr, handlesCut))
                return;
            // The fault is passed on for the kinds that the handler has to apply itself, such as
            // "short".
            h(req, res, fault);
            if (fault && fault->kind == "hold")
                holdReply(fault->id);
        } catch (const std::exception &e) {
            sendError(res, "COM-1008", std::string("invalid request: ") + e.what());
        }
    };
}

// The counterpart of wrap for routes that read their body as a stream. The body is still unread
// when the fault is chosen, so applyFault gets the reader to drain it before answering.
httplib::Server::HandlerWithContentReader Service::wrapReader(ReaderHandler h)
{
    return [this, h](const Request &req, Response &res, const ContentReader &reader) {
        try {
            std::optional<Fault> fault;
            {
                std::lock_guard<std::mutex> lock(m_.mutex);
                fault = m_.takeFault(req.method, req.path, req.get_param_value("action"));
            }
            // The final true leaves a "cut" to the upload handler.
            if (fault && applyFault(*fault, req, res, &reader, true))
                return;
            h(req, res, reader, fault);
            if (fault && fault->kind == "hold")
                holdReply(fault->id);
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
    // 11 is the length of "JSESSIONID=". In "a=1; JSESSIONID=ab12; b=2" the name is found at 5, so
    // the value runs from 16 up to the ';' at 20.
    pos += 11;
    auto end = cookie.find(';', pos);
    return cookie.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Returns true only if an OAuth header is present and its token cannot be used. Without such a
// header it returns false and leaves access empty. Reads the token map, so the caller must hold
// the lock.
bool Service::oauthRefused(const Request &req, std::string &access, std::string &platform) const
{
    access.clear();
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("oauth ", 0) != 0)
        return false;
    // Undecodable content gives a discarded value, access stays empty and the header is refused
    // below.
    json token = json::parse(decodeBase64(auth.substr(6)), nullptr, false);
    if (token.is_object() && token.contains("data") && token["data"].is_object()) {
        // Accepts both spellings: rotation sends "accesstoken", the exchange replies send
        // "access_token".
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
    // A valid OAuth token does not replace the session, whose cookie is still required.
    auto it = m_.sessions.find(sessionFromCookie(req));
    // A session whose user no longer exists counts as no session.
    if (it == m_.sessions.end() || !m_.userById(it->second.user)) {
        res.status = 401;
        return {};
    }
    if (needKey && req.get_param_value("validationkey") != it->second.validationKey) {
        sendError(res, "SEC-1003", "invalid validation key");
        return {};
    }
    // Comes after all checks, so a refused request neither uses up a rotation nor receives new
    // tokens.
    refreshIfDue(access, platform, res);
    return it->second.user;
}

// Common start of a handler. An empty uid in the result tells the handler to stop. The lock moves
// out with the Call and is held for as long as the handler keeps it.
Service::Call Service::begin(const Request &req, Response &res, const Preamble &preamble)
{
    Call call;
    // Needs no model state, so it is done before locking.
    if (preamble.action != nullptr && req.get_param_value("action") != preamble.action) {
        sendError(res, "COM-1005", "unknown action");
        return call;
    }
    call.lock = std::unique_lock<std::mutex>(m_.mutex);
    std::string uid = authenticate(req, res, preamble.needKey);
    if (uid.empty())
        return call;
    if (preamble.jsonBody) {
        call.body = parseBody(req.body, res);
        if (call.body.is_discarded())
            return call;
    }
    // Set last, so that a body that could not be parsed also leaves uid empty.
    call.uid = std::move(uid);
    return call;
}

Service::Call Service::begin(const Request &req, Response &res)
{
    return begin(req, res, Preamble());
}

void Service::install(httplib::Server &s)
{
    // Runs before routing and before the body is read, so an oversized request is refused on its
    // headers alone.
    s.set_pre_routing_handler([this](const Request &req, Response &res) {
        // The control routes answer only to callers on the same machine.
        if (req.path.rfind("/standin/", 0) == 0 && !isLoopback(req.remote_addr)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        bool streamed = req.path.rfind("/sapi/upload/", 0) == 0 && req.get_param_value("action") == "save";
        size_t limit = streamed ? size_t(maxFileSize) : req.path == "/client-log" ? maxClientLog : maxJsonBody;
        bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        std::string length = req.get_header_value("Content-Length");
        std::optional<int64_t> n = length.empty() ? std::optional<int64_t>(0) : decimal(length);
        // A chunked body announces no length to compare with the limit, so only the streamed
        // upload may use it. A missing Content-Length counts as 0.
        if ((chunked && !streamed) || !n || uint64_t(*n) > limit) {
            // The body stays unread; on a connection kept open its bytes would be taken for the
            // next request.
            res.set_header("Connection", "close");
            sendError(res, "COM-1008", "request body too large or malformed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Adapts member functions that take no fault to the handler type that wrap expects.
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
    // The path must match as a whole, so a kind outside these four finds no route here.
    s.Post(R"(/sapi/upload/(picture|video|audio|file))",
           wrapReader([this](const Request &q, Response &r, const ContentReader &c, const std::optional<Fault> &f) {
               uploadPost(q, r, c, f);
           }));
    s.Get(R"(/sapi/upload/(picture|video|audio|file))", plain(&Service::uploadOffset));
    // The true says that download applies "cut" itself, as it does "ignore-range" and "short".
    s.Get("/sapi/download/file",
          wrap([this](const Request &q, Response &r, const std::optional<Fault> &f) { download(q, r, f); }, true));
    s.Post("/sapi/media/set", plain(&Service::mediaSet));
    s.Post("/sapi/link", plain(&Service::linkPost));
    s.Post("/sapi/link/folder", plain(&Service::folderLinkSave));
    s.Get("/sapi/download/thumbnail", plain(&Service::thumbnail));
    s.Post("/client-log", plain(&Service::clientLog));
    s.Get("/sapi/profile/client", plain(&Service::updateInfo));
    // The name may contain no slash, so it is always a single path component.
    s.Get(R"(/update/([A-Za-z0-9._-]+))", plain(&Service::updatePackage));
    s.Get("/oauth2/authorize", plain(&Service::oauthPage));
    s.Post("/oauth2/authorize", plain(&Service::oauthSubmit));
    s.Post("/oauth2/token", plain(&Service::oauthToken));
    s.Get("/ui/html/mobileconnect.html", plain(&Service::mobileConnectPage));
    s.Post("/ui/html/mobileconnect.html", plain(&Service::mobileConnectSubmit));
    // Where mobileConnectSubmit redirects to; the client takes code and state from the address, so
    // the page is fixed and needs no model.
    s.Get("/ui/html/clientoauth.html", [](const Request &, Response &r) {
        r.set_content("<html><head><title>Signed in</title></head><body>Signed in.</body></html>", "text/html");
    });
    s.Post("/sapi/credential/mobileconnect", plain(&Service::mobileConnectValidate));

    // Not passed through wrap, so an injected fault cannot hit the requests that manage faults.
    // Exceptions become a 400 reply with their text.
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

} // namespace standin
