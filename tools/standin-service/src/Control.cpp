// The "/standin/" control interface: seeding, "another device", sessions, faults, settings, state.
#include "HostileControl.h"
#include "ClockControl.h"
#include "ShareControl.h"
#include "Service.h"

#include <fstream>
#include <stdexcept>

namespace standin {

namespace {

using httplib::Request;
using httplib::Response;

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

std::string contentFrom(const json &j, int64_t seed)
{
    if (j.contains("content"))
        return j.at("content").get<std::string>();
    if (j.contains("size")) {
        int64_t size = j.at("size").get<int64_t>();
        if (size < 0 || size > (int64_t(1) << 32))
            throw std::invalid_argument("size out of range");
        return fillerBytes(size, seed);
    }
    throw std::invalid_argument("\"content\" or \"size\" required");
}

} // namespace

void Service::control(const Request &req, Response &res)
{
    const std::string op = req.path.substr(std::string("/standin/").size());
    auto reply = [&](const json &j) { res.set_content(j.dump(), "application/json;charset=UTF-8"); };

    if (req.method == "GET" && op == "content") {
        std::string blob;
        {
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
        std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        res.set_content(bytes, "application/octet-stream");
        return;
    }

    if (req.method == "POST" && req.path.rfind("/standin/hold/", 0) == 0) {
        const json body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
        if (holdControl(op, body.is_object() ? body : json::object(), res))
            return;
    }

    std::lock_guard<std::mutex> lock(m_.mutex);
    if (req.method == "GET") {
        if (op == "state")
            return reply(m_.stateJson());
        if (op == "oauth/idtoken-key" && !idTokenPublic_.empty())
            return reply({{"kid", idTokenKid_}, {"publickey", idTokenPublic_}});
        res.status = 404;
        return;
    }

    json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw std::invalid_argument("body must be a JSON object");

    // The user an operation acts on: "user" (login name), else the only or first one.
    auto userOf = [&]() -> User & {
        if (body.contains("user")) {
            User *u = m_.userByLogin(body["user"].get<std::string>());
            if (!u)
                throw std::invalid_argument("unknown user");
            return *u;
        }
        if (m_.users.empty())
            throw std::invalid_argument("no user");
        return m_.users.begin()->second;
    };
    auto itemOwner = [&](int64_t id) -> std::string {
        if (auto f = m_.folders.find(id); f != m_.folders.end() && !f->second.trashed)
            return f->second.owner;
        if (auto f = m_.files.find(id); f != m_.files.end() && !f->second.trashed && f->second.complete)
            return f->second.owner;
        throw std::invalid_argument("unknown item");
    };

    if (op == "users") {
        User &u = m_.addUser(body);
        json ids = json::object();
        return reply({{"userid", u.userId}, {"rootid", u.rootId}});
    }
    if (op == "tree") {
        User &u = userOf();
        int64_t parent = anyId(body, "parent").value_or(u.rootId);
        if (!m_.folder(parent, u.userId))
            throw std::invalid_argument("unknown parent folder");
        return reply({{"ids", m_.seedTree(u.userId, parent, body.at("tree"), "")}});
    }
    if (op == "folder") {
        User &u = userOf();
        int64_t parent = anyId(body, "parent").value_or(u.rootId);
        if (!m_.folder(parent, u.userId))
            throw std::invalid_argument("unknown parent folder");
        std::string name = body.at("name").get<std::string>();
        if (name.empty())
            throw std::invalid_argument("empty name");
        Folder &f = m_.addFolder(u.userId, parent, name, body.value("devicename", "another device"));
        return reply({{"id", f.id}, {"date", f.date}});
    }
    if (op == "file") {
        User &u = userOf();
        int64_t parent = anyId(body, "folder").value_or(u.rootId);
        if (!m_.folder(parent, u.userId))
            throw std::invalid_argument("unknown folder");
        std::string name = body.at("name").get<std::string>();
        if (name.empty())
            throw std::invalid_argument("empty name");
        File &f = m_.addCompleteFile(u.userId, parent, name, contentFrom(body, parent));
        if (body.contains("status"))
            f.validation = body["status"].get<std::string>();
        return reply({{"id", std::to_string(f.id)}, {"etag", f.etag}, {"date", f.date}});
    }
    if (op == "change") {
        int64_t id = anyId(body, "id").value();
        auto it = m_.files.find(id);
        if (it == m_.files.end() || it->second.trashed || !it->second.complete)
            throw std::invalid_argument("unknown file");
        m_.replaceContent(it->second, contentFrom(body, id + int64_t(it->second.date)));
        return reply({{"etag", it->second.etag}, {"date", it->second.date}, {"size", it->second.size}});
    }
    if (op == "rename" || op == "move") {
        int64_t id = anyId(body, "id").value();
        std::string owner = itemOwner(id);
        int64_t date = 0;
        if (auto f = m_.folders.find(id); f != m_.folders.end()) {
            Folder &folder = f->second;
            if (folder.magic)
                throw std::invalid_argument("the root folder stays where it is");
            if (op == "rename") {
                folder.name = body.at("name").get<std::string>();
            } else {
                int64_t parent = anyId(body, "parent").value();
                if (!m_.folder(parent, owner) || m_.isInside(parent, id))
                    throw std::invalid_argument("invalid parent");
                folder.parent = parent;
            }
            date = folder.date = m_.stamp();
        } else {
            File &file = m_.files.at(id);
            if (op == "rename") {
                file.name = body.at("name").get<std::string>();
            } else {
                int64_t parent = anyId(body, "parent").value();
                if (!m_.folder(parent, owner))
                    throw std::invalid_argument("invalid parent");
                file.folder = parent;
            }
            date = file.date = m_.stamp();
        }
        return reply({{"date", date}});
    }
    if (op == "trash") {
        int64_t id = anyId(body, "id").value();
        itemOwner(id);
        int64_t when = m_.stamp();
        if (auto f = m_.folders.find(id); f != m_.folders.end()) {
            if (f->second.magic)
                throw std::invalid_argument("the root folder cannot be trashed");
            m_.trashFolder(f->second, when);
        } else {
            m_.trashFile(m_.files.at(id), when);
        }
        return reply({{"date", when}});
    }
    if (op == "sessions/expire") {
        std::string only = body.contains("user") ? userOf().userId : std::string();
        bool keysOnly = body.value("validationkey", false);
        int n = 0;
        for (auto it = m_.sessions.begin(); it != m_.sessions.end();) {
            if (!only.empty() && it->second.user != only) {
                ++it;
                continue;
            }
            ++n;
            if (keysOnly) {
                it->second.validationKey = Model::randomHex(16);
                ++it;
            } else {
                it = m_.sessions.erase(it);
            }
        }
        return reply({{"expired", n}});
    }
    if (op == "fault") {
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
        f.count = std::max(1, body.value("count", 1));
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
        static int64_t counter = 0;
        f.id = ++counter;
        m_.faults.push_back(f);
        return reply({{"id", f.id}});
    }
    if (op == "names") {
        // {"duplicates": true} lets the client's uploads and folder saves put a second item of one
        // name into one folder, as concurrent clients could without the service's check.
        m_.allowDuplicateNames = body.value("duplicates", false);
        return reply(json::object());
    }
    if (op == "faults/clear") {
        m_.faults.clear();
        return reply(json::object());
    }
    if (op == "validation") {
        if (body.contains("default")) {
            userOf().defaultValidation = body["default"].get<std::string>();
            return reply(json::object());
        }
        int64_t id = anyId(body, "id").value();
        auto it = m_.files.find(id);
        if (it == m_.files.end())
            throw std::invalid_argument("unknown file");
        it->second.validation = body.at("status").get<std::string>();
        it->second.date = m_.stamp();
        return reply({{"date", it->second.date}});
    }
    if (op == "account") {
        User &u = userOf();
        bool profile = false;
        if (body.contains("quota")) u.quota = body["quota"].get<int64_t>();
        if (body.contains("nolimit")) u.noLimit = body["nolimit"].get<bool>();
        if (body.contains("terms")) { u.termsAccepted = body["terms"].get<bool>(); profile = true; }
        if (body.contains("firstname")) { u.firstName = body["firstname"].get<std::string>(); profile = true; }
        if (body.contains("lastname")) { u.lastName = body["lastname"].get<std::string>(); profile = true; }
        if (body.contains("emaileditable")) u.emailEditable = body["emaileditable"].get<bool>();
        if (body.contains("password")) {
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
            u.subscriptionPlan = s.value("plan", "");
            u.subscriptionStatus = s.value("status", "");
            u.subscriptionDeleteDate = s.value("deletedate", "");
        }
        if (profile)
            u.profileStamp = m_.stamp();
        if (body.contains("features")) {
            u.features.clear();
            for (const auto &f : body["features"])
                u.features.push_back({f.at("name").get<std::string>(), f.value("status", "active")});
            u.featureStamp = m_.stamp();
        }
        m_.dirty = true;
        return reply(json::object());
    }
    if (op == "update") {
        std::string version = body.value("version", "");
        if (!m_.update.blob.empty())
            std::remove(m_.blobPath(m_.update.blob).c_str());
        m_.update = UpdateInfo{};
        if (!version.empty()) {
            std::string bytes = contentFrom(body, 7);
            m_.update.version = version;
            m_.update.blob = m_.writeBlob(bytes);
            m_.update.size = int64_t(bytes.size());
            m_.update.fileName = body.value("filename", "client-update.bin");
            if (m_.update.fileName.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") != std::string::npos)
                throw std::invalid_argument("invalid file name");
        }
        m_.dirty = true;
        return reply({{"url", m_.baseUrl + "/update/" + m_.update.fileName}});
    }
    if (op == "server") {
        if (body.contains("uploadendpoint"))
            m_.uploadEndpoint = body["uploadendpoint"].get<std::string>();
        return reply(json::object());
    }
    if (op == "oauth/token") {
        User &u = userOf();
        std::string access = Model::randomHex(16), refresh = Model::randomHex(16);
        int64_t life = body.value("expires_in", int64_t(3600));
        m_.tokens[access] = OAuthToken{u.userId, m_.now() + life * 1000, false};
        m_.tokens[refresh] = OAuthToken{u.userId, m_.now() + 30LL * 24 * 3600 * 1000, true};
        return reply({{"accesstoken", access}, {"refreshtoken", refresh}, {"expiresin", life}});
    }
    if (op == "oauth/rotate") {
        std::string only = body.contains("user") ? userOf().userId : std::string();
        int n = 0;
        for (auto &[t, tok] : m_.tokens) {
            if (tok.refresh || tok.expires < m_.now() || (!only.empty() && tok.user != only))
                continue;
            tok.rotate = true;
            if (body.contains("grace_ms"))
                tok.graceMs = body["grace_ms"].get<int64_t>();
            ++n;
        }
        return reply({{"marked", n}});
    }
    if (op == "oauth/expire") {
        for (auto &[t, tok] : m_.tokens)
            if (!tok.refresh)
                tok.expires = 0;
        return reply(json::object());
    }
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
