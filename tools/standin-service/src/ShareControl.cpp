/*
 * Marks a folder as shared with the requested access. The checks run before the first write, so a
 * request that throws leaves folder and reply unchanged.
 */
#include "ShareControl.h"

#include <stdexcept>

namespace standin {

bool shareControl(Model &model, const std::string &op, const json &body, json &reply)
{
    if (op != "share")
        return false;
    auto folder = model.folders.find(body.at("id").get<int64_t>());
    if (folder == model.folders.end() || folder->second.magic || folder->second.trashed)
        throw std::invalid_argument("unknown folder");
    // Without "access" the folder becomes readwrite; other texts throw.
    const std::string access = body.value("access", "readwrite");
    if (access != "readonly" && access != "readwrite")
        throw std::invalid_argument("access must be readonly or readwrite");
    folder->second.shareAccess = access;
    folder->second.date = model.stamp();
    reply = {{"date", folder->second.date}};
    return true;
}

} // namespace standin
