// Transfers of the media request manager: uploads with resume (metadata, data, offset query),
// ranged downloads into a spool file, moves to the server's trash and folder saves.

#include "dovaris/DVMediaRequestManager.h"

#include "http/HttpConnectionUploadObserver.h"
#include "client/SyncManagerConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "dovaris/UploadDVSyncItem.h"
#include "event/EventSender.h"
#include "event/TransferEvent.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"
#include "utils/FileSystem.h"
#include "utils/JsonUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace Nembrik {

namespace {

// Moves item content between local streams and the server, sends items to the trash and saves
// folders. An upload runs in steps: uploadItemMetaData stores the guid the server assigns in the
// item's record, getItemResumeInfo asks how much the server already holds, and uploadItemData
// sends from the stream's current position. A download continues a partial file only if its
// DownloadVersionFile record matches the item's etag and size, and writes through a SpoolWriter.
// Uploads share m_remoteSourceName, which must be set first, and m_jsonListKey.
const char *const kUploadDataUrl = "%s/sapi/upload/%s?action=save&lastupdate=true&acceptasynchronous=true";
const char *const kUploadMetaDataUrl =
    "%s/sapi/upload/%s?action=save-metadata&responsetime=true&lastupdate=true";
// Both trash formats take the base URL first and the guid second, the order in which
// _deleteItemToTrash passes them. A format added for that method must keep this order.
const char *const kDeleteItemUrl = "%s/sapi/media?action=softdelete&id=%s";
const char *const kDeleteFolderUrl = "%s/sapi/media/folder?action=softdelete&id=%s";
const char *const kSaveFolderUrl = "%s/sapi/media/folder?action=save";

// Folder (in the user's cache folder) of the version files of partial downloads.
const char *const kDownloadVersionsFolder = "/download_versions";
// A file up to this size gets no version record: a partial one is fetched again whole, which
// costs less than writing and removing the record for every small download.
constexpr int64_t kLargestUnrecordedDownload = 64 * 1024;

// The listener is optional. The record is touched only when there is a listener, and callers have
// already checked it for null. The size is an absolute position, not an increment: a resumed
// transfer first reports the bytes it already has, a finished one the full size, and a failed one
// 0.
void sendTransport(EventSender *listener, int64_t size, TransferEvent event, const DVSyncItemInfo *info)
{
    if (listener != nullptr)
        listener->sendTransportStatus(size, event, info->getGuid(), info->getName());
}

/// Digits only, at most 18 of them (so the value fits int64_t).
bool parseIndex(const std::string &text, int64_t &value)
{
    if (text.empty() || text.size() > 18)
        return false;
    int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Each step shifts the number one decimal place and adds the digit: "42" goes from 0 to 4
        // to 42.
        result = result * 10 + (c - '0');
    }
    // The output is written only after the whole text has passed, so a rejected text leaves the
    // caller's variable as it was.
    value = result;
    return true;
}

/// The reply is exactly one JSON object (nothing but white space around it). The library's
/// parser reads the first value of a text and ignores what follows, so "0", "[]" or an object
/// followed by an HTML page would otherwise pass as a reply without error. A reply with a
/// repeated member name is not one: it never reaches Qt's reader, which leaks on it.
bool isJsonObjectReply(const std::string &reply)
{
    QJsonDocument document;
    return readJsonDocument(QByteArray(reply.data(), static_cast<int>(reply.size())), document)
        && document.isObject();
}

/// The record of a transfer's item; null, after the Error "<method><noItem>" or
/// "<method><noRecord>", when the item or its record is missing.
template <typename TransferItem>
DVSyncItemInfo *recordOf(const char *method, TransferItem *item,
                         const char *noItem = ": invalid sync item",
                         const char *noRecord = ": no item info found in sync item")
{
    if (item == nullptr) {
        LOG(ERROR) << method << noItem;
        return nullptr;
    }
    // Being a template lets upload and download items share this check. The message is already
    // logged when null comes back, so callers only have to return their status.
    DVSyncItemInfo *info = item->getItem();
    if (info == nullptr)
        LOG(ERROR) << method << noRecord;
    return info;
}

