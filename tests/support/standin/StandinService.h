// Runs the stand-in service as a real process for a test: a free loopback port, a temporary
// folder of its own, and helpers for the "/standin/" control interface.
//
//   standin::StandinService service;
//   ASSERT_TRUE(service.start()) << service.error();
//   service.addUser("alice", "secret");
//   auto folder = service.addFolder("Docs");
//   ... point the client at service.baseUrl() ...
//
// Control helpers throw std::runtime_error when the service refuses the request.
#pragma once

#include "standin/TestAuthority.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace standin {

class StandinService {
public:
    using json = nlohmann::json;

    StandinService();
    ~StandinService(); // stops the process and removes the temporary folder
    StandinService(const StandinService &) = delete;
    StandinService &operator=(const StandinService &) = delete;

    // Starts the program with "--port 0" and waits up to 10 s for "listening on 127.0.0.1:PORT".
    // extraArgs go to the command line as they stand (e.g. {"--seed", file} or {"--db", file}).
    // With STANDIN_TLS=1 in the environment and no useTls, the service serves HTTPS with the
    // test authority's server certificate, and the client under test trusts that authority.
    bool start(const std::vector<std::string> &extraArgs = {});
    // Serves HTTPS with these files from the next start on.
    void useTls(const TlsFiles &files) { tls_ = files; }
    bool isTls() const { return !tls_.cert.empty(); }
    static bool tlsRequested(); // STANDIN_TLS=1
    void stop();
    bool isRunning() const;
    std::string error() const { return error_; }

    int port() const { return port_; }
    pid_t pid() const { return pid_; } // the service process, -1 when not running
    std::string host() const { return "127.0.0.1"; }
    std::string baseUrl() const; // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::string folder() const { return folder_; } // temporary folder of this instance
    std::string logFile() const { return folder_ + "/service.log"; }
    // The request log ("<ms> <METHOD> <path> action=<action> conn=<client port> <status>" per
    // line; requests on one connection share the client port) once it has
    // settled: the service writes a request's line after its reply has gone out, so a client can
    // hold the reply before the line exists. Waits until the log has not grown for 30 ms (at most 2 s).
    std::string requestLog() const;

    // Control interface: POST /standin/<op> with a JSON body; the reply's JSON.
    json control(const std::string &op, const json &body = json::object());
    json state(); // GET /standin/state

    // Accounts
    json addUser(const std::string &login, const std::string &password, const json &extra = json::object());
    int64_t rootId(const std::string &login = {});
    void setAccount(const json &fields, const std::string &login = {}); // quota, terms, emails, features, ...

    // Items as "another device"; parent 0 = the user's root folder. File ids are digit texts.
    json seedTree(const json &tree, int64_t parent = 0, const std::string &login = {}); // {"path": id}
    int64_t addFolder(const std::string &name, int64_t parent = 0, const std::string &login = {});
    std::string addFile(const std::string &name, const std::string &content, int64_t folder = 0,
                        const std::string &login = {});
    std::string changeFile(const std::string &id, const std::string &content); // new etag
    void rename(const std::string &id, const std::string &name);
    void move(const std::string &id, int64_t parent);
    void trash(const std::string &id);
    std::string content(const std::string &fileId); // current bytes of a file
    void setValidation(const std::string &fileId, const std::string &letter);

    // Sessions
    int expireSessions(const std::string &login = {});
    int expireValidationKeys(const std::string &login = {});

    // Faults on the next request that matches path (exact, or prefix ending in '*') and action.
    void injectError(const std::string &path, const std::string &action, const std::string &code,
                     const std::string &method = {});
    void injectStatus(const std::string &path, const std::string &action, int status,
                      const std::string &method = {});
    void injectCut(const std::string &path, const std::string &action, int64_t afterBytes,
                   const std::string &method = {});
    /// A download answered 200 with only its first bytes and a matching Content-Length.
    void injectShortBody(const std::string &path, const std::string &action, int64_t bytes,
                         const std::string &method = {});
    void injectDelay(const std::string &path, const std::string &action, int64_t ms);
    /// The next matching request is answered as usual, but its reply waits until releaseHold:
    /// the client stands still just after the service decided. Returns the hold's id.
    int64_t holdReply(const std::string &path, const std::string &action, const std::string &method = {});
    /// Whether the held request has its reply (waits up to timeoutMs on the service's side).
    bool waitHeld(int64_t hold, int64_t timeoutMs = 20000);
    void releaseHold(int64_t hold);
    void clearFaults();

    /// Whether the client may add a second item of one name to one folder (refused by default).
    void allowDuplicateNames(bool allow);

    // Offered client update: version "" withdraws it.
    void setUpdate(const std::string &version, const std::string &content);

    // OAuth2. createIdTokenKey writes a new RSA key into the temporary folder and returns its path,
    // for start({"--idtoken-key", path}); idTokenKey gives {"kid", "publickey"} (the Base64 body of
    // the public key, as a brand lists it). rotateTokens makes the next authenticated request of
    // each live access token answer with a new token set; graceMs < 0 keeps the service's grace.
    std::string createIdTokenKey();
    json idTokenKey();
    int rotateTokens(const std::string &login = {}, int64_t graceMs = -1);

private:
    json withUser(json body, const std::string &login) const;
    std::unique_ptr<httplib::Client> client() const; // for the control interface

    TlsFiles tls_;
    std::string folder_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace standin
