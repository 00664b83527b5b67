// HTTP routes of the stand-in service: the service's REST interface and the "/standin/" control
// interface. Each handler locks the model while it reads or changes it; bodies of data uploads
// are streamed to the data folder without holding the lock.
#pragma once

#include "Model.h"

#include <httplib.h>
#include <openssl/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace standin {

class Service {
public:
    explicit Service(Model &model);
    void install(httplib::Server &server);

    // RSA private key (PEM) that signs the token endpoint's "id_token"; without one none is issued.
    bool loadIdTokenKey(const std::string &file, const std::string &kid, std::string &error);
    std::string idTokenKid() const { return idTokenKid_; }
    std::string idTokenPublicKey() const { return idTokenPublic_; } // Base64 body of the public key's PEM

private:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &,
                                       const std::optional<Fault> &)>;
    using ReaderHandler = std::function<void(const httplib::Request &, httplib::Response &,
                                             const httplib::ContentReader &, const std::optional<Fault> &)>;

    httplib::Server::Handler wrap(Handler h, bool handlesCut = false);
    httplib::Server::HandlerWithContentReader wrapReader(ReaderHandler h);
    bool applyFault(const Fault &f, const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader *reader, bool handlesCut);

    // The preamble of every handler of the signed-in user, in this order: the action (when given:
    // another one is answered COM-1005), the model lock (held by the call), the session and,
    // when needKey, the validation key (401 / SEC-1003), then, when jsonBody, the request body
    // as a JSON object (COM-1008).
    struct Preamble {
        const char *action = nullptr;
        bool jsonBody = false;
        bool needKey = true;
    };
    struct Call {
        std::unique_lock<std::mutex> lock;
        std::string uid; // empty: the reply is given already
        json body;
        explicit operator bool() const { return !uid.empty(); }
    };
    Call begin(const httplib::Request &req, httplib::Response &res, const Preamble &preamble);
    Call begin(const httplib::Request &req, httplib::Response &res); // the session and key only

    // Authentication: returns the user id, or fills the response (401 / SEC-1003) and returns "".
    std::string authenticate(const httplib::Request &req, httplib::Response &res, bool needKey);
    std::string sessionFromCookie(const httplib::Request &req) const;
    // For "Authorization: oauth ...": true when it carries no live access token. Sets access (empty
    // without such a header) and the platform it names. Caller holds the lock.
    bool oauthRefused(const httplib::Request &req, std::string &access, std::string &platform) const;
    // Puts a new token set into the reply's "Authorization" header when access is due for one.
    void refreshIfDue(const std::string &access, const std::string &platform, httplib::Response &res);
    std::string signIdToken(const json &payload) const; // compact JWT, "" on failure

    // Service operations
    void login(const httplib::Request &, httplib::Response &);
    void logout(const httplib::Request &, httplib::Response &);
    void serverInfo(const httplib::Request &, httplib::Response &);
    void media(const httplib::Request &, httplib::Response &);       // GET /sapi/media
    void mediaPost(const httplib::Request &, httplib::Response &);   // POST /sapi/media
    void profile(const httplib::Request &, httplib::Response &);
    void profileFields(const httplib::Request &, httplib::Response &);
    void features(const httplib::Request &, httplib::Response &);
    void email(const httplib::Request &, httplib::Response &);
    void terms(const httplib::Request &, httplib::Response &);
    void roles(const httplib::Request &, httplib::Response &);
    void subscription(const httplib::Request &, httplib::Response &);
    void plans(const httplib::Request &, httplib::Response &);
    void rootFolder(const httplib::Request &, httplib::Response &);
    void changes(const httplib::Request &, httplib::Response &);
    void folderPost(const httplib::Request &, httplib::Response &);
    void uploadPost(const httplib::Request &, httplib::Response &, const httplib::ContentReader &,
                    const std::optional<Fault> &);
    void uploadMetadata(const httplib::Request &, httplib::Response &, const std::string &body);
    void uploadData(const httplib::Request &, httplib::Response &, const httplib::ContentReader &,
                    const std::optional<Fault> &);
    void uploadOffset(const httplib::Request &, httplib::Response &);
    void download(const httplib::Request &, httplib::Response &, const std::optional<Fault> &);
    void mediaSet(const httplib::Request &, httplib::Response &);
    void linkPost(const httplib::Request &, httplib::Response &);
    void folderLinkSave(const httplib::Request &, httplib::Response &);
    void thumbnail(const httplib::Request &, httplib::Response &);
    void clientLog(const httplib::Request &, httplib::Response &);
    void updateInfo(const httplib::Request &, httplib::Response &);
    void updatePackage(const httplib::Request &, httplib::Response &);

    // OAuth2 and Mobile Connect (pages for the embedded browser, token endpoint, validation)
    void oauthPage(const httplib::Request &, httplib::Response &);
    void oauthSubmit(const httplib::Request &, httplib::Response &);
    void oauthToken(const httplib::Request &, httplib::Response &);
    void mobileConnectPage(const httplib::Request &, httplib::Response &);
    void mobileConnectSubmit(const httplib::Request &, httplib::Response &);
    void mobileConnectValidate(const httplib::Request &, httplib::Response &);

    // Control interface
    void control(const httplib::Request &, httplib::Response &);

    // A "hold" fault: the request is answered as usual, then its reply waits until the hold is
    // released (at most holdLimitMs), so a test can run another client's whole pass while this
    // one stands still right after the server took its decision.
    void holdReply(int64_t id);
    bool holdControl(const std::string &op, const json &body, httplib::Response &res);
    static constexpr int64_t holdLimitMs = 120000;
    struct HoldState {
        bool reached = false;
        bool released = false;
    };
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::map<int64_t, HoldState> holds_;

    Model &m_;
    std::shared_ptr<EVP_PKEY> idTokenKey_;
    std::string idTokenKid_, idTokenPublic_;
};

// Closes the connection that carries req: at once (a cut transfer), or for reading only, so that
// the reply still goes out and the connection ends after it.
void cutConnection(const httplib::Request &req, int how = 2 /* SHUT_RDWR */);

} // namespace standin
