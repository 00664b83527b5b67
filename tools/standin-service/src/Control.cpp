// The "/standin/" control interface: seeding, "another device", sessions, faults, settings, state.
#include "HostileControl.h"
#include "ClockControl.h"
#include "ShareControl.h"
#include "Service.h"

#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

namespace standin {

namespace {

using httplib::Request;
using httplib::Response;

// Reads an id given as a JSON number or as a decimal string, since replies use both: addFolder
// returns a number, addFile a string. 42 and "42" both give 42. A missing key, an empty string,
// null, a bool or a fraction gives nullopt, which callers turn into a default with value_or or
// into an exception with value(). A string that doesn't start with a number makes stoll throw.
std::optional<int64_t> anyId(const json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_string() && !it->get<std::string>().empty())
        return std::stoll(it->get<std::string>());
    return std::nullopt;
}

// "content" wins when both keys are present, and its text is used as it stands. Otherwise "size"
// asks for generated bytes, with the seed passed through to fillerBytes.
std::string contentFrom(const json &j, int64_t seed)
{
    if (j.contains("content"))
        return j.at("content").get<std::string>();
    if (j.contains("size")) {
        int64_t size = j.at("size").get<int64_t>();
        // The upper limit is inclusive: 4294967296 bytes (4 GiB) passes, one more is refused. The
        // shift is done on int64_t because 1 << 32 would overflow a 32-bit int.
        if (size < 0 || size > (int64_t(1) << 32))
            throw std::invalid_argument("size out of range");
        return fillerBytes(size, seed);
    }
    throw std::invalid_argument("\"content\" or \"size\" required");
}

// The user an operation acts on: "user" (login name), else the only or first one.
User &userOf(Model &m, const json &body)
{
    if (body.contains("user")) {
        User *u = m.userByLogin(body["user"].get<std::string>());
        if (!u)
            throw std::invalid_argument("unknown user");
        return *u;
    }
    // Must come before begin(): on an empty map that is end(), which can't be dereferenced.
    if (m.users.empty())
        throw std::invalid_argument("no user");
    return m.users.begin()->second;
}

// Returns the owner of a live item and doubles as the existence check for trash and renameOrMove.
// Trashed items and files whose upload isn't complete count as unknown, so it throws for them just
// as for an id that was never given out.
std::string itemOwner(Model &m, int64_t id)
{
    if (auto f = m.folders.find(id); f != m.folders.end() && !f->second.trashed)
        return f->second.owner;
    if (auto f = m.files.find(id); f != m.files.end() && !f->second.trashed && f->second.complete)
        return f->second.owner;
    throw std::invalid_argument("unknown item");
}

json addUser(Model &m, const json &body)
{
    User &u = m.addUser(body);
    return json({{"userid", u.userId}, {"rootid", u.rootId}});
}

json seedTree(Model &m, const json &body)
{
    User &u = userOf(m, body);
    // Without "parent" the tree goes straight under the user's root folder. The lookup below is
    // made with the user's id, so the parent is checked for this user and not just for existence.
    int64_t parent = anyId(body, "parent").value_or(u.rootId);
    if (!m.folder(parent, u.userId))
        throw std::invalid_argument("unknown parent folder");
    return json({{"ids", m.seedTree(u.userId, parent, body.at("tree"), "")}});
}

json addFolder(Model &m, const json &body)
{
    User &u = userOf(m, body);
    int64_t parent = anyId(body, "parent").value_or(u.rootId);
    if (!m.folder(parent, u.userId))
        throw std::invalid_argument("unknown parent folder");
    std::string name = body.at("name").get<std::string>();
    if (name.empty())
        throw std::invalid_argument("empty name");
    Folder &f = m.addFolder(u.userId, parent, name, body.value("devicename", "another device"));
    return json({{"id", f.id}, {"date", f.date}});
}

json addFile(Model &m, const json &body)
{
    User &u = userOf(m, body);
    int64_t parent = anyId(body, "folder").value_or(u.rootId);
    if (!m.folder(parent, u.userId))
        throw std::invalid_argument("unknown folder");
    std::string name = body.at("name").get<std::string>();
    if (name.empty())
        throw std::invalid_argument("empty name");
    // The folder id serves as the filler seed, so with "size" the seed depends on where the file
    // is put, not on its name.
    File &f = m.addCompleteFile(u.userId, parent, name, contentFrom(body, parent));
    // Overrides the validation status the new file got from addCompleteFile; without "status" that
    // one stays.
    if (body.contains("status"))
        f.validation = body["status"].get<std::string>();
    return json({{"id", std::to_string(f.id)}, {"etag", f.etag}, {"date", f.date}});
}

// Replaces the content of an existing complete file. A body without an id throws from value(),
// before anything is touched.
json changeFile(Model &m, const json &body)
{
    int64_t id = anyId(body, "id").value();
    auto it = m.files.find(id);
    if (it == m.files.end() || it->second.trashed || !it->second.complete)
        throw std::invalid_argument("unknown file");
    // The seed is the id plus the file's date before the change, so it moves along with the date:
    // id 12 with date 1000 gives seed 1012. The reply is built after the call and so reads the
    // file's etag, date and size as they stand then.
    m.replaceContent(it->second, contentFrom(body, id + int64_t(it->second.date)));
    return json({{"etag", it->second.etag}, {"date", it->second.date}, {"size", it->second.size}});
}

json trash(Model &m, const json &body)
{
    int64_t id = anyId(body, "id").value();
    // Called only for its exception: an unknown or already trashed item ends the request before a
    // time stamp is taken.
    itemOwner(m, id);
    int64_t when = m.stamp();
    if (auto f = m.folders.find(id); f != m.folders.end()) {
        if (f->second.magic)
            throw std::invalid_argument("the root folder cannot be trashed");
        // The single stamp taken above is handed on and also returned, so the caller knows the
        // exact date used for the trashing.
        m.trashFolder(f->second, when);
    } else {
        // at() finds the entry here, because itemOwner accepted the id and it isn't among the
        // folders.
        m.trashFile(m.files.at(id), when);
    }
    return json({{"date", when}});
}

// Ends sessions, or with "validationkey": true only invalidates their keys. Without "user" it
// applies to the sessions of all users. The reply counts the sessions touched in either mode.
json expireSessions(Model &m, const json &body)
{
    std::string only = body.contains("user") ? userOf(m, body).userId : std::string();
    bool keysOnly = body.value("validationkey", false);
    int n = 0;
    // The header has no increment because erase already returns the next iterator; each of the
    // other branches must advance by itself or the loop would never end.
    for (auto it = m.sessions.begin(); it != m.sessions.end();) {
        if (!only.empty() && it->second.user != only) {
            ++it;
            continue;
        }
        ++n;
        if (keysOnly) {
            // The session itself survives under its own key in the map; only the validation key
            // the client holds stops matching.
            it->second.validationKey = Model::randomHex(16);
            ++it;
        } else {
            it = m.sessions.erase(it);
        }
    }
    return json({{"expired", n}});
}

// Queues a fault and returns its id. The fields are filled first, then the kind is derived if not
// given, and the checks run last, so a refused request adds nothing to m.faults.
json addFault(Model &m, const json &body)
{
    Fault f;
    f.method = body.value("method", "");
    f.path = body.value("path", "");
    f.action = body.value("action", "");
    f.code = body.value("code", "");
    f.message = body.value("message", "");
    f.status = body.value("status", 0);
    f.body = body.value("body", "");
    f.bytes = body.value("bytes", int64_t(0));
    f.delayMs = body.value("delay_ms", int64_t(0));
    // A count of 0 or below is raised to 1, so a queued fault starts with at least one use.
    f.count = std::max(1, body.value("count", 1));
    // Without "kind" the first match decides: a code means error, then "bytes" means cut, then a
    // non-zero status means status, and anything else is a delay. So {"status": 503} becomes a
    // status fault, but {"code": "X", "status": 503} an error fault. The kinds ignore-range, short
    // and hold are never derived and must be named.
    if (body.contains("kind"))
        f.kind = body["kind"].get<std::string>();
    else
        f.kind = !f.code.empty() ? "error" : body.contains("bytes") ? "cut" : f.status ? "status" : "delay";
    if (f.kind != "error" && f.kind != "status" && f.kind != "cut" && f.kind != "delay" &&
        f.kind != "ignore-range" && f.kind != "short" && f.kind != "hold")
        throw std::invalid_argument("kind must be error, status, cut, delay, ignore-range, short or hold");
    if (f.kind == "short" && f.bytes < 0)
        throw std::invalid_argument("a short fault needs \"bytes\" of 0 or more");
    if (f.kind == "error" && f.code.empty())
        throw std::invalid_argument("an error fault needs \"code\"");
    if (f.kind == "status" && (f.status < 100 || f.status > 599))
        throw std::invalid_argument("an HTTP status fault needs \"status\" 100..599");
    // Lives as long as the process, so ids keep rising and aren't reused after clearFaults. The
    // increment relies on the model lock held by the caller.
    static int64_t counter = 0;
    f.id = ++counter;
    m.faults.push_back(f);
    return json({{"id", f.id}});
}

// {"duplicates": true} lets the client's uploads and folder saves put a second item of one name
// into one folder, as concurrent clients could without the service's check.
json allowDuplicateNames(Model &m, const json &body)
{
    // Leaving "duplicates" out switches the setting off again.
    m.allowDuplicateNames = body.value("duplicates", false);
    return json::object();
}

json clearFaults(Model &m, const json &)
{
    m.faults.clear();
    return json::object();
}

json setValidation(Model &m, const json &body)
{
    // "default" changes the user's setting and returns at once, so an "id" in the same body is
    // ignored and no file gets a new date.
    if (body.contains("default")) {
        userOf(m, body).defaultValidation = body["default"].get<std::string>();
        return json::object();
    }
    int64_t id = anyId(body, "id").value();
    auto it = m.files.find(id);
    if (it == m.files.end())
        throw std::invalid_argument("unknown file");
    it->second.validation = body.at("status").get<std::string>();
    // The file's date moves with its status, so the change carries a new update time, which is
    // also the reply.
    it->second.date = m.stamp();
    return json({{"date", it->second.date}});
}

// Updates only what the body names; absent keys keep their values. The lists (emails, roles,
// plans, features) are replaced as a whole, so a caller has to send the complete new list. Names,
// terms and emails count as profile changes and set the flag that moves profileStamp; quota,
// password, roles and plans don't.
json setAccount(Model &m, const json &body)
{
    User &u = userOf(m, body);
    bool profile = false;
    if (body.contains("quota")) u.quota = body["quota"].get<int64_t>();
    if (body.contains("nolimit")) u.noLimit = body["nolimit"].get<bool>();
    if (body.contains("terms")) { u.termsAccepted = body["terms"].get<bool>(); profile = true; }
    if (body.contains("firstname")) { u.firstName = body["firstname"].get<std::string>(); profile = true; }
    if (body.contains("lastname")) { u.lastName = body["lastname"].get<std::string>(); profile = true; }
    if (body.contains("emaileditable")) u.emailEditable = body["emaileditable"].get<bool>();
    if (body.contains("password")) {
        // The new salt has to be stored first, since the hash on the next line is computed from
        // it.
        u.salt = Model::randomHex(8);
        u.passwordHash = Model::hashPassword(u.salt, body["password"].get<std::string>());
    }
    if (body.contains("emails")) {
        u.emails.clear();
        for (const auto &e : body["emails"])
            u.emails.push_back({e.at("address").get<std::string>(), e.value("status", "valid"),
                                e.value("principal", false)});
        profile = true;
    }
    if (body.contains("roles"))
        u.roles = body["roles"].get<std::vector<std::string>>();
    if (body.contains("plans")) {
        u.plans.clear();
        for (const auto &p : body["plans"])
            u.plans.push_back({p.at("name").get<std::string>(), p.value("maxlicenses", int64_t(1))});
    }
    if (body.contains("subscription")) {
        const auto &s = body["subscription"];
        // Unlike the top-level keys, fields left out of the subscription object are reset to
        // empty.
        u.subscriptionPlan = s.value("plan", "");
        u.subscriptionStatus = s.value("status", "");
        u.subscriptionDeleteDate = s.value("deletedate", "");
    }
    // Stamped once after all the fields, so a request that changes several of them gets one
    // profile time.
    if (profile)
        u.profileStamp = m.stamp();
    if (body.contains("features")) {
        u.features.clear();
        for (const auto &f : body["features"])
            u.features.push_back({f.at("name").get<std::string>(), f.value("status", "active")});
        u.featureStamp = m.stamp();
    }
    m.dirty = true;
    return json::object();
}

json setUpdate(Model &m, const json &body)
{
    std::string version = body.value("version", "");
    // The old blob has to be deleted before the reset below, which drops the only name this
    // function has for it. A request without a version stops after that reset and so withdraws the
    // update.
    if (!m.update.blob.empty())
        std::remove(m.blobPath(m.update.blob).c_str());
    m.update = UpdateInfo{};
    if (!version.empty()) {
        std::string bytes = contentFrom(body, 7);
        m.update.version = version;
        m.update.blob = m.writeBlob(bytes);
        m.update.size = int64_t(bytes.size());
        m.update.fileName = body.value("filename", "client-update.bin");
        if (m.update.fileName.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") != std::string::npos)
            throw std::invalid_argument("invalid file name");
    }
    m.dirty = true;
    return json({{"url", m.baseUrl + "/update/" + m.update.fileName}});
}

json setServer(Model &m, const json &body)
{
    if (body.contains("uploadendpoint"))
        m.uploadEndpoint = body["uploadendpoint"].get<std::string>();
    return json::object();
}

json issueToken(Model &m, const json &body)
{
    User &u = userOf(m, body);
    std::string access = Model::randomHex(16), refresh = Model::randomHex(16);
    int64_t life = body.value("expires_in", int64_t(3600));
    // Expiry is kept in milliseconds, while "expires_in" is in seconds: the default 3600 becomes
    // now + 3600000.
    m.tokens[access] = OAuthToken{u.userId, m.now() + life * 1000, false};
    // 30 days are 2592000000 ms, more than a 32-bit int holds, hence the LL on the first factor.
    m.tokens[refresh] = OAuthToken{u.userId, m.now() + 30LL * 24 * 3600 * 1000, true};
    return json({{"accesstoken", access}, {"refreshtoken", refresh}, {"expiresin", life}});
}

// Marks live access tokens for rotation, those of one user if "user" is given. Refresh tokens and
// expired ones are skipped and not counted.
json rotateTokens(Model &m, const json &body)
{
    std::string only = body.contains("user") ? userOf(m, body).userId : std::string();
    int n = 0;
    for (auto &[t, tok] : m.tokens) {
        if (tok.refresh || tok.expires < m.now() || (!only.empty() && tok.user != only))
            continue;
        tok.rotate = true;
        // Without "grace_ms" a token keeps the grace period it already has.
        if (body.contains("grace_ms"))
            tok.graceMs = body["grace_ms"].get<int64_t>();
        ++n;
    }
    return json({{"marked", n}});
}

// Sets the expiry to 0 instead of erasing, so the entries stay in the map as expired ones, which
// rotateTokens then passes over. Refresh tokens are left alone. It covers all users; the body
// isn't read.
json expireTokens(Model &m, const json &)
{
    for (auto &[t, tok] : m.tokens)
        if (!tok.refresh)
            tok.expires = 0;
    return json::object();
}

// Shared by the "rename" and "move" routes, which differ in the flag: one reads "name", the other
// "parent". Folders and files take the same steps: change the field, stamp a new date, then tell
// the model through placed().
json renameOrMove(Model &m, const json &body, bool rename)
{
    int64_t id = anyId(body, "id").value();
    std::string owner = itemOwner(m, id);
    int64_t date = 0;
    if (auto f = m.folders.find(id); f != m.folders.end()) {
        Folder &folder = f->second;
        if (folder.magic)
            throw std::invalid_argument("the root folder stays where it is");
        if (rename) {
            folder.name = body.at("name").get<std::string>();
        } else {
            int64_t parent = anyId(body, "parent").value();
            // The target must belong to the item's owner, and it must not lie inside the folder
            // being moved: putting folder 5 under its own descendant 9 would make a loop no longer
            // reachable from the root. Files need only the first check, since nothing can be
            // inside them.
            if (!m.folder(parent, owner) || m.isInside(parent, id))
                throw std::invalid_argument("invalid parent");
            folder.parent = parent;
        }
        date = folder.date = m.stamp();
        // Called once the name or parent and the date are set, so that the model sees the folder
        // in its final state.
        m.placed(folder);
    } else {
        File &file = m.files.at(id);
        if (rename) {
            file.name = body.at("name").get<std::string>();
        } else {
            int64_t parent = anyId(body, "parent").value();
            if (!m.folder(parent, owner))
                throw std::invalid_argument("invalid parent");
            file.folder = parent;
        }
        date = file.date = m.stamp();
        m.placed(file);
    }
    return json({{"date", date}});
}

using ControlHandler = std::function<json(Model &, const json &)>;

// The POST operations of the control interface: one handler each, called under the model lock
// with the body as a JSON object; the handler's result is the reply.
const std::map<std::string, ControlHandler> &controlRoutes()
{
    // Built on the first call and shared afterwards. Keys are the path after "/standin/", so they
    // may contain a slash.
    static const std::map<std::string, ControlHandler> routes = {
        {"users", addUser},
        {"tree", seedTree},
        {"folder", addFolder},
        {"file", addFile},
        {"change", changeFile},
        {"rename", [](Model &m, const json &body) { return renameOrMove(m, body, true); }},
        {"move", [](Model &m, const json &body) { return renameOrMove(m, body, false); }},
        {"trash", trash},
        {"sessions/expire", expireSessions},
        {"fault", addFault},
        {"names", allowDuplicateNames},
        {"faults/clear", clearFaults},
        {"validation", setValidation},
        {"account", setAccount},
        {"update", setUpdate},
        {"server", setServer},
        {"oauth/token", issueToken},
        {"oauth/rotate", rotateTokens},
        {"oauth/expire", expireTokens},
    };
    return routes;
}

} // namespace

// Serves one control request. Content downloads and hold operations are handled before the model
// lock is taken; everything after that runs under it to the end, including the handlers, which
// rely on it and don't lock themselves.
void Service::control(const Request &req, Response &res)
{
    // Turns "/standin/oauth/token" into "oauth/token". The path must start with the prefix, as
    // this cuts by length without comparing.
    const std::string op = req.path.substr(std::string("/standin/").size());
    auto reply = [&](const json &j) { res.set_content(j.dump(), "application/json;charset=UTF-8"); };

    if (req.method == "GET" && op == "content") {
        std::string blob;
        {
            // The lock covers just the lookup and the copy of the path, so reading a large blob
            // doesn't block other requests.
            std::lock_guard<std::mutex> lock(m_.mutex);
            auto it = m_.files.find(std::stoll(req.get_param_value("id")));
            if (it == m_.files.end() || !it->second.complete) {
                res.status = 404;
                return;
            }
            blob = m_.blobPath(it->second.blob);
        }
        // One sized read: blobs of hundreds of MiB, byte by byte, outlast the caller's read timeout.
        std::ifstream in(blob, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg() is the file size; the seek back to 0 is
        // needed before reading.
        std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Trims the buffer to what was really read, so a short read doesn't add zero bytes to the
        // reply.
        bytes.resize(static_cast<size_t>(in.gcount()));
        res.set_content(bytes, "application/octet-stream");
        return;
    }

    // Runs before the lock is taken, so holdControl can't count on the caller holding it. A body
    // that isn't a JSON object is passed as an empty one here. If holdControl returns false, the
    // request goes on to the normal dispatch below.
    if (req.method == "POST" && req.path.rfind("/standin/hold/", 0) == 0) {
        const json body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
        if (holdControl(op, body.is_object() ? body : json::object(), res))
            return;
    }

    std::lock_guard<std::mutex> lock(m_.mutex);
    if (req.method == "GET") {
        if (op == "state")
            return reply(m_.stateJson());
        // Without a public key this falls through to the 404, like an unknown operation.
        if (op == "oauth/idtoken-key" && !idTokenPublic_.empty())
            return reply({{"kid", idTokenKid_}, {"publickey", idTokenPublic_}});
        res.status = 404;
        return;
    }

    // The false argument makes parse return a discarded value instead of throwing its own error,
    // so malformed JSON and non-objects such as [1] end in the same exception. An empty body
    // counts as {}, which lets operations without parameters be posted bare.
    json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw std::invalid_argument("body must be a JSON object");

    // The table is asked first, so a name in it hides the same name in the functions below. Those
    // are tried in turn: each returns false for an operation that isn't its own and otherwise
    // fills extra with the reply.
    const auto &routes = controlRoutes();
    if (auto route = routes.find(op); route != routes.end())
        return reply(route->second(m_, body));
    if (json extra; hostileControl(m_, op, body, extra))
        return reply(extra);
    if (json extra; shareControl(m_, op, body, extra))
        return reply(extra);
    if (json extra; clockControl(m_, op, body, extra))
        return reply(extra);
    res.status = 404;
    reply({{"error", "unknown control operation"}});
}

} // namespace standin