/// A guid that may name a file: [A-Za-z0-9_.-], not "." or "..".
bool isSafeFileName(const std::string &name)
{
    // With ".version" appended, the longest accepted name gives a file name of 208 characters.
    if (name.empty() || name == "." || name == ".." || name.size() > 200)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                        || c == '_' || c == '.' || c == '-';
        // Separators such as "/" and "\" are outside the list, so "a/b" is refused and a guid
        // cannot lead out of the versions folder.
        if (!ok)
            return false;
    }
    return true;
}

/// What identifies the content a partial download belongs to: etag and size. Empty without an
/// etag (such a partial file is never continued).
std::string versionOf(const DVSyncItemInfo &info)
{
    const std::string etag = info.getRemoteItemEtag();
    if (etag.empty())
        return std::string();
    // An etag of abc and a size of 5000 give the text "abc", newline, "5000", newline. Either
    // value changing makes a stored record differ from the new text.
    return etag + "\n" + std::to_string(info.getSize()) + "\n";
}

/// The version a partial download file was started with, kept in a file of its own per guid.
class DownloadVersionFile
{
public:
    DownloadVersionFile(const std::string &folder, const std::string &guid)
    {
        // When the folder is empty or the guid cannot name a file, m_path stays empty. matches and
        // store then return false and remove does nothing, so such an item is downloaded without
        // resuming.
        if (!folder.empty() && isSafeFileName(guid))
            m_path = folder + "/" + guid + ".version";
    }

    bool matches(const std::string &version) const
    {
        if (m_path.empty() || version.empty())
            return false;
        // Reading and writing both use binary mode, so the newlines in the record are not
        // translated and the exact comparison below holds on each platform.
        std::ifstream in(m_path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream text;
        text << in.rdbuf();
        // The whole text must be equal. An empty or half-written record does not match, and the
        // partial file is then discarded instead of being continued with the wrong content.
        return text.str() == version;
    }
    /// Records the version before the first byte of a new partial file is written; an empty
    /// version only removes the old record.
    bool store(const std::string &version) const
    {
        if (m_path.empty())
            return false;
        // The old record goes first, so if the new one cannot be written no outdated version stays
        // beside the new partial file.
        remove();
        if (version.empty())
            return true;
        FileSystem::createFolder(FileSystem::getParentPath(m_path));
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << version;
        // The stream buffers its output, so a write error may show only on flush. Without this
        // line the result below could report success for a record that never reached the file.
        out.flush();
        return static_cast<bool>(out);
    }
    void remove() const
    {
        // The result is ignored on purpose of use: small downloads have no record, and removing
        // one that does not exist is no error here.
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }

private:
    // Full path of the record, or empty when the item cannot have one; each method checks for
    // that.
    std::string m_path;
};

/// Hands the body of one download request to the spool stream, which stays open for a repeated
/// request (the transport closes its output after each request). With a limit (a resumed
/// request) it refuses a body longer than the bytes asked for, which aborts the transfer: the
/// server is then sending the whole file.
class SpoolWriter : public OutputStream
{
public:
    SpoolWriter(OutputStream &target, int64_t limit) : m_target(target), m_limit(limit) {}

    int64_t writeBuffer(const char *bytes, int64_t length) override
    {
        // The check comes before the write, so no byte past the limit reaches the file. With 600
        // of 1000 bytes on disk the limit is 400: chunks adding up to exactly 400 pass, and the
        // next byte makes 401 and is refused with -1.
        if (m_limit >= 0 && m_received + length > m_limit) {
            m_overflowed = true;
            return -1;
        }
        // Only the bytes the target really took are counted. Zero or a negative result is passed
        // on to the transport unchanged.
        const int64_t stored = m_target.write(bytes, length);
        if (stored > 0)
            m_received += stored;
        return stored;
    }
    int close() override { return 0; }
    // This is the size of the whole spool file, including bytes from earlier attempts, and not the
    // count of this request.
    int64_t size() override { return m_target.size(); }
    void setTotalSize(int64_t size) override { m_target.setTotalSize(size); }
    int64_t getTotalSize() override { return m_target.getTotalSize(); }
    /// Only what this request wrote is dropped; nothing when it wrote nothing (a repeat after a
    /// re-login keeps the partial file).
    void reset() override
    {
        if (m_received > 0)
            m_target.reset();
        m_received = 0;
    }
    bool isFileStream() const override { return m_target.isFileStream(); }

