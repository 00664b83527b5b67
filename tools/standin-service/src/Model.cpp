/*
 * Holds the service's state in memory as maps of users, sessions, folders, files and links, with
 * file bytes in blobs on disk, and reports what changed since a given time. Changes take their
 * time from stamp(), and changes() compares those times with the caller's starting point to sort
 * items into new, updated and deleted. Two derived tables must follow each change: the used bytes
 * per owner, kept by count(), and the name index read by nameTaken(). Deleted items stay in the
 * maps with a trash time, so that their deletion can still be reported. toJson() and fromJson()
 * carry the state over a restart, and the derived tables are rebuilt while loading.
 */
#include "Model.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

namespace standin {

namespace {

// Writes two lower-case digits per byte, high half first, so the byte 175 becomes "af".
std::string toHex(const unsigned char *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Gives the lower-case text after the last dot: "a.tar.GZ" yields "gz". A name without a dot, or
// ending in one, yields an empty string.
std::string extensionOf(const std::string &name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return {};
    return lower(name.substr(dot + 1));
}

} // namespace

// Collects six bits per character and emits a byte whenever eight are ready. Starting bits at -8
// makes it the count of spare bits once a byte is complete: for "TW" the values 19 and 22 give val
// 1238 and bits 4, and 1238 >> 4 is 77, the letter M. Both the standard and the URL alphabet are
// accepted, while other characters, such as padding and line breaks, are skipped.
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

namespace {

// Content of a seeded or "another device" file: "content" text, "base64" or "size" filler bytes.
std::string contentOf(const json &desc, int64_t seed)
{
    // The keys are tried in this order, so "content" wins over "base64", and that over "size". A
    // key of the wrong JSON type is passed over as if absent.
    if (desc.contains("content") && desc["content"].is_string())
        return desc["content"].get<std::string>();
    if (desc.contains("base64") && desc["base64"].is_string())
        return decodeBase64(desc["base64"].get<std::string>());
    if (desc.contains("size") && desc["size"].is_number_integer()) {
        int64_t size = desc["size"].get<int64_t>();
        // Checked before fillerBytes() allocates: a negative size would turn into a huge unsigned
        // one there, and 4 GiB is the largest accepted.
        if (size < 0 || size > (int64_t(1) << 32))
            throw std::invalid_argument("size out of range");
        return fillerBytes(size, seed);
    }
    return "content of " + desc.value("file", std::string("file")) + "\n";
}

// Treats a JSON null like a missing key, which json::value() does not. A value of another type
// than T makes get() throw, so a bad description is refused rather than silently defaulted.
template <typename T>
T field(const json &j, const char *key, T fallback)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    return it->get<T>();
}

} // namespace

// Generates pseudo-random bytes that depend on the seed alone, so a test can rebuild the expected
// content from size and seed. A shorter result is a prefix of a longer one with the same seed. The
// size must not be negative.
std::string fillerBytes(int64_t size, int64_t seed)
{
    std::string out(size_t(size), '\0');
    // Spreads neighbouring seeds, such as consecutive file ids, over the whole 64-bit range before
    // the shifts start.
    uint64_t x = uint64_t(seed) * 6364136223846793005ULL + 1442695040888963407ULL;
    for (int64_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[size_t(i)] = char(x & 0xFF);
    }
    return out;
}

// Reads text like "20240131T235959" as local time and returns milliseconds since 1970. Zero stands
// for unreadable text and for times before 1970, and commitPending() relies on that to fall back
// to the upload time. Characters after the seconds are ignored.
int64_t parseLocalTime(const std::string &text)
{
    std::tm tm{};
    if (text.size() < 15 || std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &tm.tm_year, &tm.tm_mon,
                                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return 0;
    // std::tm counts years from 1900 and months from 0, so January 2024 becomes 124 and 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value lets mktime() work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t < 0 ? 0 : int64_t(t) * 1000;
}

// Reads the same layout as parseLocalTime() but as UTC, and returns seconds instead of
// milliseconds, with -1 for unreadable text. Month and day are range-checked, yet not against each
// other: timegm() carries 31 April over to 1 May.
int64_t parseUtcTime(const std::string &text)
{
    std::tm tm{};
    if (text.size() < 15 || std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &tm.tm_year, &tm.tm_mon,
                                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return -1;
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return int64_t(timegm(&tm));
}

Model::Model(std::string dataDir) : dataDir_(std::move(dataDir)) {}

// Advances the clock and returns a time later than the last one handed out, so two changes within
// one millisecond still get different, ordered times. With the wall clock at 1000 and a last stamp
// of 1000 the result is 1001; in stepped mode with step 5 it is 1005. It also marks the model as
// changed, so callers that stamp need not do so.
int64_t Model::stamp()
{
    lastStamp_ = clockStep_ > 0 ? lastStamp_ + clockStep_ : std::max(now(), lastStamp_ + 1);
    dirty = true;
    return lastStamp_;
}

// Switches to a clock that moves only when stamp() is called, which makes times predictable. A
// start earlier than the last stamp is ignored, so time does not run backwards here; a step of
// zero or less returns to the wall clock.
void Model::stepClock(int64_t start, int64_t step)
{
    lastStamp_ = std::max(lastStamp_, start);
    clockStep_ = std::max<int64_t>(step, 0);
}

// Moves the last stamp instead of keeping an offset. With the wall clock at 10000, an advance of
// 5000 gives 15000; now() then stays there until real time catches up, while stamp() counts on
// with 15001, 15002 and so on.
int64_t Model::advanceClock(int64_t ms)
{
    lastStamp_ = now() + ms;
    dirty = true;
    return lastStamp_;
}

// Reads the time without advancing it. The result is at least the last stamp, even when the system
// clock is set back or advanceClock() has run ahead of it.
int64_t Model::now() const
{
    if (clockStep_ > 0)
        return lastStamp_;
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return std::max<int64_t>(wall, lastStamp_);
}

// Folders and files draw from this one counter, so an id belongs to one or the other. nameTaken()
// depends on that when it looks an id up in both maps. The limit keeps ids within a positive
// signed 32-bit integer.
int64_t Model::nextId()
{
    if (idCounter_ >= 0x7FFFFFFF)
        throw std::runtime_error("id space exhausted");
    return ++idCounter_;
}

// Returns two characters per byte, so 16 gives 32. The generator is seeded once per thread and not
// shared, so concurrent calls do not disturb its state.
std::string Model::randomHex(size_t bytes)
{
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    std::vector<unsigned char> buf(bytes);
    for (auto &b : buf)
        b = static_cast<unsigned char>(gen() & 0xFF);
    return toHex(buf.data(), buf.size());
}

// Returns the SHA-256 of the salt's text followed by the password as 64 hex digits. The salt goes
// in as the hex string that is stored, not as decoded bytes. checkPassword() repeats this
// calculation, so a change to it would make the stored hashes useless.
std::string Model::hashPassword(const std::string &salt, const std::string &password)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::string input = salt + password;
    EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr);
    return toHex(md, len);
}

// Users are keyed by user id, so a login needs a scan. The comparison is case-sensitive.
User *Model::userByLogin(const std::string &login)
{
    for (auto &[id, u] : users)
        if (u.login == login)
            return &u;
    return nullptr;
}

User *Model::userById(const std::string &id)
{
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
}

bool Model::checkPassword(const User &u, const std::string &password) const
{
    return hashPassword(u.salt, password) == u.passwordHash;
}

// Creates a session and returns its id, holding each user to 64. The scan counts the user's
// sessions and remembers the one opened first, which is dropped before the new one is added: the
// 65th login ends the oldest session.
std::string Model::openSession(const std::string &userId)
{
    constexpr int maxSessionsPerUser = 64;
    int count = 0;
    auto oldest = sessions.end();
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (it->second.user != userId)
            continue;
        ++count;
        if (oldest == sessions.end() || it->second.opened < oldest->second.opened)
            oldest = it;
    }
    if (count >= maxSessionsPerUser)
        sessions.erase(oldest);
    std::string id = randomHex(16);
    // stamp() gives each session its own opening time, so the search for the oldest has a clear
    // order.
    sessions[id] = Session{userId, randomHex(16), stamp()};
    return id;
}

