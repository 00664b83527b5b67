// Thumbnail, client log and update handlers.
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

// ---- Thumbnails, client log, update ---------------------------------------------------------

void Service::thumbnail(const Request &req, Response &res)
{
    // Sends the stored picture itself, without scaling it. Path and type are copied out of the
    // inner block, so the file is read after call has ended.
    std::string blob, type;
    {
        Call call = begin(req, res);
        if (!call)
            return;
        const std::string &uid = call.uid;
        auto id = idParam(req, "fdoid");
        const File *f = id ? m_.file(*id, uid) : nullptr;
        // The limit is 16 * 1024 * 1024 = 16777216 bytes; a picture of exactly that size still
        // passes.
        if (!f || !f->complete || f->source != "picture" || f->size > 16 * 1024 * 1024) {
            res.status = 404;
            return;
        }
        blob = m_.blobPath(f->blob);
        type = f->contentType;
    }
    std::ifstream in(blob, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(bytes, type.empty() ? "image/jpeg" : type);
}

// Stores the request body as a numbered zip file for the user named in the Basic credentials.
void Service::clientLog(const Request &req, Response &res)
{
    std::string auth = req.get_header_value("Authorization");
    std::lock_guard<std::mutex> lock(m_.mutex);
    std::string userId;
    if (auth.rfind("Basic ", 0) == 0) {
        std::string pair = decodeBase64(auth.substr(6));
        // The id is the text before the first colon, so "42:abc" gives "42"; without a colon the
        // whole text is taken.
        userId = pair.substr(0, pair.find(':'));
    }
    if (userId.empty() || !m_.userById(userId)) {
        res.status = 401;
        return;
    }
    // The counter rises under the lock, so two logs that arrive together get different file names.
    std::string name = "client-log-" + std::to_string(++m_.clientLogs) + ".zip";
    std::ofstream out(m_.blobPath(name), std::ios::binary);
    out.write(req.body.data(), std::streamsize(req.body.size()));
    sendEmpty(res);
}

// Describes the offered update; the client appends the download path to the portal URL to reach
// updatePackage.
void Service::updateInfo(const Request &req, Response &res)
{
    if (req.get_param_value("action") != "get-update-info")
        return sendError(res, "COM-1005", "unknown action");
    std::lock_guard<std::mutex> lock(m_.mutex);
    // With no update offered the answer is still a receipt, as the service gives one: for version
    // "0", which no client takes for a newer one. Its package path answers 404.
    const bool offered = !m_.update.version.empty();
    // The size is sent as text. Without an offer the values are "0", "0" and "/update/none".
    json data = {{"version", offered ? m_.update.version : "0"},
                 {"size", std::to_string(offered ? m_.update.size : 0)},
                 {"activationdate", m_.now()},
                 {"downloadurl",
                  {{"portalurl", m_.baseUrl}, {"downloadpath", "/update/" + (offered ? m_.update.fileName : "none")}}}};
    sendJson(res, {{"data", data}});
}

// Sends the package whose file name matches the path. The empty version is tested first, which
// makes "/update/none" a 404.
void Service::updatePackage(const Request &req, Response &res)
{
    std::string blob;
    {
        std::lock_guard<std::mutex> lock(m_.mutex);
        if (m_.update.version.empty() || req.matches[1] != m_.update.fileName) {
            res.status = 404;
            return;
        }
        // The path is copied under the lock and the file read after it, so a large package does
        // not hold up other requests.
        blob = m_.blobPath(m_.update.blob);
    }
    std::ifstream in(blob, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(bytes, "application/octet-stream");
}

} // namespace standin