    // Lets downloadItem tell a transfer stopped by the limit from one that failed for another
    // reason, since the HTTP status alone does not show it.
    bool overflowed() const { return m_overflowed; }

private:
    OutputStream &m_target;
    // A negative value means no limit, as used for a download from the first byte.
    int64_t m_limit;
    // Counts this request only; bytes already in the target when the writer was created are left
    // out, which is what reset depends on.
    int64_t m_received = 0;
    bool m_overflowed = false;
};

} // namespace

// --- Uploads ---------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::getItemResumeInfo(UploadDVSyncItem *item, int64_t &offset)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getItemResumeInfo";
    // The source name becomes a path segment of the upload URL, so no valid address can be built
    // without it.
    if (m_remoteSourceName.empty())
        return DVRequestStatus::InternalError;
    const DVSyncItemInfo *info = recordOf(method, item);
    if (info == nullptr)
        return DVRequestStatus::InvalidParam;
    const FileInputStream *stream = item->getStream();
    if (stream == nullptr) {
        LOG(ERROR) << method << ": invalid sync item stream (no stream attached)";
        return DVRequestStatus::InvalidParam;
    }
    if (stream->getSize() == 0) {
        LOG(ERROR) << method << ": invalid sync item stream (zero size stream attached)";
        return DVRequestStatus::InvalidParam;
    }
    if (info->getGuid().empty()) {
        LOG(ERROR) << method << ": no guid found in item info";
        return DVRequestStatus::InvalidParam;
    }
    // The checks above are what getUploadItemOffset relies on: it uses the item, its record and
    // its stream without testing them again.
    return getUploadItemOffset(item, offset);
}

// Expects an item with a record and a stream. On Success the offset is -1 when the server holds
// nothing, the value read from the Range header, or the full size when the upload is already
// complete.
DVRequestStatus DVMediaRequestManager::getUploadItemOffset(UploadDVSyncItem *item, int64_t &offset)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getUploadItemOffset";
    // Failures that do not set the offset themselves, such as an unreadable Range or a transport
    // error, leave it at 0.
    offset = 0;
    const DVSyncItemInfo *info = item->getItem();
    const int64_t size = item->getStream()->getSize();

    Request request;
    StringUtils::format(request.url, kUploadDataUrl, m_config->getSyncUrl().c_str(),
                        m_remoteSourceName.c_str());
    request.headers = {{"Content-Range", "bytes */" + std::to_string(size)},
                       {"X-nembrik-id", info->getGuid()},
                       {"X-nembrik-file-size", std::to_string(size)}};
    StringOutputStream out; // a 308 is an answer here, not a failure: send, not execute
    const HttpRequestStatus status = send(request, &out);
    const std::string reply = out.getString();

    if (status == HttpRequestStatus::ResumeIncomplete) {
        const auto found = m_responseHeaders.find("Range");
        const std::string range = found == m_responseHeaders.end() ? std::string() : found->second;
        if (range.empty()) {
            // A 308 without "Range": the server holds no byte yet, so the upload starts at 0.
            offset = -1;
            LOG(INFO) << "Item offset set to: " << offset << " (no bytes held by the server)";
            return DVRequestStatus::Success;
        }
        const std::string::size_type dash = range.find('-');
        int64_t last = 0;
        if (dash != std::string::npos && parseIndex(range.substr(dash + 1), last)) {
            offset = last;
            LOG(INFO) << "Item offset set to: " << offset;
            return DVRequestStatus::Success;
        }
        // Reached when the Range has no dash, or when the text after its first dash is not a plain
        // number: "bytes=0-" and "bytes=0-4,8-9" both end here.
        LOG(ERROR) << method << ": error parsing HTTP range headers";
        return DVRequestStatus::InvalidContentRange;
    }

    if (status == HttpRequestStatus::Ok) {
        LOG(DEBUG) << "Resume info response " << reply;
        // Server codes count only from a reply that is exactly one JSON object.
        const bool objectReply = isJsonObjectReply(reply);
        // A reply that is not an object fails through the short circuit, without asking the
        // parser. An HTML page sent with status 200 is therefore not taken for a finished upload.
        DVParseOutcome checked = parseReply(*m_mediaParser, [&](ESMPStatus &) {
            return objectReply && m_mediaParser->checkErrorMessages(reply);
        });
        if (checked.ok) {
            LOG(INFO) << "Resume is not needed, the upload was complete";
            // An offset equal to the size, 5000 for a 5000-byte file, tells the caller that no
            // bytes are left to send.
            offset = size;
            return DVRequestStatus::Success;
        }
        const std::string &code = checked.fromObjectReplyOnly(objectReply).code;
        LOG(ERROR) << method << ": SAPI error " << code << " : " << checked.message;
        offset = -1;
        // The code changes only the wording and level of the log line. Each refusal ends with
        // offset -1 and UnknownMediaException, also when no code could be read.
        if (!code.empty()) {
            if (code == "MED-1000" || code == "MED-1005") {
                LOG(WARNING) << method << ": Resume is not possible due to invalid server item: "
                             << code << ". Start from scratch";
            } else {
                LOG(ERROR) << method << ": Resume is not possible due to unexpected error: " << code
                           << ". Start from scratch";
            }
        }
        return DVRequestStatus::UnknownMediaException;
    }

    LOG(ERROR) << method << ": error sending HTTP item resume info request [HTTP code: "
               << static_cast<int>(status) << "]";
    return handleHttpError(status, reply);
}

