// Link handlers.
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

// ---- Links ----------------------------------------------------------------------------------

void Service::mediaSet(const Request &req, Response &res)
{
    // Checks the request and answers with a fresh share URL; this handler stores no record of the
    // set.
    Call call = begin(req, res, {"save", true});
    if (!call)
        return;
    const std::string &uid = call.uid;
    const json *data = dataOf(call.body);
    const json *items = nullptr;
    if (data && data->contains("set") && (*data)["set"].is_object() && (*data)["set"].contains("items") &&
        (*data)["set"]["items"].is_array())
        items = &(*data)["set"]["items"];
    if (!items || items->empty())
        return sendError(res, "COM-1011", "missing items");
    // The first entry that has no usable id, or names an item that is unknown to the user or not
    // completely uploaded, refuses the whole request.
    for (const auto &v : *items) {
        auto id = idValue(v);
        const File *f = id ? m_.file(*id, uid) : nullptr;
        if (!f || !f->complete)
            return sendError(res, "MED-1005", "unknown item");
    }
    sendJson(res, {{"success", "true"}, {"url", m_.baseUrl + "/share/" + Model::randomHex(8)}});
}

// Builds the JSON form of a link for the "get" answer. The folder's name is looked up at this
// moment, so a rename shows at once, and a folder that is gone gives an empty name. Of the
// password it tells just whether one is set; the stored hash stays here.
static json linkElement(const Model &m, const Link &l)
{
    auto it = m.folders.find(l.folderId);
    std::string name = it == m.folders.end() ? std::string() : it->second.name;
    return {{"id", l.id},           {"name", name},        {"url", l.url},
            {"password", !l.password.empty()}, {"folderid", l.folderId}, {"foldername", name},
            {"expires", l.expires}};
}

// Answers "get" and "delete" on the user's links. Removed links stay in m_.links with their
// removal stamp, so both actions have to skip entries where removed is set.
void Service::linkPost(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    Call call = begin(req, res, {nullptr, true});
    if (!call)
        return;
    const std::string &uid = call.uid;
    const json *data = dataOf(call.body);
    if (!data)
        return sendError(res, "COM-1011", "missing \"data\"");
    // A missing or non-array key gives an empty list, and entries without a usable id are dropped
    // silently. A "get" with neither list therefore answers an empty array, not an error.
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
        // Deletes by folder. A folder id sent twice counts once: with folderids [5, 5] and one
        // link on folder 5, the second pass finds removed set and the count stays 1.
        for (int64_t folderId : idsOf("folderids")) {
            for (auto &[id, l] : m_.links) {
                if (l.owner != uid || l.removed || l.folderId != folderId)
                    continue;
                now = m_.stamp();
                l.removed = now;
                ++count;
                // The folder must stop pointing at the removed link, and its new date marks it as
                // changed. Magic folders keep their date.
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

// Creates the folder's link or updates the existing one; the reply carries the id and URL in both
// cases, and an update keeps the old URL.
void Service::folderLinkSave(const Request &req, Response &res)
{
    Call call = begin(req, res, {"save", true});
    if (!call)
        return;
    const std::string &uid = call.uid;
    const json *data = dataOf(call.body);
    auto folderId = data ? idField(*data, "folderid") : std::nullopt;
    Folder *f = folderId ? m_.folder(*folderId, uid) : nullptr;
    if (!f)
        return sendError(res, "MED-1030", "folder not found");
    // A folder was found, so data is present and can be dereferenced without another check.
    auto pw = data->find("password");
    // One to five characters are refused, while an empty text passes because it clears the
    // password further down.
    if (pw != data->end() && pw->is_string() && !pw->get<std::string>().empty() && pw->get<std::string>().size() < 6)
        return sendError(res, "PRO-1115", "the password needs at least 6 characters", 403);
    Link *link = nullptr;
    for (auto &[id, l] : m_.links)
        if (l.owner == uid && !l.removed && l.folderId == f->id)
            link = &l;
    // One stamp serves both link and folder, so their dates agree.
    int64_t now = m_.stamp();
    if (!link) {
        Link l;
        l.id = m_.nextId();
        l.owner = uid;
        l.folderId = f->id;
        l.url = m_.baseUrl + "/share/folder/" + Model::randomHex(8);
        l.created = l.changed = now;
        // Assignment to the map element returns a reference to it, so the writes below reach the
        // stored link and not the local copy.
        link = &(m_.links[l.id] = l);
    } else {
        link->changed = now;
    }
    // Without an integer "expires" the old value stays; a negative one becomes 0.
    if (data->contains("expires") && (*data)["expires"].is_number_integer())
        link->expires = std::max<int64_t>(0, (*data)["expires"].get<int64_t>());
    // A missing or non-string password leaves the stored one alone, "" removes it, and other text
    // is stored as a hash.
    if (pw != data->end() && pw->is_string())
        link->password = pw->get<std::string>().empty() ? "" : Model::hashPassword("link", pw->get<std::string>());
    f->linkId = link->id;
    if (!f->magic)
        f->date = now;
    sendJson(res, {{"data", {{"success", true}, {"id", link->id}, {"url", link->url}}}});
}

} // namespace standin
