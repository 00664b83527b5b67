/*
 * Keeps one signature in memory and serves it beside the offered package. The POST handler decodes
 * hex text into a shared string, and the GET handler sends the raw bytes. Both use model.mutex,
 * which also guards the update record that the requested name is compared with.
 */
#include "UpdateSignature.h"

#include "Model.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace standin {

namespace {
bool fromHex(const std::string &hex, std::string &bytes)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An empty text passes and gives no bytes, which makes the GET handler answer 404.
    if (hex.size() % 2)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "4f" gives 4 * 16 + 15 = 79.
        bytes.push_back(char(high * 16 + low));
    }
    return true;
}
} // namespace

void installUpdateSignature(httplib::Server &server, Model &model)
{
    // Shared ownership, because the handlers outlive this call.
    auto signature = std::make_shared<std::string>();

    server.Post("/standin/update-signature", [&model, signature](const httplib::Request &req, httplib::Response &res) {
        // Parsing without exceptions gives a discarded value for bad JSON, which fails is_object
        // and ends in a 400.
        nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        std::string bytes;
        if (!body.is_object() || !body.contains("signature") || !body["signature"].is_string() ||
            !fromHex(body["signature"].get<std::string>(), bytes)) {
            res.status = 400;
            res.set_content(R"({"error":"signature must be hex text"})", "application/json");
            return;
        }
        std::lock_guard<std::mutex> lock(model.mutex);
        *signature = bytes;
        res.set_content("{}", "application/json");
    });

    server.Get(R"(/update/([A-Za-z0-9._-]+)\.sig)", [&model, signature](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(model.mutex);
        if (model.update.version.empty() || req.matches[1] != model.update.fileName || signature->empty()) {
            res.status = 404;
            return;
        }
        res.set_content(*signature, "application/octet-stream");
    });
}

} // namespace standin