// Changes the caller's record itself, not a copy. Sources other than "video" and records without a
// modification date are left alone, so a known creation date is never overwritten with 0.
void DVMediaRequestManager::patchCreationDateForVideos(DVSyncItemInfo *item)
{
    if (item == nullptr || m_remoteSourceName != "video")
        return;
    const int64_t modified = item->getModificationDate();
    if (modified == 0)
        return;
    LOG(DEBUG) << "Replacing video's creation_date with its modification_date before upload for item "
               << LogUtils::obfuscatePath(item->getName());
    item->setCreationDate(modified);
}

// Sends the description of the item without its content. On success the server's id is stored in
// the item's record, and uploadItemData refuses an item without that guid, so for a new item this
// call comes first.
DVRequestStatus DVMediaRequestManager::uploadItemMetaData(UploadDVSyncItem *item, int64_t *lastUpdate,
                                                          bool update)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::uploadItemMetaData";
    if (m_remoteSourceName.empty())
        return DVRequestStatus::InternalError;
    DVSyncItemInfo *info = recordOf(method, item, ": invalid upload sapi item",
                                   ": invalid upload sapi item (no item info set)");
    if (info == nullptr)
        return DVRequestStatus::InvalidParam;

    // This must come before formatting, because the JSON body is built from the record and would
    // otherwise carry the old creation date.
    patchCreationDateForVideos(info);
    std::string body;
    if (!m_mediaParser->formatMediaItemMetaData(info, body, update)) {
        LOG(ERROR) << method << ": error formatting item meta data as json object";
        return DVRequestStatus::InvalidParam;
    }

    Request request;
    StringUtils::format(request.url, kUploadMetaDataUrl, m_config->getSyncUrl().c_str(),
                        m_remoteSourceName.c_str());
    LOG(DEBUG) << method << ": Json request body to send: " << body;
    request.method = HttpMethod::POST;
    request.body = body;
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.failedLine = "";
    request.emptyLine = "Invalid empty response for sapi item metadata upload";
    const Reply result = execute(request);
    if (!result.ok())
        return result.status;
    const std::string &reply = result.text;
    LOG(DEBUG) << method << ": sapi add item metadata request response = " << reply;

    std::string serverId;
    int64_t serverTime = 0;
    // The reader needs a record to write the returned fields into. A clone takes them and is
    // destroyed on return, so the caller's record changes only through setGuid below.
    std::unique_ptr<DVSyncItemInfo> discarded(info->clone());
    DVParseOutcome parsed = parseReply(*m_itemParser, [&](ESMPStatus &status) {
        return m_itemParser->parseMediaAddItem(reply, m_jsonListKey, serverId, &serverTime, &status,
                                               discarded.get());
    });
    if (parsed.ok) {
        if (lastUpdate != nullptr)
            *lastUpdate = serverTime;
        // A reply without an id is still a success, and the guid the record already has is kept.
        if (!serverId.empty()) {
            LOG(DEBUG) << method << ": server id " << serverId;
            info->setGuid(serverId);
        }
        return DVRequestStatus::Success;
    }
    return refused(method, parsed.fromObjectReplyOnly(isJsonObjectReply(reply)),
                   ": error parsing sapi return message", ServerErrorScope::UploadItemMetaData);
}

