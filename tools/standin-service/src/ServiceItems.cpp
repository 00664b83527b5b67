// Folder, item and change handlers.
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

// ---- Folders, items, changes ----------------------------------------------------------------

void Service::rootFolder(const Request &req, Response &res)
{
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    // Folders at() throws when the root is absent, so each user's rootId must name an existing
    // folder.
    const Folder &root = m_.folders.at(m_.userById(uid)->rootId);
    // json::array keeps the single root wrapped, so "folders" is a list here as it is in the
    // folder "get" reply.
    sendJson(res, {{"data", {{"folders", json::array({m_.folderElement(root)})}}}});
}

void Service::changes(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "get")
        return sendError(res, "COM-1005", "unknown action");
    // A negative result marks text that could not be read as a time. This and the action test come
    // before begin, so a malformed request gets its own error even without a session.
    int64_t from = parseUtcTime(req.get_param_value("from"));
    if (from < 0)
        return sendError(res, "COM-1008", "invalid \"from\"");
    std::vector<std::string> sources;
    std::stringstream types(req.get_param_value("type"));
    bool wantProfile = false, wantFeature = false;
    // Splits the comma list. "picture,video,picture,,profile" gives the sources picture and video
    // and sets wantProfile: repeats and empty parts are dropped, and the two special names never
    // become sources.
    for (std::string t; std::getline(types, t, ',');) {
        if (t == "profile")
            wantProfile = true;
        else if (t == "feature")
            wantFeature = true;
        else if (!t.empty() && std::find(sources.begin(), sources.end(), t) == sources.end())
            sources.push_back(t);
    }
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    // The time is read after begin has taken the lock, so no other handler can alter the model
    // between this reading and the collecting of the changes.
    int64_t requestTime = m_.now();
    // The parsed time is scaled by 1000 for the model: a result of 5 is passed on as 5000.
    sendJson(res, m_.changes(uid, from * 1000, sources, wantProfile, wantFeature, requestTime));
}

void Service::mediaPost(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;

    // This action takes its id from the request parameters, so it is handled before the body is
    // parsed and needs none.
    if (action == "softdelete") {
        auto id = idParam(req, "id");
        auto it = id ? m_.files.find(*id) : m_.files.end();
        // The end() test has to come first, as the others read the entry. A missing id, another
        // user's item and an unfinished upload all get the same answer, so the reply does not
        // reveal that a foreign item exists.
        if (it == m_.files.end() || it->second.owner != uid || !it->second.complete)
            return sendError(res, "MED-1005", "unknown item");
        // Trashing twice is an error of its own, so a client can tell "already done" from "no such
        // item".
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
        // Unreadable ids, unknown items and unfinished uploads are skipped without an error. The
        // reply can be shorter than the request, so results must be matched by id and not by
        // position.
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
        // Both forms of entry are accepted: {"id": 7} and a plain 7 name the same item.
        auto id = v.is_object() ? idField(v, "id") : idValue(v);
        if (!id)
            continue;
        const File *f = m_.file(*id, uid);
        // "F" is reported for an item the user does not have, "U" for one with no validation
        // result yet, otherwise the stored letter. Unlike "get", unknown and unfinished items stay
        // in the reply.
        std::string letter = !f ? "F" : f->validation.empty() ? "U" : f->validation;
        list.push_back({{"id", *id}, {"status", letter}});
    }
    sendJson(res, {{"data", {{"ids", list}}}});
}