// Builds a user from a JSON description, then the root folder, then the optional tree of content.
// Login and user id are checked for duplicates before the record is stored, because the assignment
// into the map would replace an existing user.
User &Model::addUser(const json &desc)
{
    if (!desc.is_object())
        throw std::invalid_argument("user must be an object");
    std::string login = field<std::string>(desc, "login", "");
    std::string password = field<std::string>(desc, "password", "");
    if (login.empty() || password.empty())
        throw std::invalid_argument("login and password are required");
    if (userByLogin(login))
        throw std::invalid_argument("login already exists");
    User u;
    u.login = login;
    u.userId = field<std::string>(desc, "userid", "");
    // Derives an id from the number of users, so the first one gets 100001. An explicitly chosen
    // id may already hold that value, which the next check catches.
    if (u.userId.empty())
        u.userId = std::to_string(100000 + users.size() + 1);
    if (users.count(u.userId))
        throw std::invalid_argument("userid already exists");
    u.salt = randomHex(8);
    u.passwordHash = hashPassword(u.salt, password);
    u.firstName = field<std::string>(desc, "firstname", "");
    u.lastName = field<std::string>(desc, "lastname", "");
    // The single "email" is a shortcut for a valid main address. Entries of "emails" are added
    // after it and are not the main address unless they say so.
    if (desc.contains("email"))
        u.emails.push_back(Email{desc["email"].get<std::string>(), "valid", true});
    if (desc.contains("emails"))
        for (const auto &e : desc["emails"])
            u.emails.push_back(Email{field<std::string>(e, "address", ""),
                                     field<std::string>(e, "status", "valid"),
                                     field<bool>(e, "principal", false)});
    u.termsAccepted = field<bool>(desc, "terms", true);
    u.quota = field<int64_t>(desc, "quota", u.quota);
    u.noLimit = field<bool>(desc, "nolimit", false);
    if (desc.contains("roles"))
        u.roles = desc["roles"].get<std::vector<std::string>>();
    if (desc.contains("features"))
        for (const auto &f : desc["features"])
            u.features.push_back({f.at("name").get<std::string>(), field<std::string>(f, "status", "active")});
    if (desc.contains("plans"))
        for (const auto &p : desc["plans"])
            u.plans.push_back({p.at("name").get<std::string>(), field<int64_t>(p, "maxlicenses", 1)});
    if (desc.contains("subscription")) {
        const auto &s = desc["subscription"];
        u.subscriptionPlan = field<std::string>(s, "plan", "");
        u.subscriptionStatus = field<std::string>(s, "status", "");
        u.subscriptionDeleteDate = field<std::string>(s, "deletedate", "");
    }
    std::string rootName = field<std::string>(desc, "rootname", "root");
    if (rootName.empty())
        rootName = "root";

    // Refers to the record inside the map, not the local copy, so that the root id assigned below
    // reaches the stored user.
    auto &stored = users[u.userId] = u;
    Folder root;
    root.id = nextId();
    root.owner = stored.userId;
    root.name = rootName;
    root.magic = true;
    root.created = root.date = stamp();
    placed(folders[root.id] = root);
    // Set before seeding, so the user already points to its root while the tree is filled.
    stored.rootId = root.id;
    if (desc.contains("tree"))
        seedTree(stored.userId, root.id, desc["tree"], "");
    return stored;
}