// Sends the content from the stream's current position to its end. The caller resumes an upload by
// positioning the stream beforehand; at position 0 the whole file goes out without a
// Content-Range.
DVRequestStatus DVMediaRequestManager::uploadItemData(UploadDVSyncItem *item, int64_t *lastUpdate,
                                                      EventSender *listener,
                                                      HttpConnectionUploadObserver *observer,
                                                      DVSyncItemInfo *response)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::uploadItemData";
    if (m_remoteSourceName.empty())
        return DVRequestStatus::InternalError;
    DVSyncItemInfo *info = recordOf(method, item);
    if (info == nullptr)
        return DVRequestStatus::InvalidParam;
    // Kept until the reply arrives, where the id the server returns must equal it.
    const std::string guid = info->getGuid();
    if (guid.empty()) {
        LOG(ERROR) << method << ": no guid found in item info";
        return DVRequestStatus::InvalidParam;
    }
    FileInputStream *stream = item->getStream();
    if (stream == nullptr) {
        LOG(ERROR) << method << ": invalid sync item stream (no stream attached)";
        return DVRequestStatus::InvalidParam;
    }
    const int64_t size = stream->getSize();
    if (size == 0) {
        LOG(ERROR) << method << ": invalid sync item stream (zero size stream attached)";
        return DVRequestStatus::InvalidParam;
    }

    // The data may go to a host of its own; when no upload URL is configured the sync URL is used.
    // The metadata and offset requests always use the sync URL.
    std::string base = m_config->getUploadUrl();
    if (base.empty())
        base = m_config->getSyncUrl();
    Request request;
    StringUtils::format(request.url, kUploadDataUrl, base.c_str(), m_remoteSourceName.c_str());

    sendTransport(listener, info->getSize(), SEND_DATA_BEGIN, info);
    const int64_t position = stream->getPosition();
    if (position > 0) {
        // The last byte is given inclusively, hence size - 1: from position 2000 of a 5000-byte
        // file the header reads "bytes 2000-4999/5000".
        std::string range;
        StringUtils::format(range, "bytes %lld-%lld/%lld", static_cast<long long>(position),
                            static_cast<long long>(size - 1), static_cast<long long>(size));
        request.headers["Content-Range"] = range;
        sendTransport(listener, position, DATA_SENT, info);
    }
    const std::string contentType = info->getContentType();
    // Headers are set one by one from here on. Assigning a whole map, as other methods do, would
    // drop the Content-Range set above for a resumed upload.
    request.headers["Content-Type"] = contentType.empty() ? "application/octet-stream" : contentType;
    request.headers["X-nembrik-id"] = guid;
    request.headers["X-nembrik-file-size"] = std::to_string(size);
    request.method = HttpMethod::POST;
    request.input = stream;
    request.uploadObserver = observer;
    request.cancelable = true;
    StringOutputStream out; // 206 counts as an answer: send, not execute
    const HttpRequestStatus status = send(request, &out);
    const std::string reply = out.getString();

    if (status == HttpRequestStatus::Ok || status == HttpRequestStatus::PartialContent) {
        sendTransport(listener, info->getSize(), DATA_SENT, info);
        if (reply.empty()) {
            LOG(ERROR) << method << ": invalid sapi response";
            return DVRequestStatus::InvalidResponse;
        }
        LOG(DEBUG) << method << ": item add result = " << reply;
        std::string serverId;
        int64_t serverTime = 0;
        // Declared outside the if so that the clone lives until the method returns; response
        // points into it when the caller passed null.
        std::unique_ptr<DVSyncItemInfo> scratch;
        if (response == nullptr) {
            scratch.reset(info->clone());
            response = scratch.get();
        }
        DVParseOutcome parsed = parseReply(*m_itemParser, [&](ESMPStatus &status) {
            return m_itemParser->parseMediaAddItem(reply, m_jsonListKey, serverId, &serverTime,
                                                   &status, response);
        });
        if (parsed.ok) {
            // The server must confirm the same item the content was sent for. An empty or
            // different id makes the upload fail, and lastUpdate is then not written.
            if (serverId != guid) {
                LOG(ERROR) << method << ": add item error: item id mismatch!";
                return DVRequestStatus::InvalidResponse;
            }
            if (lastUpdate != nullptr)
                *lastUpdate = serverTime;
            return DVRequestStatus::Success;
        }
        // A code from a genuine object reply takes precedence. Without one, the parser's own
        // status decides what the caller gets.
        if (parsed.fromObjectReplyOnly(isJsonObjectReply(reply)).hasServerError()) {
            LOG(ERROR) << method << ": error " << parsed.code << " : " << parsed.message;
            return DVRequestStatusUtils::fromServerErrorCode(parsed.code,
                                                             ServerErrorScope::UploadItemData);
        }
        LOG(ERROR) << method << ": error parsing sapi return message";
        return DVRequestStatusUtils::fromParserStatus(parsed.status);
    }

    // A cancelled upload is a normal outcome and gets no error line, but it still reports 0 to the
    // listener and returns through handleHttpError.
    if (status != HttpRequestStatus::Canceled)
        LOG(ERROR) << method << ": error sending upload request";
    sendTransport(listener, 0, DATA_SENT, info);
    return handleHttpError(status, reply);
}

