#include "dovaris/DVServerError.h"

#include "dovaris/DVJsonReader.h"

#include <cstring>

namespace Nembrik {

namespace {

// The first member of exactly this name; null when object is not an object or has none.
const cJSON *exactMember(const cJSON *object, const char *name)
{
    if (object == nullptr || object->kind != cJSON_Object)
        return nullptr;
    for (const cJSON *item = object->child; item != nullptr; item = item->next) {
        if (item->name != nullptr && std::strcmp(item->name, name) == 0)
            return item;
    }
    return nullptr;
}

} // namespace

bool DVServerError::read(const std::string &reply)
{
    code.clear();
    message.clear();
    if (reply.empty())
        return false;
    const DVJsonReader::Tree tree = DVJsonReader::parse(reply);
    const cJSON *error = exactMember(tree.get(), "error");
    const cJSON *codeItem = exactMember(error, "code");
    const cJSON *messageItem = exactMember(error, "message");
    if (codeItem == nullptr || messageItem == nullptr)
        return false;
    code = DVJsonReader::textOr(codeItem);
    message = DVJsonReader::textOr(messageItem);
    return true;
}

} // namespace Nembrik
