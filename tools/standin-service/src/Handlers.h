// Helpers of the service's handlers: replies, request bodies, ids and limits.
#pragma once

#include "Model.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace standin {

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;

inline constexpr size_t maxJsonBody = 4 * 1024 * 1024;      // every body that is not streamed
inline constexpr size_t maxClientLog = 64 * 1024 * 1024;    // "/client-log" archives
inline constexpr int64_t maxFileSize = int64_t(1) << 40;    // declared upload size
// Refusals of a second live item of one name in one folder (files, folders).
inline constexpr const char *kNameTakenCode = "MED-1040";
inline constexpr const char *kFolderNameTakenCode = "FOL-1010";

inline void sendJson(Response &res, const json &j, int status = 200)
{
    res.status = status;
    res.set_content(j.dump(), "application/json;charset=UTF-8");
}

inline void sendError(Response &res, const std::string &code, const std::string &message, int status = 200)
{
    sendJson(res, {{"error", {{"code", code}, {"message", message}}}}, status);
}

inline void sendEmpty(Response &res)
{
    res.status = 200;
    res.set_content("", "text/plain");
}

// Reads a JSON body; on failure answers COM-1008 and returns a discarded value.
inline json parseBody(const std::string &body, Response &res)
{
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        sendError(res, "COM-1008", "request body is not a JSON object");
        return json(json::value_t::discarded);
    }
    return j;
}

// The "data" object of a request body, or null.
inline const json *dataOf(const json &body)
{
    auto it = body.find("data");
    if (it == body.end() || !it->is_object())
        return nullptr;
    return &*it;
}

// An id given as a JSON integer or a text of decimal digits.
inline std::optional<int64_t> idValue(const json &v)
{
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (v.is_string()) {
        const auto &s = v.get_ref<const std::string &>();
        if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit))
            return std::nullopt;
        int64_t n = std::stoll(s);
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

inline std::optional<int64_t> idField(const json &obj, const char *key)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return idValue(*it);
}

inline std::optional<int64_t> idParam(const Request &req, const char *key)
{
    if (!req.has_param(key))
        return std::nullopt;
    return idValue(json(req.get_param_value(key)));
}

inline std::optional<int64_t> decimal(const std::string &s)
{
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), ::isdigit))
        return std::nullopt;
    return std::stoll(s);
}

inline std::string strField(const json &obj, const char *key, const std::string &fallback = {})
{
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline bool isLoopback(const std::string &addr)
{
    return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

inline std::string listKey(const std::string &source)
{
    return source == "picture" ? "pictures" : source == "video" ? "videos" : source == "audio" ? "audios" : "files";
}

// Reads a non-streamed body through a content reader, bounded.
inline bool readBounded(const ContentReader &reader, std::string &out, size_t limit)
{
    return reader([&](const char *data, size_t n) {
        if (out.size() + n > limit)
            return false;
        out.append(data, n);
        return true;
    });
}

} // namespace standin