// --- Download --------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::downloadItem(DownloadDVSyncItem *item, EventSender *listener)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::downloadItem";
    const DVSyncItemInfo *info = recordOf(method, item);
    if (info == nullptr)
        return DVRequestStatus::InvalidParam;
    // An item without an address gets the same result as one whose address the server refuses with
    // Forbidden, so the caller handles both by refreshing the item's information.
    const std::string url = info->getRemoteItemUrl();
    if (url.empty()) {
        LOG(WARNING) << "No download url found in item info, consider as expired in order to update it...";
        return DVRequestStatus::Expired;
    }
    FileOutputStream *stream = item->getStream();
    if (stream == nullptr) {
        LOG(ERROR) << method << ": invalid output stream in sync item";
        return DVRequestStatus::InvalidParam;
    }
    LOG(DEBUG) << method << ": media item url to fetch: " << url;

    const int64_t total = info->getSize();
    const std::string version = versionOf(*info);
    const DownloadVersionFile versionFile(m_config->getCacheFolder() + kDownloadVersionsFolder,
                                          info->getGuid());
    // The bytes already in the spool file decide the path: none starts a full download, fewer than
    // the total resumes, and the exact total needs no request.
    int64_t partial = stream->size();
    // This check precedes the size comparisons, because a file of the right length could still
    // hold another version. Small downloads have no record, so a partial file of a 40000-byte item
    // always ends here and starts over.
    if (partial > 0 && !versionFile.matches(version)) {
        LOG(INFO) << method << ": the partial file of item '" << info->getId()
                  << "' was started for another version, downloading it from scratch";
        stream->reset();
        partial = stream->size();
    }

    std::string range;
    if (partial > 0) {
        if (total == 0) {
            LOG(ERROR) << method << ": item info has zero size - can't complete download request";
            return DVRequestStatus::InvalidParam;
        }
        // The record matched and every byte is there, so the record has served its purpose and is
        // removed with no request sent.
        if (partial == total) {
            LOG(WARNING) << method << ": partial item is already the whole content, no download is done";
            versionFile.remove();
            stream->close();
            return DVRequestStatus::Success;
        }
        // More bytes than the item has cannot be a prefix of it. The file is emptied now, so the
        // next attempt finds no partial data and downloads from the start.
        if (partial > total) {
            LOG(ERROR) << method << ": partial item downloaded is bigger (" << partial
                       << " bytes) than the final item size (" << total << " bytes)";
            LOG(INFO) << "item '" << info->getId()
                      << "' can't be resumed, will be downloaded from scratch next time";
            stream->reset();
            stream->close();
            return DVRequestStatus::InvalidContentRange;
        }
        // Both ends are inclusive: with 600 of 1000 bytes present the header is "bytes=600-999",
        // which asks for 400 bytes.
        StringUtils::format(range, "bytes=%lld-%lld", static_cast<long long>(partial),
                            static_cast<long long>(total - 1));
    } else if (total > kLargestUnrecordedDownload && !versionFile.store(version) && !version.empty()) {
        // Failing to store the record does not stop the download, it only rules out resuming it.
        // Without an etag there is nothing to record, so no warning is given.
        LOG(WARNING) << method << ": cannot record the version of the download of item '"
                     << info->getId() << "'; an interrupted download will start over";
    }

    sendTransport(listener, total, RECEIVE_DATA_BEGIN, info);
    if (partial > 0)
        sendTransport(listener, partial, DATA_RECEIVED, info);

    // One request with its own writer. It is called a second time when a resumed request has to be
    // repeated as a full one.
    auto transfer = [&](bool resume, bool &overflowed) {
        Request request; // the download URL carries its own grant: no authorization
        request.url = url;
        if (resume)
            request.headers = {{"Range", range}};
        request.authenticate = false;
        request.cancelable = true;
        // The limit for a resumed request is what is still missing, 400 bytes for 600 of 1000. A
        // new writer per call starts its count at zero.
        SpoolWriter writer(*stream, resume ? total - partial : -1);
        const HttpRequestStatus result = send(request, &writer);
        overflowed = writer.overflowed();
        return result;
    };

    bool overflowed = false;
    HttpRequestStatus status = transfer(partial > 0, overflowed);
    // A server that honours the range answers PartialContent. Ok means the body starts at byte 0,
    // and an overflow means more came than was asked for; in both cases the file now holds mixed
    // content.
    if (partial > 0 && (status == HttpRequestStatus::Ok || overflowed)) {
        // The server ignored the Range and sends the whole file: start the file over.
        LOG(WARNING) << method << ": the server answered the range request of item '" << info->getId()
                     << "' with the whole content, downloading it from scratch";
        // The file must be emptied before the second request, or the full content would be
        // appended after the old bytes. The record is then written anew for the content about to
        // arrive.
        stream->reset();
        versionFile.store(version);
        partial = 0;
        status = transfer(false, overflowed);
    }
    // The size is taken while the stream is still open and covers the whole file, so it can be
    // compared with the total for resumed and full downloads alike.
    const int64_t received = stream->size();
    stream->close();

    if ((status == HttpRequestStatus::Ok || status == HttpRequestStatus::PartialContent) && received != total) {
        // The transport can report a reply cut short by the peer as complete: the bytes on disk
        // decide. The partial file and its version stay for the next attempt to resume.
        LOG(ERROR) << method << ": download of item '" << info->getId() << "' ended after " << received
                   << " of " << total << " bytes";
        return DVRequestStatus::NetworkError;
    }
    if (status == HttpRequestStatus::Ok || status == HttpRequestStatus::PartialContent) {
        sendTransport(listener, total, DATA_RECEIVED, info);
        // The record goes only after the length check has passed. From here the file is complete
        // and no later call may treat it as partial.
        versionFile.remove();
        return DVRequestStatus::Success;
    }
    if (status == HttpRequestStatus::Canceled)
        LOG(INFO) << method << ": downloading item canceled by the user (http status = "
                  << static_cast<int>(status) << ")";
    else
        LOG(ERROR) << method << ": error downloading item (http status = " << static_cast<int>(status) << ")";
    sendTransport(listener, 0, DATA_RECEIVED, info);
    // Forbidden is read as a download address that is no longer valid, not as a lack of rights to
    // the item.
    if (status == HttpRequestStatus::Forbidden)
        return DVRequestStatus::Expired;
    // The body went to the spool stream, so there is no reply text to pass on.
    return handleHttpError(status, std::string());
}

