/*
 * Runs one of three test operations on the model without its usual checks, and returns false for
 * another operation name before touching anything.
 */
#include "HostileControl.h"

#include <stdexcept>

namespace standin {

bool hostileControl(Model &model, const std::string &op, const json &body, json &reply)
{
    if (op == "hostile/date") {
        const int64_t id = body.at("id").get<int64_t>();
        const int64_t date = body.at("date").get<int64_t>();
        if (auto folder = model.folders.find(id); folder != model.folders.end())
            folder->second.date = date;
        else if (auto file = model.files.find(id); file != model.files.end())
            file->second.date = date;
        else
            throw std::invalid_argument("unknown item");
        // Set by hand: the date comes from the request, so stamp(), which also sets this flag, is
        // not called here.
        model.dirty = true;
        reply = {{"date", date}};
        return true;
    }
    if (op != "hostile/parent" && op != "hostile/unroot")
        return false;
    auto folder = model.folders.find(body.at("id").get<int64_t>());
    // Unrooting accepts a root folder only, and reparenting a plain folder only.
    if (folder == model.folders.end() || folder->second.magic != (op == "hostile/unroot"))
        throw std::invalid_argument("unknown folder");
    folder->second.magic = false;
    folder->second.parent = body.at("parent").get<int64_t>();
    folder->second.date = model.stamp();
    // The parent changed, so the name index needs the folder under its new place.
    model.placed(folder->second);
    reply = {{"date", folder->second.date}};
    return true;
}

} // namespace standin