void Service::folderPost(const Request &req, Response &res)
{
    std::string action = req.get_param_value("action");
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    User &user = *m_.userById(uid);

    if (action == "softdelete") {
        auto id = idParam(req, "id");
        // A missing id and a folder that the lookup does not return for this user both end up as
        // null and share one error.
        Folder *f = id ? m_.folder(*id, uid) : nullptr;
        if (!f)
            return sendError(res, "FOL-1004", "invalid folder id");
        // Each user's rootId must go on naming a folder, since rootFolder and the save below look
        // it up with at().
        if (f->magic)
            return sendError(res, "MED-1034", "the root folder cannot be deleted");
        m_.trashFolder(*f, m_.stamp());
        return sendEmpty(res);
    }

    // Parsed only now, because "softdelete" above works from the parameters alone.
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
            // Ids that cannot be read or found are left out of the list, as in the media "get".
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
    // Only a JSON true counts; the string "true" or the number 1 is taken as false.
    bool magic = magicIt != data->end() && magicIt->is_boolean() && magicIt->get<bool>();
    auto parentId = idField(*data, "parentid");
    std::string device = strField(*data, "devicename");
    Folder &root = m_.folders.at(user.rootId);

    // The mere presence of "id" makes this an update. An id that cannot be used is refused and
    // never leads to a new folder.
    if (data->contains("id")) {
        auto id = idField(*data, "id");
        Folder *f = id ? m_.folder(*id, uid) : nullptr;
        if (!f)
            return sendError(res, "FOL-1004", "invalid folder id");
        // A save on the root is answered as a success, but nothing in it is changed and its old
        // date is returned.
        if (f->magic)
            return sendJson(res, {{"id", f->id}, {"lastupdate", f->date}});
        bool changed = false;
        // Works out where the folder would end up, with absent fields keeping their present
        // values. For folder "A" in parent 3, a save with only the name "B" is tested as "B" in 3.
        const int64_t target = parentId ? *parentId : f->parent;
        const std::string targetName = name.empty() ? f->name : name;
        // The name is looked up only when the folder would really move or be renamed, so saving it
        // unchanged cannot fail on a name clash.
        if ((target != f->parent || targetName != f->name) && !m_.allowDuplicateNames
            && m_.nameTaken(uid, target, targetName, f->id))
            return sendError(res, kFolderNameTakenCode, "an item of this name exists in the folder");
        // A refused save changes nothing: the new parent is checked before the name is taken.
        if (parentId && *parentId != f->parent) {
            Folder *p = m_.folder(*parentId, uid);
            if (!p)
                return sendError(res, "FOL-1004", "invalid parent folder id");
            // Without this test, moving folder 5 into its own subfolder 8 would make each the
            // ancestor of the other and cut both off from the root.
            if (m_.isInside(p->id, f->id))
                return sendError(res, "FOL-1000", "a folder cannot move into itself");
            f->parent = p->id;
            changed = true;
        }
        if (!name.empty() && name != f->name) {
            f->name = name;
            changed = true;
        }
        // Takes the client's text, or keeps the old one when none is sent. It does not count as a
        // change, so a save that alters only this text leaves the folder's date as it was.
        f->modificationText = strField(*data, "modificationdate", f->modificationText);
        // The new parent and name are both in place before the stamp is taken and placed is
        // called; a move together with a rename gets one stamp.
        if (changed) {
            f->date = m_.stamp();
            m_.placed(*f);
        }
        return sendJson(res, {{"id", f->id}, {"lastupdate", f->date}});
    }
    // Asking to create the root returns the one that exists, so no second root is added. The name
    // and parent are not looked at.
    if (magic)
        return sendJson(res, {{"id", root.id}, {"lastupdate", root.date}});
    // The length is counted in bytes, not characters: 1024 bytes pass and 1025 are refused.
    if (name.empty() || name.size() > 1024 || name.find('/') != std::string::npos)
        return sendError(res, "FOL-1000", "invalid folder name");
    if (!parentId)
        return sendError(res, "FOL-1000", "missing parent folder");
    Folder *p = m_.folder(*parentId, uid);
    if (!p)
        return sendError(res, "FOL-1004", "invalid parent folder id");
    // The id passed is 0, as the new folder has none yet; the update above passes the folder's own
    // id.
    if (!m_.allowDuplicateNames && m_.nameTaken(uid, p->id, name, 0))
        return sendError(res, kFolderNameTakenCode, "an item of this name exists in the folder");
    Folder &f = m_.addFolder(uid, p->id, name, device);
    // These texts are set while the lock is still held, so no other handler sees the folder
    // without them. "lastupdate" in the reply is the folder's own date, not one of these texts.
    f.creationText = strField(*data, "creationdate");
    f.modificationText = strField(*data, "modificationdate");
    sendJson(res, {{"id", f.id}, {"lastupdate", f.date}});
}

} // namespace standin