// --- Trash -----------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::deleteItem(const std::string &guid)
{
    return _deleteItemToTrash(guid, kDeleteItemUrl);
}

DVRequestStatus DVMediaRequestManager::deleteFolder(const std::string &guid)
{
    return _deleteItemToTrash(guid, kDeleteFolderUrl);
}

// Common path of deleteItem and deleteFolder, which differ only in the URL format. An empty guid
// is refused before a request is built.
DVRequestStatus DVMediaRequestManager::_deleteItemToTrash(const std::string &guid, const char *urlFormat)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::_deleteItemToTrash";
    if (guid.empty()) {
        LOG(ERROR) << method << ": no guid found in item info";
        return DVRequestStatus::InvalidParam;
    }
    if (urlFormat == nullptr || *urlFormat == '\0') {
        LOG(ERROR) << method << ": invalid url format parameter";
        return DVRequestStatus::InvalidParam;
    }
    Request request;
    StringUtils::format(request.url, urlFormat, m_config->getSyncUrl().c_str(), guid.c_str());
    request.method = HttpMethod::POST;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}};
    request.operation = method;
    request.failedLine = ": error sending delete to trash request";
    const Reply result = execute(request);
    if (!result.ok())
        return result.status;
    const std::string &reply = result.text;
    // An empty body is accepted as success here, unlike in uploadItemData, where it is an invalid
    // response.
    if (reply.empty())
        return DVRequestStatus::Success;
    // Server codes count only from a reply that is exactly one JSON object.
    const bool isObject = isJsonObjectReply(reply);
    DVParseOutcome checked = parseReply(*m_mediaParser, [&](ESMPStatus &) {
        // Both conditions must hold for success. The parser is asked first even when the reply is
        // not an object; any code it finds then is filtered by fromObjectReplyOnly below.
        return m_mediaParser->checkErrorMessages(reply) && isObject;
    });
    if (checked.ok)
        return DVRequestStatus::Success;
    const std::string &code = checked.fromObjectReplyOnly(isObject).code;
    if (!code.empty()) {
        LOG(ERROR) << method << ": SAPI error " << code << " : " << checked.message;
        return DVRequestStatusUtils::fromServerErrorCode(code, ServerErrorScope::DeleteItemToTrash);
    }
    // Reached when the reply carries no usable server code, for example an HTML page sent with a
    // success status. The item is then not reported as deleted.
    LOG(ERROR) << method << ": invalid reply to the delete to trash request";
    return DVRequestStatus::InvalidResponse;
}

