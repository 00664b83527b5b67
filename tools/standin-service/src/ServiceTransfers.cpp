// Upload and download handlers.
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

// ---- Upload ---------------------------------------------------------------------------------

void Service::uploadPost(const Request &req, Response &res, const ContentReader &reader,
                         const std::optional<Fault> &fault)
{
    // Picks the handler by action. The body arrives through reader rather than req.body, so the
    // branches differ in how they take it: metadata is read whole up to a bound, while content is
    // streamed.
    std::string action = req.get_param_value("action");
    if (action == "save-metadata") {
        std::string raw;
        if (!readBounded(reader, raw, maxJsonBody))
            return sendError(res, "COM-1008", "request body too large");
        return uploadMetadata(req, res, raw);
    }
    if (action != "save") {
        // The body is read and dropped before the refusal, so the client has sent it by the time
        // the reply comes.
        std::string sink;
        readBounded(reader, sink, maxJsonBody);
        return sendError(res, "COM-1005", "unknown action");
    }
    uploadData(req, res, reader, fault);
}

// A new item, new content for an item, or a rename or move without content.
void Service::uploadMetadata(const Request &req, Response &res, const std::string &raw)
{
    // Runs in two stages: the checks come first and change nothing, then the item is created or
    // updated. With a size given, it ends by setting up a pending upload that uploadData fills.
    std::string source = req.matches[1];
    Call call = begin(req, res);
    if (!call)
        return;
    const std::string &uid = call.uid;
    json body = parseBody(raw, res);
    if (body.is_discarded())
        return;
    const json *data = dataOf(body);
    if (!data)
        return sendError(res, "COM-1011", "missing \"data\"");
    const User &user = *m_.userById(uid);
    std::string name = strField(*data, "name");
    auto folderId = idField(*data, "folderid");
    auto sizeIt = data->find("size");
    bool hasSize = sizeIt != data->end();
    // -1 stands for a size that is absent or not an integer, and hasSize tells the two apart:
    // "size": "12" is refused, while no size at all means a rename or move.
    int64_t size = hasSize && sizeIt->is_number_integer() ? sizeIt->get<int64_t>() : -1;
    if (hasSize && (size < 0 || size > maxFileSize))
        return sendError(res, "COM-1008", "invalid \"size\"");
    // The limit counts bytes, so a name with multi-byte characters reaches it sooner.
    if (name.size() > 1024 || name.find('/') != std::string::npos)
        return sendError(res, "COM-1008", "invalid \"name\"");
    if (folderId && !m_.folder(*folderId, uid))
        return sendError(res, "MED-1029", "folder not accessible");

    // From here on a null f means a new item.
    File *f = nullptr;
    if (data->contains("id")) {
        // An id that is present but unusable is refused; it must not fall through and create a
        // second item.
        auto id = idField(*data, "id");
        f = id ? m_.file(*id, uid) : nullptr;
        if (!f)
            return sendError(res, "MED-1005", "unknown item");
    } else {
        // The creation below dereferences folderId and relies on this check.
        if (name.empty() || !folderId || !hasSize)
            return sendError(res, "COM-1011", "missing \"name\", \"folderid\" or \"size\"");
    }
    {
        // A second item of one name in one folder is refused (unless the switch allows it).
        const int64_t target = folderId ? *folderId : f ? f->folder : 0;
        // Name and folder as they would be after the request, with the item's own values filling
        // the gaps. For "a.jpg" in folder 3 and a request with just folderid 7, the target is
        // "a.jpg" in 7 and moves is true. New content under an unchanged name and folder skips the
        // check.
        const std::string targetName = !name.empty() ? name : f ? f->name : std::string();
        const bool moves = !f || (folderId && *folderId != f->folder) || (!name.empty() && name != f->name);
        if (moves && !m_.allowDuplicateNames && m_.nameTaken(uid, target, targetName, f ? f->id : 0))
            return sendError(res, kNameTakenCode, "an item of this name exists in the folder");
    }
    // Content being replaced is taken off the used bytes first. With a quota of 100, 80 used and
    // an old size of 30, used becomes 50 and a new size up to 50 fits. A negative quota or noLimit
    // turns the check off.
    if (hasSize && !user.noLimit && user.quota >= 0) {
        int64_t used = m_.usedBytes(uid) - (f && f->complete ? f->size : 0);
        if (size > user.quota - used)
            return sendError(res, "MED-1007", "quota exceeded");
    }
    if (!f) {
        File nf;
        nf.id = m_.nextId();
        nf.owner = uid;
        nf.folder = *folderId;
        nf.source = source;
        nf.created = nf.date = m_.stamp();
        nf.validation = user.defaultValidation;
        // f points at the element in the map, not at nf, so the steps below change the stored
        // item. Its name follows further down.
        f = &(m_.files[nf.id] = nf);
    } else if (!hasSize) {
        // Rename or move without new content.
        bool changed = false;
        // Tracks name and folder; a change of either gives the item a new date.
        if (!name.empty() && name != f->name) {
            f->name = name;
            changed = true;
        }
        if (folderId && *folderId != f->folder) {
            f->folder = *folderId;
            changed = true;
        }
        std::string mod = strField(*data, "modificationdate");
        if (!mod.empty())
            f->modificationDate = parseLocalTime(mod);
        if (!strField(*data, "contenttype").empty())
            f->contentType = strField(*data, "contenttype");
        if (changed) {
            f->date = m_.stamp();
            m_.placed(*f);
        }
        return sendJson(res, {{"id", std::to_string(f->id)}, {"lastupdate", f->date}});
    } else {
        // New content for a known item: its blob, size and complete flag are left as they are in
        // this branch, and the new content is set up as pending below.
        if (!name.empty() && name != f->name) {
            f->name = name;
            f->date = m_.stamp();
        }
        if (folderId && *folderId != f->folder) {
            f->folder = *folderId;
            f->date = m_.stamp();
        }
        f->validation = user.defaultValidation;
    }
    if (!name.empty())
        f->name = name;
    m_.placed(*f);
    std::string type = strField(*data, "contenttype");
    if (!type.empty())
        f->contentType = type;
    // A newer metadata request replaces an unfinished upload. An uploadData still streaming into
    // the old blob notices this by the changed blob name.
    if (f->pending)
        std::remove(m_.blobPath(f->pending->blob).c_str());
    PendingContent p;
    p.declaredSize = size;
    // The random part makes the name differ from that of an earlier upload of the same item, which
    // the comparison in uploadData depends on.
    p.blob = "upload-" + std::to_string(f->id) + "-" + Model::randomHex(6);
    p.creationText = strField(*data, "creationdate");
    p.modificationText = strField(*data, "modificationdate");
    {
        // Creates the file empty, so that a blob exists even when no content request follows.
        std::ofstream create(m_.blobPath(p.blob), std::ios::binary | std::ios::trunc);
    }
    f->pending = p;
    // An empty file has no bytes to wait for, so it is committed at once.
    if (size == 0)
        m_.commitPending(*f);
    return sendJson(res, {{"id", std::to_string(f->id)}, {"lastupdate", f->date}});
}