// Gives null alike for an unknown id, another owner's folder and a trashed one, so a caller cannot
// tell these apart.
Folder *Model::folder(int64_t id, const std::string &owner)
{
    auto it = folders.find(id);
    if (it == folders.end() || it->second.owner != owner || it->second.trashed)
        return nullptr;
    return &it->second;
}

// Applies the same three tests as folder(). A file whose first upload is unfinished is still
// returned, so a caller that needs content must check complete itself.
File *Model::file(int64_t id, const std::string &owner)
{
    auto it = files.find(id);
    if (it == files.end() || it->second.owner != owner || it->second.trashed)
        return nullptr;
    return &it->second;
}

// Tells whether a live folder or finished file of this owner has the name in the folder; except
// lets an item keep its own name. The index is not cleaned when items move or are renamed, so each
// id found is compared with its record and stale ones are dropped on the way. That is why a const
// method changes places_. Trashed and unfinished items keep their entry but do not count as taking
// the name.
bool Model::nameTaken(const std::string &owner, int64_t parent, const std::string &name, int64_t except) const
{
    auto place = places_.find({parent, name});
    if (place == places_.end())
        return false;
    bool taken = false;
    std::vector<int64_t> &ids = place->second;
    for (size_t i = 0; i < ids.size();) {
        const int64_t id = ids[i];
        bool there = false, live = false;
        if (auto d = folders.find(id); d != folders.end()) {
            const Folder &f = d->second;
            there = f.parent == parent && f.name == name;
            live = !f.trashed && f.owner == owner;
        } else if (auto it = files.find(id); it != files.end()) {
            const File &f = it->second;
            there = f.folder == parent && f.name == name;
            live = !f.trashed && f.complete && f.owner == owner;
        }
        if (!there) { // moved on: no longer under this name
            // The last id fills the gap and i stays put, so that id is examined next. With 7, 8, 9
            // and 7 stale, the list becomes 9, 8 and the loop goes on with 9.
            ids[i] = ids.back();
            ids.pop_back();
            continue;
        }
        // The loop does not stop at the first hit, so the rest of the list is still cleaned.
        taken = taken || (live && id != except);
        ++i;
    }
    if (ids.empty())
        places_.erase(place);
    return taken;
}