// --- Folder save -----------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::saveFolder(DVFolderItemInfo *folder, std::string &guid,
                                                  uint64_t *serverTime)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::saveFolder";
    if (folder == nullptr) {
        LOG(ERROR) << method << ": invalid folder sapi item";
        return DVRequestStatus::InvalidParam;
    }
    DVFolderJsonParser formatter;
    std::string body;
    // The result is kept in a variable so that the body is logged before a formatting failure
    // returns.
    const bool formatted = formatter.formatItem(folder, body);
    LOG(DEBUG) << method << ": Folder to be uploaded: " << body;
    if (!formatted) {
        LOG(ERROR) << method << ": error formatting folder as json object";
        return DVRequestStatus::InvalidParam;
    }

    Request request;
    StringUtils::format(request.url, kSaveFolderUrl, m_config->getSyncUrl().c_str());
    request.method = HttpMethod::POST;
    request.body = body;
    request.headers = {{"Content-Type", "application/json"}};
    request.failedLine = "";
    const Reply result = execute(request);
    if (!result.ok())
        return result.status;
    const std::string &reply = result.text;
    LOG(DEBUG) << method << ": Save folder response " << reply;
    return parseSaveFolderResponse(reply, guid, serverTime);
}

DVRequestStatus DVMediaRequestManager::parseSaveFolderResponse(const std::string &reply,
                                                               std::string &guid, uint64_t *serverTime)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::parseSaveFolderResponse";
    // The reader works with a signed time while the caller's output is unsigned, so the value
    // passes through this local and is converted below.
    int64_t lastUpdate = 0;
    DVParseOutcome parsed = parseReply(*m_itemParser, [&](ESMPStatus &status) {
        // The reader writes straight into the caller's guid, so the guid counts only when Success
        // is returned.
        return m_itemParser->parseSaveFolder(reply, guid, &lastUpdate, &status);
    });
    if (parsed.ok) {
        // Zero or a negative time becomes 0; converting -5 directly would give a huge unsigned
        // number. A null pointer means the caller does not need the time.
        if (serverTime != nullptr)
            *serverTime = lastUpdate > 0 ? static_cast<uint64_t>(lastUpdate) : 0;
        return DVRequestStatus::Success;
    }
    // Server codes count only from a reply that is exactly one JSON object.
    return refused(method, parsed.fromObjectReplyOnly(isJsonObjectReply(reply)),
                   ": error parsing save folder response:" +
                       std::to_string(static_cast<int>(parsed.status)),
                   ServerErrorScope::SaveFolder);
}

} // namespace Nembrik