// Validates, then streams the body into the pending blob without the lock.
void Service::uploadData(const Request &req, Response &res, const ContentReader &reader,
                         const std::optional<Fault> &fault)
{
    // These locals carry the validated values out of the first locked block. No pointer into the
    // model is kept while streaming, because the item can change or vanish meanwhile.
    int64_t offset = 0, limit = 0, declared = 0, id = 0;
    std::string blob;
    // Holds code and text of a refusal. When authentication fails the texts are empty and
    // unauthorized is set, since authenticate was handed res itself.
    std::optional<std::pair<std::string, std::string>> refusal;
    bool unauthorized = false;
    {
        std::lock_guard<std::mutex> lock(m_.mutex);
        // Returns the first failed check, or nullopt once the upload is accepted and marked busy.
        auto check = [&]() -> std::optional<std::pair<std::string, std::string>> {
            std::string uid = authenticate(req, res, true);
            if (uid.empty()) {
                unauthorized = true;
                return std::make_pair(std::string(), std::string());
            }
            // The header text is wrapped in a JSON string so that idValue, which reads ids from
            // bodies, can read it too.
            auto fid = idValue(json(req.get_header_value("X-nembrik-id")));
            if (!fid)
                return std::make_pair("COM-1011", "missing X-nembrik-id");
            File *f = m_.file(*fid, uid);
            if (!f || !f->pending)
                return std::make_pair("MED-1005", "no upload expected for this item");
            declared = f->pending->declaredSize;
            auto total = decimal(req.get_header_value("X-nembrik-file-size"));
            if (!total || *total != declared)
                return std::make_pair("MED-1006", "file size differs from the metadata");
            std::string range = req.get_header_value("Content-Range");
            if (!range.empty()) {
                // The range must reach the last byte of the file. With 1000 bytes declared, "bytes
                // 400-999/1000" gives offset 400 and, below, a limit of 600. Without the header
                // the offset stays 0.
                long long a = -1, b = -1, sz = -1;
                if (std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &a, &b, &sz) != 3 || sz != declared ||
                    b != declared - 1 || a < 0 || a > b)
                    return std::make_pair("MED-1006", "invalid Content-Range");
                offset = a;
            }
            // Offset 0 is accepted whatever is held and starts over; any other offset must
            // continue exactly where the held bytes end, or the file would get a gap or an
            // overlap.
            if (offset != 0 && offset != f->pending->held)
                return std::make_pair("MED-1006", "Content-Range does not start at the bytes held");
            limit = declared - offset;
            std::string length = req.get_header_value("Content-Length");
            // The length may be missing, as with a chunked body; the bytes received are compared
            // with the declared size at the end.
            if (!length.empty() && decimal(length) != limit)
                return std::make_pair("MED-1006", "Content-Length does not match the bytes left");
            if (f->pending->busy)
                return std::make_pair("MED-1006", "another upload of this item is running");
            // Set after the last check, so no refusal leaves the item busy. It is cleared after
            // streaming, when the lock is taken again.
            f->pending->busy = true;
            blob = f->pending->blob;
            id = f->id;
            return std::nullopt;
        };
        refusal = check();
    }
    // The item is not marked busy on this path, so there is nothing to undo.
    if (refusal) {
        // Refusals read the rest of the body first (without the lock), so the client sees the reply.
        reader([](const char *, size_t) { return true; });
        if (!unauthorized)
            sendError(res, refusal->first, refusal->second);
        return;
    }

    // Truncates just when starting at byte 0; a resumed upload has to keep the bytes already in
    // the blob.
    int fd = ::open(m_.blobPath(blob).c_str(), O_WRONLY | O_CREAT | (offset == 0 ? O_TRUNC : 0), 0600);
    int64_t written = 0;
    bool ioError = fd < 0;
    // -1 means no cut; 0 cuts at the first piece of the body.
    int64_t cutAt = fault && fault->kind == "cut" ? fault->bytes : -1;
    bool cut = false;
    // Bytes are gathered into large writes; the socket delivers them in small pieces.
    std::string buffer;
    // 1 << 20 bytes, or 1 MiB, is also the fill level at which the receiver flushes.
    buffer.reserve(1 << 20);
    int64_t flushed = 0;
    // Writes the buffer at its absolute place in the blob. A short write counts as an error, and
    // once ioError is set later calls do nothing. flushed also rises after a failed write, which
    // does no harm because the total is then reset to 0 below.
    auto flush = [&] {
        if (buffer.empty() || ioError)
            return;
        if (::pwrite(fd, buffer.data(), buffer.size(), offset + flushed) != ssize_t(buffer.size()))
            ioError = true;
        flushed += int64_t(buffer.size());
        buffer.clear();
    };
    bool bodyOk = !ioError && reader([&](const char *d, size_t n) {
        // Never takes more than the bytes left. With a limit of 600, 590 written and a piece of
        // 20, take is 10; 10 differs from 20, so the receiver returns false and the upload fails
        // as too long.
        int64_t take = std::min<int64_t>(int64_t(n), limit - written);
        // Stops exactly at the cut position, even in the middle of a piece.
        if (cutAt >= 0)
            take = std::min(take, cutAt - written);
        if (take > 0) {
            buffer.append(d, size_t(take));
            written += take;
            if (buffer.size() >= (1u << 20))
                flush();
            if (ioError)
                return false;
        }
        if (cutAt >= 0 && written >= cutAt) {
            cut = true;
            return false;
        }
        return take == int64_t(n);
    });
    // Writes the rest that did not fill a whole buffer. It has to come before the count below and
    // before the descriptor is closed.
    flush();
    // After an I/O error none of this request's bytes count, so held falls back to the offset it
    // started from.
    written = ioError ? 0 : flushed;
    if (fd >= 0)
        ::close(fd);

    // The lock is a unique_lock because the cut below has to release it early.
    std::unique_lock<std::mutex> lock(m_.mutex);
    // The item is looked up again, since it may have been removed or given a new pending blob
    // while the lock was free.
    auto it = m_.files.find(id);
    if (it == m_.files.end() || !it->second.pending || it->second.pending->blob != blob) {
        // The open above creates a missing file, so a blob already removed by uploadMetadata may
        // exist again.
        std::remove(m_.blobPath(blob).c_str());
        return sendError(res, "MED-1005", "item changed during the upload");
    }
    File &f = it->second;
    // Cleared before the exits below, so the client can resume after a cut or a failure.
    f.pending->busy = false;
    f.pending->held = offset + written;
    // Tells the saver in main that there is new state to store.
    m_.dirty = true;
    // The bytes held are recorded before the connection is cut: a client that asks for the
    // offset as soon as it sees the cut must get them.
    if (cut) {
        lock.unlock();
        cutConnection(req);
        return;
    }
    if (ioError)
        return sendError(res, "MED-1000", "cannot store the data");
    // bodyOk is also false for a body that was too long, even though held then equals declared.
    // The connection is closed because unread body bytes could be taken for the next request. The
    // pending upload stays for a resume.
    if (!bodyOk || f.pending->held != declared) {
        res.set_header("Connection", "close");
        return sendError(res, "MED-1006", "the body ended before the end of the file");
    }
    // Applies to items without earlier content; for a complete item the name was checked when the
    // metadata came.
    if (!f.complete && !m_.allowDuplicateNames && m_.nameTaken(f.owner, f.folder, f.name, f.id)) {
        // Another client's item of this name arrived while this one was uploading.
        std::remove(m_.blobPath(f.pending->blob).c_str());
        // Without pending content a repeated upload is refused until new metadata arrives.
        f.pending.reset();
        return sendError(res, kNameTakenCode, "an item of this name exists in the folder");
    }
    // Must come before the reply is built, which reads the item's date, validation and etag.
    m_.commitPending(f);
    std::string status = f.validation.empty() ? "U" : f.validation;
    json reply = {{"id", std::to_string(f.id)}, {"lastupdate", f.date}, {"status", status}, {"etag", f.etag}};
    reply["metadata"] = {{listKey(f.source), json::array({m_.fileElement(f)})}};
    sendJson(res, reply);
}