// Enters an item in the index under its folder and name. nameTaken() looks nowhere else, so an
// item must be entered again after each rename or move. The search avoids a second entry when an
// item returns to a former place.
void Model::place(int64_t id, int64_t parent, const std::string &name)
{
    std::vector<int64_t> &ids = places_[{parent, name}];
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

// Stores a folder without checking the parent or whether the name is free; callers that need this
// must ask nameTaken() first. The returned reference is to the stored record.
Folder &Model::addFolder(const std::string &owner, int64_t parent, const std::string &name,
                         const std::string &device)
{
    Folder f;
    f.id = nextId();
    f.owner = owner;
    f.name = name;
    f.parent = parent;
    f.deviceName = device;
    // One stamp serves both fields, so the creation itself does not look like a later update.
    f.created = f.date = stamp();
    placed(f);
    return folders[f.id] = f;
}

// Writes the bytes under a fresh random name and returns that name, not the path; blobPath() turns
// it into one.
std::string Model::writeBlob(const std::string &bytes)
{
    std::string name = "blob-" + randomHex(12);
    std::ofstream out(blobPath(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Covers a failed open as well, since writing to a stream that did not open leaves it in the
    // failed state.
    if (!out)
        throw std::runtime_error("cannot write blob " + name);
    return name;
}

// Creates a file that is finished at once, without the pending stage of an upload. The blob is
// written before the record enters the map, so a failed write throws and leaves no file without
// content.
File &Model::addCompleteFile(const std::string &owner, int64_t folderId, const std::string &name,
                             const std::string &bytes)
{
    File f;
    f.id = nextId();
    f.owner = owner;
    f.name = name;
    f.folder = folderId;
    f.source = sourceForName(name);
    f.contentType = mimeForName(name);
    f.blob = writeBlob(bytes);
    f.size = int64_t(bytes.size());
    // Joins the file id and a counter: file 12 with counter 40 gets "12-40". A new value for each
    // content lets a client notice a replacement of equal size.
    f.etag = std::to_string(f.id) + "-" + std::to_string(nextEtag());
    f.complete = true;
    f.created = f.date = stamp();
    // Cuts the time to whole seconds, so 1700000000123 becomes 1700000000000.
    f.creationDate = f.modificationDate = f.date / 1000 * 1000;
    // Must follow the size and complete assignments, because count() reads both.
    count(f, +1);
    placed(f);
    return files[f.id] = f;
}

// Swaps in new content under the same id. If writing the blob throws, the record still has its old
// content, and the old blob is deleted only at the end. The created time stays, so changes()
// reports an update to a client that already knew the file.
void Model::replaceContent(File &f, const std::string &bytes)
{
    std::string old = f.blob;
    f.blob = writeBlob(bytes);
    // The old size is taken off before it is overwritten and the new one added after: going from
    // 100 to 250 bytes raises the total by 150.
    count(f, -1);
    f.size = int64_t(bytes.size());
    count(f, +1);
    f.etag = std::to_string(f.id) + "-" + std::to_string(nextEtag());
    f.date = stamp();
    f.modificationDate = f.date / 1000 * 1000;
    if (!old.empty())
        std::remove(blobPath(old).c_str());
}

// Turns a finished upload into the file's content, for a new file as well as a replacement. The
// file must have pending content, and the caller must make sure that all bytes have arrived, since
// the declared size is taken over as it is.
void Model::commitPending(File &f)
{
    PendingContent p = *f.pending;
    f.pending.reset();
    if (!f.blob.empty())
        std::remove(blobPath(f.blob).c_str());
    f.blob = p.blob;
    // Has no effect on a first upload, as count() ignores files that are not complete; for a
    // replacement it takes the old size off.
    count(f, -1);
    f.size = p.declaredSize;
    f.etag = std::to_string(f.id) + "-" + std::to_string(nextEtag());
    f.date = stamp();
    // A new file counts as created when its upload ends. With the time of its start, a client that
    // asked for changes in between would see it as an update of a file it never knew.
    if (!f.complete)
        f.created = f.date;
    f.complete = true;
    count(f, +1);
    if (!p.creationText.empty())
        f.creationDate = parseLocalTime(p.creationText);
    if (!p.modificationText.empty())
        f.modificationDate = parseLocalTime(p.modificationText);
    // Fills in the upload time for a date that is missing or could not be parsed, as both are zero
    // here. A replacement sent without date texts keeps the file's former dates.
    if (!f.creationDate)
        f.creationDate = f.date;
    if (!f.modificationDate)
        f.modificationDate = f.date;
}

// Marks a file as deleted and drops an unfinished upload with its blob. The record and the
// finished content stay. The time must not be zero, which means not trashed.
void Model::trashFile(File &f, int64_t when)
{
    // Comes before the mark, because count() skips trashed files and the bytes would otherwise
    // stay in the owner's total.
    count(f, -1);
    f.trashed = when;
    if (f.pending) {
        std::remove(blobPath(f.pending->blob).c_str());
        f.pending.reset();
    }
}

// Trashes a folder and all below it with the same time, level by level. Folders are marked when
// they are queued, so none is queued twice and a loop of parents still ends. Items trashed earlier
// keep their own time.
void Model::trashFolder(Folder &top, int64_t when)
{
    std::vector<int64_t> queue{top.id};
    top.trashed = when;
    // Uses an index because the body appends to the queue, which may move its storage and
    // invalidate iterators.
    for (size_t i = 0; i < queue.size(); ++i) {
        int64_t parent = queue[i];
        for (auto &[id, f] : folders)
            if (f.parent == parent && !f.trashed) {
                f.trashed = when;
                queue.push_back(id);
            }
        for (auto &[id, f] : files)
            if (f.folder == parent && !f.trashed)
                trashFile(f, when);
    }
}

// Climbs from folder to parent until it meets the ancestor, and a folder counts as inside itself.
// A parent of zero ends the climb. The step limit is needed because hostileControl() can create
// loops of parents, which then give false unless the ancestor is met.
bool Model::isInside(int64_t folderId, int64_t ancestorId) const
{
    for (int guard = 0; folderId && guard < 100000; ++guard) {
        if (folderId == ancestorId)
            return true;
        auto it = folders.find(folderId);
        if (it == folders.end())
            return false;
        folderId = it->second.parent;
    }
    return false;
}

// Creates the described items below parent and returns their ids by path. Folder ids are numbers
// and file ids are text, as in folderElement() and fileElement(): a folder "docs" holding "a.txt"
// might give "docs": 5 and "docs/a.txt": "6". If a path occurs twice, both items are created and
// the later id is returned.
json Model::seedTree(const std::string &owner, int64_t parent, const json &tree, const std::string &prefix)
{
    json ids = json::object();
    if (!tree.is_array())
        throw std::invalid_argument("tree must be an array");
    for (const auto &node : tree) {
        if (node.contains("folder")) {
            std::string name = node["folder"].get<std::string>();
            if (name.empty())
                throw std::invalid_argument("empty folder name");
            auto &f = addFolder(owner, parent, name, field<std::string>(node, "devicename", "standin"));
            std::string path = prefix + name;
            ids[path] = f.id;
            if (node.contains("children"))
                ids.update(seedTree(owner, f.id, node["children"], path + "/"));
        } else if (node.contains("file")) {
            std::string name = node["file"].get<std::string>();
            if (name.empty())
                throw std::invalid_argument("empty file name");
            // The argument is evaluated before addCompleteFile() draws an id, so the seed equals
            // the id this file is about to get, and filler content differs between files.
            auto &f = addCompleteFile(owner, parent, name, contentOf(node, idCounter_ + 1));
            if (node.contains("status"))
                f.validation = node["status"].get<std::string>();
            ids[prefix + name] = std::to_string(f.id);
        } else {
            throw std::invalid_argument("tree node needs \"folder\" or \"file\"");
        }
    }
    return ids;
}

// Reads the running total instead of adding up the files; an owner without an entry has used
// nothing.
int64_t Model::usedBytes(const std::string &owner) const
{
    auto it = used_.find(owner);
    return it == used_.end() ? 0 : it->second;
}

// Adds or removes one file's size in its owner's total, ignoring unfinished and trashed files.
// Code that changes size, owner, complete or trashed must call it with -1 before and +1 after, or
// the total drifts.
void Model::count(const File &f, int sign)
{
    if (f.complete && !f.trashed)
        used_[f.owner] += sign * f.size;
}

// Sorts by extension alone, without looking at the content: "Photo.JPG" is a picture, and a name
// without a known extension is a "file". The results are the source names that changes() accepts
// for files.
std::string Model::sourceForName(const std::string &name)
{
    static const std::vector<std::string> pictures{"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "webp"};
    static const std::vector<std::string> videos{"mp4", "mov", "avi", "mkv", "wmv", "3gp", "m4v", "mpg", "mpeg"};
    static const std::vector<std::string> audios{"mp3", "wav", "ogg", "flac", "m4a", "aac", "wma"};
    std::string ext = extensionOf(name);
    auto in = [&](const std::vector<std::string> &v) { return std::find(v.begin(), v.end(), ext) != v.end(); };
    if (in(pictures)) return "picture";
    if (in(videos)) return "video";
    if (in(audios)) return "audio";
    return "file";
}

// Uses a table of its own, smaller than the lists in sourceForName(), so "a.mov" is a video there
// but gets the general binary type here.
std::string Model::mimeForName(const std::string &name)
{
    static const std::map<std::string, std::string> types{
        {"txt", "text/plain"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
        {"gif", "image/gif"},  {"pdf", "application/pdf"}, {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"},
        {"html", "text/html"}, {"json", "application/json"}};
    auto it = types.find(extensionOf(name));
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The etag is part of the address, so the address changes with the content.
std::string Model::downloadUrl(const File &f) const
{
    return baseUrl + "/sapi/download/file?action=get&id=" + std::to_string(f.id) + "&etag=" + f.etag;
}

// Describes a file for clients, with its id as text but the folder id as a number. Content type
// and status are left out when empty.
json Model::fileElement(const File &f) const
{
    json e = {{"id", std::to_string(f.id)},
              {"name", f.name},
              {"size", f.size},
              {"creationdate", f.creationDate},
              {"modificationdate", f.modificationDate},
              {"date", f.date},
              {"url", downloadUrl(f)},
              {"etag", f.etag},
              {"folder", f.folder},
              {"folderid", f.folder}};
    if (!f.contentType.empty())
        e["contenttype"] = f.contentType;
    if (!f.validation.empty())
        e["status"] = f.validation;
    return e;
}

json Model::folderElement(const Folder &f) const
{
    json e = {{"id", f.id}, {"name", f.name}, {"magic", f.magic}, {"date", f.date}};
    // The root is sent without a parent, which together with "magic" sets it apart from plain
    // folders.
    if (!f.magic)
        e["parentid"] = f.parent;
    if (!f.deviceName.empty())
        e["devicename"] = f.deviceName;
    e["access"] = f.shareAccess.empty() ? "readwrite" : f.shareAccess;
    e["shareallowed"] = true;
    e["linkallowed"] = true;
    // A share takes precedence: a folder that is both shared and linked has the type "share" but
    // still carries its link id.
    e["type"] = !f.shareAccess.empty() ? "share" : f.linkId ? "link" : "plain";
    if (f.linkId)
        e["linkid"] = f.linkId;
    return e;
}

// Lists item ids per source as new (N), updated (U) or deleted (D) since from, which is inclusive.
// Each item lands in one list at most, and trashed is tested first. With from = 100, an item
// created at 120 and changed at 150 is only new, one created at 50 and changed at 150 is updated,
// and one trashed at 90 is not mentioned.
json Model::changes(const std::string &owner, int64_t from, const std::vector<std::string> &sources,
                    bool wantProfile, bool wantFeature, int64_t requestTime) const
{
    // The file sources asked for, all listed in one walk over the files.
    struct Lists
    {
        std::vector<int64_t> n, u, d;
    };
    std::map<std::string, Lists> fileLists;
    for (const auto &source : sources) {
        // Creates an empty entry for each file source asked for; files of other sources find none
        // below and are skipped.
        if (source == "picture" || source == "video" || source == "audio" || source == "file")
            fileLists[source];
    }
    if (!fileLists.empty()) {
        for (const auto &[id, f] : files) {
            if (f.owner != owner)
                continue;
            const auto lists = fileLists.find(f.source);
            if (lists == fileLists.end())
                continue;
            Lists &l = lists->second;
            if (f.trashed) {
                // A file trashed before its upload finished was never reported as new, so its
                // deletion is not reported either.
                if (f.trashed >= from && f.complete)
                    l.d.push_back(id);
            } else if (!f.complete) {
                continue;
            } else if (f.created >= from) {
                l.n.push_back(id);
            } else if (f.date >= from) {
                l.u.push_back(id);
            }
        }
    }

    json data = json::object();
    for (const auto &source : sources) {
        std::vector<int64_t> n, u, d;
        if (source == "folder") {
            for (const auto &[id, f] : folders) {
                if (f.owner != owner)
                    continue;
                if (f.trashed) {
                    if (f.trashed >= from)
                        d.push_back(id);
                } else if (f.created >= from) {
                    n.push_back(id);
                } else if (f.date >= from) {
                    u.push_back(id);
                }
            }
        } else if (const auto lists = fileLists.find(source); lists != fileLists.end()) {
            // Copied rather than moved, so a source named twice in the request gives the same
            // result again.
            n = lists->second.n;
            u = lists->second.u;
            d = lists->second.d;
        } else if (source == "link") {
            for (const auto &[id, l] : links) {
                if (l.owner != owner)
                    continue;
                if (l.removed) {
                    if (l.removed >= from)
                        d.push_back(id);
                } else if (l.created >= from) {
                    n.push_back(id);
                } else if (l.changed >= from) {
                    u.push_back(id);
                }
            }
        } else {
            continue;
        }
        json entry = json::object();
        if (!n.empty()) entry["N"] = n;
        if (!u.empty()) entry["U"] = u;
        if (!d.empty()) entry["D"] = d;
        if (!entry.empty())
            data[source] = entry;
    }
    json changeList = json::array();
    auto it = users.find(owner);
    if (it != users.end()) {
        // Zero means that the profile was never changed; without the first test, a request with
        // from = 0 would report a change.
        if (wantProfile && it->second.profileStamp && it->second.profileStamp >= from)
            changeList.push_back({{"type", "profile"}});
        if (wantFeature && it->second.featureStamp && it->second.featureStamp >= from)
            changeList.push_back({{"type", "feature"}});
    }
    if (!changeList.empty())
        data["changes"] = changeList;
    return {{"requesttime", requestTime}, {"data", data}};
}

std::optional<Fault> Model::takeFault(const std::string &method, const std::string &path,
                                      const std::string &action)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->method.empty() && it->method != method)
            continue;
        if (!it->path.empty()) {
            if (it->path.back() == '*') {
                if (path.compare(0, it->path.size() - 1, it->path, 0, it->path.size() - 1) != 0)
                    continue;
            } else if (it->path != path) {
                continue;
            }
        }
        if (!it->action.empty() && it->action != action)
            continue;
        // Copied first, because erasing the entry would invalidate the iterator. A count of 3
        // serves three requests, and a count of 1 or less serves one.
        Fault f = *it;
        if (--it->count <= 0)
            faults.erase(it);
        return f;
    }
    return std::nullopt;
}

// Serves both the saved state and the state shown by stateJson(); only the saved one asks for salt
// and password hash.
static json userJson(const User &u, bool withSecrets)
{
    json emails = json::array();
    for (const auto &e : u.emails)
        emails.push_back({{"address", e.address}, {"status", e.status}, {"principal", e.principal}});
    json features = json::array();
    for (const auto &f : u.features)
        features.push_back({{"name", f.name}, {"status", f.status}});
    json plans = json::array();
    for (const auto &p : u.plans)
        plans.push_back({{"name", p.name}, {"maxlicenses", p.maxLicenses}});
    json j = {{"userid", u.userId},       {"login", u.login},
              {"firstname", u.firstName}, {"lastname", u.lastName},
              {"emails", emails},         {"terms", u.termsAccepted},
              {"quota", u.quota},         {"nolimit", u.noLimit},
              {"roles", u.roles},         {"features", features},
              {"plans", plans},           {"emaileditable", u.emailEditable},
              {"subscription", {{"plan", u.subscriptionPlan}, {"status", u.subscriptionStatus},
                                {"deletedate", u.subscriptionDeleteDate}}},
              {"profilestamp", u.profileStamp}, {"featurestamp", u.featureStamp},
              {"rootid", u.rootId},       {"defaultvalidation", u.defaultValidation}};
    if (withSecrets) {
        j["salt"] = u.salt;
        j["passwordhash"] = u.passwordHash;
    }
    return j;
}

// Reads what userJson() writes, so the keys of the two must match. User id and login are required
// and throw when missing, while other fields fall back to a default.
static User userFromJson(const json &j)
{
    User u;
    u.userId = j.at("userid").get<std::string>();
    u.login = j.at("login").get<std::string>();
    u.salt = j.value("salt", "");
    u.passwordHash = j.value("passwordhash", "");
    u.firstName = j.value("firstname", "");
    u.lastName = j.value("lastname", "");
    for (const auto &e : j.value("emails", json::array()))
        u.emails.push_back({e.value("address", ""), e.value("status", "valid"), e.value("principal", false)});
    u.termsAccepted = j.value("terms", true);
    u.quota = j.value("quota", int64_t(-1));
    u.noLimit = j.value("nolimit", false);
    u.roles = j.value("roles", std::vector<std::string>{});
    for (const auto &f : j.value("features", json::array()))
        u.features.push_back({f.value("name", ""), f.value("status", "")});
    for (const auto &p : j.value("plans", json::array()))
        u.plans.push_back({p.value("name", ""), p.value("maxlicenses", int64_t(1))});
    u.emailEditable = j.value("emaileditable", true);
    auto s = j.value("subscription", json::object());
    u.subscriptionPlan = s.value("plan", "");
    u.subscriptionStatus = s.value("status", "");
    u.subscriptionDeleteDate = s.value("deletedate", "");
    u.profileStamp = j.value("profilestamp", int64_t(0));
    u.featureStamp = j.value("featurestamp", int64_t(0));
    u.rootId = j.value("rootid", int64_t(0));
    u.defaultValidation = j.value("defaultvalidation", "");
    return u;
}

static json folderJson(const Folder &f)
{
    return {{"id", f.id},           {"owner", f.owner},   {"name", f.name},
            {"parent", f.parent},   {"magic", f.magic},   {"devicename", f.deviceName},
            {"date", f.date},       {"created", f.created}, {"trashed", f.trashed},
            {"linkid", f.linkId},   {"creationtext", f.creationText},
            {"modificationtext", f.modificationText}};
}

// With withBlobs false, blob names and the texts of pending dates stay out, but the progress of an
// upload can still be seen.
static json fileJson(const File &f, bool withBlobs)
{
    json j = {{"id", f.id},
              {"owner", f.owner},
              {"name", f.name},
              {"folder", f.folder},
              {"source", f.source},
              {"size", f.size},
              {"etag", f.etag},
              {"date", f.date},
              {"created", f.created},
              {"trashed", f.trashed},
              {"creationdate", f.creationDate},
              {"modificationdate", f.modificationDate},
              {"contenttype", f.contentType},
              {"validation", f.validation},
              {"complete", f.complete}};
    if (withBlobs)
        j["blob"] = f.blob;
    if (f.pending) {
        json p = {{"declaredsize", f.pending->declaredSize}, {"held", f.pending->held}};
        if (withBlobs) {
            p["blob"] = f.pending->blob;
            p["creationtext"] = f.pending->creationText;
            p["modificationtext"] = f.pending->modificationText;
        }
        j["pending"] = p;
    }
    return j;
}

// Includes the link password, which the saved state needs and stateJson() overwrites.
static json linkJson(const Link &l)
{
    return {{"id", l.id},           {"owner", l.owner},       {"folderid", l.folderId},
            {"url", l.url},         {"password", l.password}, {"expires", l.expires},
            {"created", l.created}, {"changed", l.changed},   {"removed", l.removed}};
}

// Gives a view of the state for inspection, without salts, password hashes or blob names. It is no
// substitute for toJson(), as fromJson() could not restore the state from it.
json Model::stateJson() const
{
    json j;
    j["clock"] = lastStamp_;
    j["users"] = json::array();
    for (const auto &[id, u] : users) {
        json uj = userJson(u, false);
        int n = 0;
        for (const auto &[sid, s] : sessions)
            n += s.user == id;
        uj["sessions"] = n;
        j["users"].push_back(uj);
    }
    j["folders"] = json::array();
    for (const auto &[id, f] : folders)
        j["folders"].push_back(folderJson(f));
    j["files"] = json::array();
    for (const auto &[id, f] : files)
        j["files"].push_back(fileJson(f, false));
    j["links"] = json::array();
    for (const auto &[id, l] : links) {
        json lj = linkJson(l);
        // Replaces the password with whether there is one.
        lj["password"] = !l.password.empty();
        j["links"].push_back(lj);
    }
    j["faults"] = json::array();
    for (const auto &f : faults)
        j["faults"].push_back({{"id", f.id}, {"kind", f.kind}, {"path", f.path}, {"action", f.action},
                               {"count", f.count}});
    j["update"] = {{"version", update.version}, {"size", update.size}};
    return j;
}

// Produces the state that fromJson() reads back. Sessions, faults and the clock step are not
// included, so they do not survive a restart.
json Model::toJson() const
{
    json j;
    j["clock"] = lastStamp_;
    // The counters are saved so that ids and etags handed out after a restart do not repeat
    // earlier ones.
    j["idcounter"] = idCounter_;
    j["etagcounter"] = etagCounter_;
    j["users"] = json::array();
    for (const auto &[id, u] : users)
        j["users"].push_back(userJson(u, true));
    j["folders"] = json::array();
    for (const auto &[id, f] : folders)
        j["folders"].push_back(folderJson(f));
    j["files"] = json::array();
    for (const auto &[id, f] : files)
        j["files"].push_back(fileJson(f, true));
    j["links"] = json::array();
    for (const auto &[id, l] : links)
        j["links"].push_back(linkJson(l));
    j["update"] = {{"version", update.version}, {"blob", update.blob}, {"size", update.size},
                   {"filename", update.fileName}};
    return j;
}

// Loads a saved state into the maps without clearing them first: a record with a known id replaces
// the old one, and others stay.
void Model::fromJson(const json &j)
{
    // Restoring the last stamp keeps new stamps later than it, even if the system clock has been
    // set back since.
    lastStamp_ = j.value("clock", int64_t(0));
    idCounter_ = j.value("idcounter", int64_t(0));
    etagCounter_ = j.value("etagcounter", int64_t(0));
    for (const auto &uj : j.value("users", json::array())) {
        User u = userFromJson(uj);
        users[u.userId] = u;
    }
    for (const auto &fj : j.value("folders", json::array())) {
        Folder f;
        f.id = fj.at("id").get<int64_t>();
        f.owner = fj.value("owner", "");
        f.name = fj.value("name", "");
        f.parent = fj.value("parent", int64_t(0));
        f.magic = fj.value("magic", false);
        f.deviceName = fj.value("devicename", "");
        f.date = fj.value("date", int64_t(0));
        f.created = fj.value("created", int64_t(0));
        f.trashed = fj.value("trashed", int64_t(0));
        f.linkId = fj.value("linkid", int64_t(0));
        f.creationText = fj.value("creationtext", "");
        f.modificationText = fj.value("modificationtext", "");
        placed(f);
        folders[f.id] = f;
    }
    for (const auto &fj : j.value("files", json::array())) {
        File f;
        f.id = fj.at("id").get<int64_t>();
        f.owner = fj.value("owner", "");
        f.name = fj.value("name", "");
        f.folder = fj.value("folder", int64_t(0));
        f.source = fj.value("source", "file");
        f.size = fj.value("size", int64_t(0));
        f.blob = fj.value("blob", "");
        f.etag = fj.value("etag", "");
        f.date = fj.value("date", int64_t(0));
        f.created = fj.value("created", int64_t(0));
        f.trashed = fj.value("trashed", int64_t(0));
        f.creationDate = fj.value("creationdate", int64_t(0));
        f.modificationDate = fj.value("modificationdate", int64_t(0));
        f.contentType = fj.value("contenttype", "");
        f.validation = fj.value("validation", "");
        f.complete = fj.value("complete", false);
        if (fj.contains("pending")) {
            const auto &p = fj["pending"];
            // The flag in the middle is not part of the saved state, so it starts as false after
            // loading.
            f.pending = PendingContent{p.value("declaredsize", int64_t(0)), p.value("held", int64_t(0)),
                                       p.value("blob", ""), false, p.value("creationtext", ""),
                                       p.value("modificationtext", "")};
        }
        // Takes off the size of a record about to be replaced; otherwise loading the same file
        // twice would count it twice.
        if (auto old = files.find(f.id); old != files.end())
            count(old->second, -1);
        // Rebuilds the used bytes, which are not saved. It must follow the assignments above, as
        // count() reads owner, size, complete and trashed.
        count(f, +1);
        placed(f);
        files[f.id] = f;
    }
    for (const auto &lj : j.value("links", json::array())) {
        Link l;
        l.id = lj.at("id").get<int64_t>();
        l.owner = lj.value("owner", "");
        l.folderId = lj.value("folderid", int64_t(0));
        l.url = lj.value("url", "");
        l.password = lj.value("password", "");
        l.expires = lj.value("expires", int64_t(0));
        l.created = lj.value("created", int64_t(0));
        l.changed = lj.value("changed", int64_t(0));
        l.removed = lj.value("removed", int64_t(0));
        links[l.id] = l;
    }
    // Without this key the present update data stays as it is.
    if (j.contains("update")) {
        const auto &u = j["update"];
        update.version = u.value("version", "");
        update.blob = u.value("blob", "");
        update.size = u.value("size", int64_t(0));
        update.fileName = u.value("filename", "client-update.bin");
    }
}

} // namespace standin
