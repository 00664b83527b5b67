#include "HostileControl.h"

#include <stdexcept>

namespace standin {

bool hostileControl(Model &model, const std::string &op, const json &body, json &reply)
{
    if (op != "hostile/parent")
        return false;
    auto folder = model.folders.find(body.at("id").get<int64_t>());
    if (folder == model.folders.end() || folder->second.magic)
        throw std::invalid_argument("unknown folder");
    folder->second.parent = body.at("parent").get<int64_t>();
    folder->second.date = model.stamp();
    reply = {{"date", folder->second.date}};
    return true;
}

} // namespace standin
