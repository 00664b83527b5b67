#pragma once

// Reading rules shared by the reply parsers of the media and item JSON layers: member lookup
// ignores letter case and only looks into objects, numbers are the engine's 64-bit integer
// value (true reads 1; false, null, text and numbers with a fraction or exponent read 0), and
// a text is present only for string values.

#include "utils/JsonUtils.h"
#include "utils/cJSON.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace Nembrik {

struct DVJsonReader {
    struct TreeDeleter {
        void operator()(cJSON *tree) const { cJSON_Delete(tree); }
    };
    /// A parsed reply, released on every path.
    using Tree = std::unique_ptr<cJSON, TreeDeleter>;

    static Tree parse(const std::string &text) { return Tree(cJSON_Parse(text.c_str())); }

    /// The member of an object; null when item is not an object or has no such member.
    static const cJSON *member(const cJSON *item, const char *name)
    {
        return item != nullptr && item->kind == cJSON_Object ? cJSON_GetObjectItem(item, name)
                                                             : nullptr;
    }
    static const cJSON *object(const cJSON *item, const char *name)
    {
        const cJSON *value = member(item, name);
        return value != nullptr && value->kind == cJSON_Object ? value : nullptr;
    }
    static const cJSON *array(const cJSON *item, const char *name)
    {
        const cJSON *value = member(item, name);
        return value != nullptr && value->kind == cJSON_Array ? value : nullptr;
    }

    static int64_t number(const cJSON *item)
    {
        if (item == nullptr)
            return 0;
        if (item->kind == cJSON_Int64)
            return item->int64Value;
        return item->kind == cJSON_True ? 1 : 0;
    }
    /// The text of a string value; null for any other value.
    static const char *text(const cJSON *item)
    {
        return item != nullptr && item->kind == cJSON_String ? item->text : nullptr;
    }
    static std::string textOr(const cJSON *item, const std::string &fallback = std::string())
    {
        const char *value = text(item);
        return value != nullptr ? std::string(value) : fallback;
    }
    /// Only the literal true counts.
    static bool isTrue(const cJSON *item) { return item != nullptr && item->kind == cJSON_True; }

    /// A decimal text read as a signed 64-bit number: leading blanks and a sign allowed, reading
    /// stops at the first other character; 0 when no digit starts the text, the nearest limit
    /// when it overflows.
    static int64_t toInt64(const std::string &text)
    {
        return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
    }

    /// A millisecond time that the server may also send as decimal text, in seconds.
    static int64_t millisecondsToSeconds(const cJSON *item)
    {
        int64_t seconds = number(item) / 1000;
        if (seconds == 0 && text(item) != nullptr)
            seconds = toInt64(item->text) / 1000;
        return seconds;
    }

    /// A server id that is safe in a URL query and in a file name: 1 to 64 ASCII letters, digits,
    /// "-" or "_". Ids come back in request URLs and name the download spool files.
    static bool isSafeId(const std::string &id)
    {
        if (id.empty() || id.size() > 64)
            return false;
        for (const char c : id) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                            (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
            if (!ok)
                return false;
        }
        return true;
    }

    /// True when some object at or below item has two members of exactly the same name. Qt's
    /// JSON reader loses the memory of the first value of a repeated name, so reply text with
    /// one never reaches it (readJsonDocument).
    static bool hasDuplicateKeys(const cJSON *item) { return jsonRepeatsMemberName(item); }
    /// hasDuplicateKeys of the first JSON value of text; false when text does not parse.
    static bool hasDuplicateKeys(const std::string &text) { return hasDuplicateKeys(parse(text).get()); }

    /// A server item name that cannot leave its folder once joined to a path: "." and ".." are
    /// refused. Names holding "/" or "\" stay readable: the invalid-characters filter of the sync
    /// excludes those items and tells the user.
    static bool isAcceptableName(const std::string &name) { return name != "." && name != ".."; }
};

} // namespace Nembrik
