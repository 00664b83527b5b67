// State of the stand-in service: accounts, sessions, the item tree, links, faults and the clock.
// All members are guarded by Model::mutex; callers lock it around every read or change.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace standin {

using json = nlohmann::json;

struct Email {
    std::string address;
    std::string status = "valid"; // "valid", "not yet validated" or "validating"
    bool principal = true;
};

struct NamedStatus {
    std::string name;
    std::string status;
};

struct Plan {
    std::string name;
    int64_t maxLicenses = 1;
};

struct User {
    std::string userId;
    std::string login;
    std::string passwordHash; // hex SHA-256 of salt + password
    std::string salt;
    std::string firstName, lastName;
    std::vector<Email> emails;
    bool termsAccepted = true;
    int64_t quota = 10LL * 1024 * 1024 * 1024;
    bool noLimit = false;
    std::vector<std::string> roles;
    std::string subscriptionPlan, subscriptionStatus, subscriptionDeleteDate;
    std::vector<Plan> plans;
    std::vector<NamedStatus> features;
    bool emailEditable = true;
    int64_t profileStamp = 0;
    int64_t featureStamp = 0;
    int64_t rootId = 0;
    std::string defaultValidation; // letter given to new uploads, "" = none
};

struct Session {
    std::string user; // userId
    std::string validationKey;
    int64_t opened = 0; // stamp, to drop the oldest when a user holds too many
};

struct OAuthToken {
    OAuthToken() = default;
    OAuthToken(std::string user, int64_t expires, bool refresh) : user(std::move(user)), expires(expires), refresh(refresh) {}

    std::string user;
    int64_t expires = 0; // ms
    bool refresh = false;
    bool rotate = false;           // the next authenticated request gets a new token set
    int64_t graceMs = 2 * 60 * 1000; // how long this token stays valid once it was rotated
    std::string msisdn;            // set for Mobile Connect tokens
};

struct OAuthCode {
    std::string user, clientId, redirectUri, nonce;
    int64_t expires = 0;
};

struct Folder {
    int64_t id = 0;
    std::string owner;
    std::string name;
    int64_t parent = 0; // 0 = the root
    bool magic = false;
    std::string deviceName;
    int64_t date = 0;
    int64_t created = 0;
    int64_t trashed = 0; // 0 = alive
    int64_t linkId = 0;
    std::string shareAccess; // "" = not a share; else "readonly" or "readwrite"
    std::string creationText, modificationText;
};

struct PendingContent {
    int64_t declaredSize = 0;
    int64_t held = 0;
    std::string blob;  // file in the data folder
    bool busy = false; // a data upload is streaming into it
    std::string creationText, modificationText;
};

struct File {
    int64_t id = 0;
    std::string owner;
    std::string name;
    int64_t folder = 0;
    std::string source; // picture, video, audio, file
    int64_t size = 0;
    std::string blob; // current content, "" = none yet
    std::string etag;
    int64_t date = 0;
    int64_t created = 0;
    int64_t trashed = 0;
    int64_t creationDate = 0;     // ms, from the client's local-time text
    int64_t modificationDate = 0; // ms
    std::string contentType;
    std::string validation; // letter, "" = accepted (not sent)
    bool complete = false;
    std::optional<PendingContent> pending;
};

struct Link {
    int64_t id = 0;
    std::string owner;
    int64_t folderId = 0;
    std::string url;
    std::string password;
    int64_t expires = 0; // minutes, 0 = none
    int64_t created = 0, changed = 0, removed = 0;
};

struct Fault {
    int64_t id = 0;
    std::string method;     // "" = any
    std::string path;       // exact, or prefix when it ends with '*'; "" = any
    std::string action;     // "" = any
    std::string kind;       // "error", "status", "cut", "delay", "hold" (the reply waits for a
                            // release); downloads: "ignore-range", "short" (a complete 200 reply
                            // of only the first bytes)
    std::string code, message;
    int status = 0;
    std::string body;
    int64_t bytes = 0;   // cut after, or (short) send only, this many body bytes
    int64_t delayMs = 0; // also applied before the other kinds
    int count = 1;
};

struct UpdateInfo {
    std::string version; // "" = no update offered
    std::string blob;
    int64_t size = 0;
    std::string fileName = "client-update.bin";
};

class Model {
public:
    explicit Model(std::string dataDir);

    std::mutex mutex;

    std::map<std::string, User> users; // by userId
    std::map<std::string, Session> sessions; // by jsessionid
    std::map<std::string, OAuthToken> tokens; // access and refresh tokens
    std::map<std::string, OAuthCode> codes;   // authorization codes
    std::string uploadEndpoint;               // "sapi.upload.endpoint" of the server information
    int clientLogs = 0;
    std::map<int64_t, Folder> folders;
    std::map<int64_t, File> files;
    std::map<int64_t, Link> links;
    std::vector<Fault> faults;
    bool allowDuplicateNames = false; // the client may add a second live item of one name to a folder
    UpdateInfo update;
    std::string baseUrl; // "http://127.0.0.1:PORT"