// Tells a client where to resume. An unknown item means starting over, a complete one gives an
// empty object, an incomplete one without pending content is an error, and a pending one gives
// 308.
void Service::uploadOffset(const Request &req, Response &res)
{
    Call call = begin(req, res, {"save", false});
    if (!call)
        return;
    const std::string &uid = call.uid;
    auto fid = idValue(json(req.get_header_value("X-nembrik-id")));
    if (!fid)
        return sendError(res, "COM-1011", "missing X-nembrik-id");
    File *f = m_.file(*fid, uid);
    if (!f)
        return sendError(res, "MED-1000", "unknown item: start from scratch");
    if (!f->pending) {
        if (f->complete)
            return sendJson(res, json::object());
        return sendError(res, "MED-1005", "no upload for this item");
    }
    // The end of the range is inclusive: 400 bytes held gives "bytes=0-399", and uploadData then
    // accepts an upload that starts at 400.
    res.status = 308;
    // No "Range" while no byte is held: the client starts at byte 0 of the same item.
    if (f->pending->held > 0)
        res.set_header("Range", "bytes=0-" + std::to_string(f->pending->held - 1));
    res.set_content("", "text/plain");
}

// ---- Download -------------------------------------------------------------------------------

void Service::download(const Request &req, Response &res, const std::optional<Fault> &fault)
{
    // The blob is opened inside the block and read after it. An open descriptor keeps its content
    // readable even if the file is removed during the transfer.
    int fd = -1;
    int64_t size = 0;
    std::string type;
    {
        Call call = begin(req, res, {nullptr, false, false});
        if (!call)
            return;
        const std::string &uid = call.uid;
        auto id = idParam(req, "id");
        File *f = id ? m_.file(*id, uid) : nullptr;
        if (!f || !f->complete) {
            res.status = 404;
            return;
        }
        // The client has to name the item's current etag; with another one it gets 403 and no
        // bytes.
        if (req.get_param_value("etag") != f->etag) {
            res.status = 403;
            return;
        }
        fd = ::open(m_.blobPath(f->blob).c_str(), O_RDONLY);
        size = f->size;
        type = f->contentType.empty() ? "application/octet-stream" : f->contentType;
    }
    if (fd < 0) {
        res.status = 500;
        return;
    }
    // The content providers run after this function has returned. They share the descriptor, and
    // it is closed when the last holder goes, also on the early returns.
    auto file = std::shared_ptr<int>(new int(fd), [](int *p) {
        ::close(*p);
        delete p;
    });
    int64_t cutAt = fault && fault->kind == "cut" ? fault->bytes : -1;
    if (fault && fault->kind == "short") {
        // A reply that ends early but cleanly: 200, the first bytes only, and a Content-Length
        // that matches them.
        std::string body(size_t(std::min<int64_t>(fault->bytes, size)), '\0');
        // With 100 fault bytes and a file of 5000 the body has 100 bytes. A failed read returns
        // -1, which becomes an empty body.
        ssize_t got = body.empty() ? 0 : ::pread(*file, body.data(), body.size(), 0);
        body.resize(size_t(std::max<ssize_t>(got, 0)));
        res.status = 200;
        res.set_content(body, type);
        return;
    }
    if (fault && fault->kind == "ignore-range") {
        // A server that ignores "Range": 200 with the whole file. A chunked body keeps the HTTP
        // layer from cutting it to the requested range.
        res.status = 200;
        // Counts the position itself, since the offset argument is left unused here.
        auto offset = std::make_shared<int64_t>(0);
        res.set_chunked_content_provider(type, [file, size, offset](size_t, httplib::DataSink &sink) {
            char buf[256 * 1024];
            // At the end of the file n becomes 0, so got is 0 and the sink is closed as finished.
            size_t n = size_t(std::min<int64_t>(int64_t(sizeof(buf)), size - *offset));
            ssize_t got = n ? ::pread(*file, buf, n, off_t(*offset)) : 0;
            if (got > 0) {
                *offset += got;
                return sink.write(buf, size_t(got));
            }
            sink.done();
            return true;
        });
        return;
    }
    // Counts the bytes sent in this reply, which differs from the file offset for a range: a
    // request from byte 1000 with a cut at 500 stops at file position 1500.
    auto sent = std::make_shared<int64_t>(0);
    res.set_content_provider(size_t(size), type, [file, cutAt, sent](size_t offset, size_t length, httplib::DataSink &sink) {
        char buf[256 * 1024];
        size_t n = std::min(length, sizeof(buf));
        // With a cut at 300000 the first call sends 262144 bytes and the second 37856.
        if (cutAt >= 0)
            n = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(n), cutAt - *sent)));
        ssize_t got = n ? ::pread(*file, buf, n, off_t(offset)) : 0;
        if (got > 0) {
            if (!sink.write(buf, size_t(got)))
                return false;
            *sent += got;
        }
        // Returning false ends the transfer before Content-Length is reached, which the client
        // sees as a broken connection.
        if (cutAt >= 0 && *sent >= cutAt)
            return false;
        // A read without bytes ends the transfer too; returning true would have the library call
        // again without progress.
        return got > 0;
    });
}

} // namespace standin
