/*
 * Pulls the code and message out of a server reply's error object. read parses the text and hands
 * the tree to readObject, which looks up the names through memberOf, exactly or in any case, and
 * fills the two strings and the found flag. The strings are the struct's own, so they stay valid
 * once the parsed tree is gone.
 */
#include "dovaris/DVServerError.h"

#include "dovaris/DVJsonReader.h"
#include "utils/Logging.h"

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

const cJSON *memberOf(const cJSON *object, const char *name, DVServerError::Names names)
{
    return names == DVServerError::Names::Exact ? exactMember(object, name)
                                                : DVJsonReader::member(object, name);
}

} // namespace

bool DVServerError::read(const std::string &reply)
{
    bool found = false;
    const DVJsonReader::Tree tree = DVJsonReader::parse(reply);
    // The status is dropped here: found turns true after both members were seen, so it already
    // covers a null tree, a missing "error" and an incomplete one.
    readObject(tree.get(), Names::Exact, found);
    return found;
}

ESMPStatus DVServerError::readObject(const cJSON *tree, Names names, bool &found,
                                     const char *missingLine)
{
    code.clear();
    message.clear();
    found = false;
    if (tree == nullptr)
        return ESMP_EMPTY_REPLY;
    const cJSON *error = memberOf(tree, "error", names);
    // No "error" member means a normal reply. The status is ESMP_OK for an error reply too, so
    // callers have to look at found.
    if (error == nullptr)
        return ESMP_OK;
    const cJSON *codeItem = memberOf(error, "code", names);
    const cJSON *messageItem = memberOf(error, "message", names);
    if (codeItem == nullptr || messageItem == nullptr) {
        if (missingLine != nullptr)
            LOG(ERROR) << missingLine << (codeItem == nullptr ? "\"code\" field" : "\"message\" field");
        return ESMP_MISSING_FIELD;
    }
    code = DVJsonReader::textOr(codeItem);
    message = DVJsonReader::textOr(messageItem);
    found = true;
    return ESMP_OK;
}

} // namespace Nembrik