    // Clock and ids
    int64_t stamp();   // strictly increasing milliseconds
    int64_t now() const; // max(wall clock, last stamp); the last stamp on a stepped clock
    // From now on every stamp is the last one plus step ms (from start at least) and the wall
    // clock is not read: the times a client sees depend only on what happened, not on when.
    void stepClock(int64_t start, int64_t step);
    int64_t advanceClock(int64_t ms); // the next stamp is at least ms later; returns the last stamp
    int64_t nextId();
    int64_t nextEtag() { return ++etagCounter_; }

    // Accounts
    User *userByLogin(const std::string &login);
    User *userById(const std::string &id);
    User &addUser(const json &desc); // throws std::invalid_argument
    bool checkPassword(const User &u, const std::string &password) const;
    static std::string hashPassword(const std::string &salt, const std::string &password);
    std::string openSession(const std::string &userId);
    static std::string randomHex(size_t bytes);

    // Tree
    Folder *folder(int64_t id, const std::string &owner);  // alive, owned
    File *file(int64_t id, const std::string &owner);      // alive, owned (complete or not)
    Folder &addFolder(const std::string &owner, int64_t parent, const std::string &name,
                      const std::string &device);
    File &addCompleteFile(const std::string &owner, int64_t folder, const std::string &name,
                          const std::string &bytes);
    void replaceContent(File &f, const std::string &bytes);
    void commitPending(File &f); // pending blob becomes the content
    void trashFolder(Folder &f, int64_t when);
    void trashFile(File &f, int64_t when);
    bool isInside(int64_t folderId, int64_t ancestorId) const;
    // Whether folder parent holds a live item (file or folder) named name, other than the file or
    // folder with the id except. Looks only at the items placed under that name (below).
    bool nameTaken(const std::string &owner, int64_t parent, const std::string &name, int64_t except) const;
    // Records the item's parent and name in the name index; every change of either calls it
    // (trash and completion need not: nameTaken checks those on the item itself).
    void placed(const Folder &f) { place(f.id, f.parent, f.name); }
    void placed(const File &f) { place(f.id, f.folder, f.name); }
    json seedTree(const std::string &owner, int64_t parent, const json &tree,
                  const std::string &prefix); // returns {"path": id}
    // Bytes of the owner's complete files outside the trash: a running total, kept by the
    // operations below that change a file's content, completion or trash state.
    int64_t usedBytes(const std::string &owner) const;
    std::string blobPath(const std::string &blob) const { return dataDir_ + "/" + blob; }
    std::string writeBlob(const std::string &bytes); // new blob name
    static std::string sourceForName(const std::string &name);
    static std::string mimeForName(const std::string &name);

    // Wire elements
    json fileElement(const File &f) const;
    json folderElement(const Folder &f) const;
    std::string downloadUrl(const File &f) const;

    // Change feed: from in ms, sources as requested
    json changes(const std::string &owner, int64_t fromMs, const std::vector<std::string> &sources,
                 bool wantProfile, bool wantFeature, int64_t requestTime) const;

    // Control
    std::optional<Fault> takeFault(const std::string &method, const std::string &path,
                                   const std::string &action);
    json stateJson() const;

    // Persistence
    json toJson() const;
    void fromJson(const json &j);
    bool dirty = false;

private:
    std::string dataDir_;
    int64_t lastStamp_ = 0;
    int64_t clockStep_ = 0; // > 0: stepped clock
    int64_t idCounter_ = 0;
    int64_t etagCounter_ = 0;
    int64_t faultCounter_ = 0;
    std::map<std::string, int64_t> used_; // by owner
    // (parent, name) -> ids of the items placed there: those still there and some that have moved
    // on since, which nameTaken drops as it meets them.
    struct PlaceHash {
        size_t operator()(const std::pair<int64_t, std::string> &p) const
        {
            return std::hash<std::string>()(p.second) * 31 + std::hash<int64_t>()(p.first);
        }
    };
    mutable std::unordered_map<std::pair<int64_t, std::string>, std::vector<int64_t>, PlaceHash> places_;

    void place(int64_t id, int64_t parent, const std::string &name);

    void count(const File &f, int sign); // adds or takes away what f counts towards used_
};

// Local-time text "YYYYMMDDTHHMMSS" -> ms since 1970 (0 when unreadable).
int64_t parseLocalTime(const std::string &text);
// UTC text "YYYYMMDDTHHMMSSZ" -> seconds since 1970 (-1 when unreadable).
int64_t parseUtcTime(const std::string &text);
// Deterministic filler bytes for seeded files given by size.
std::string fillerBytes(int64_t size, int64_t seed);

// Base64 text, standard or URL alphabet; other characters are skipped.
std::string decodeBase64(const std::string &in);

} // namespace standin
