// Validation status of uploaded files and the log upload of the media request manager.

#include "dovaris/DVMediaRequestManager.h"

#include "base/oauth2/Base64Utils.h"
#include "client/SyncManagerConfig.h"
#include "ioStream/FileInputStream.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

namespace Nembrik {

// Asks the server for the validation status of a set of items, and uploads a log archive.
// getValidationStatus turns its map into a JSON body, posts it through execute and hands the reply
// text to parseGetValidationStatusResponse, which fills the caller's states map or turns the
// server's error code into a DVRequestStatus. sendLog works apart from these two: it streams the
// file at the given path to an endpoint of its own and parses nothing from the answer.
DVRequestStatus DVMediaRequestManager::getValidationStatus(const std::map<std::string, std::string> &items,
                                                           std::map<std::string, std::string> &states)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getValidationStatus";
    Request request;
    StringUtils::format(request.url, "%s/sapi/media?action=get-validation-status",
                        m_config->getSyncUrl().c_str());
    std::string &body = request.body;
    // The body is built in place inside the request, so a formatting failure returns InternalError
    // before anything is sent.
    if (!m_mediaParser->formatGetValidationStatus(body, items)) {
        LOG(ERROR) << method << ": error formatting json object for validation status";
        return DVRequestStatus::InternalError;
    }
    request.method = HttpMethod::POST;
    request.headers = {{"Content-Type", "application/json"}};
    request.operation = method;
    request.failedLine = ": error sending request";
    LOG(DEBUG) << method << ": request: " << body;
    const Reply reply = execute(request);
    if (!reply.ok())
        return reply.status;
    return parseGetValidationStatusResponse(reply.text, states);
}

DVRequestStatus DVMediaRequestManager::parseGetValidationStatusResponse(const std::string &reply,
                                                                        std::map<std::string, std::string> &states)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::parseGetValidationStatusResponse";
    LOG(DEBUG) << "response returned: " << reply;
    // The validation reader does not look for the server's error object: read it too, so that
    // its code decides the result.
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        // The right side of || runs only when the reader has failed, and the comma operator makes
        // its value false whatever checkErrorMessages returns. A reply the reader rejects
        // therefore stays a failure, and the extra call matters only for what it leaves in the
        // parser.
        return m_mediaParser->parseGetValidationResponse(reply, states, status) ||
               (m_mediaParser->checkErrorMessages(reply), false);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    return refused(method, parsed, ": error parsing validation status response: " + reply,
                   [](const std::string &code) {
                       if (code == "MED-1000")
                           return DVRequestStatus::UnknownMediaException;
                       if (code == "COM-1011")
                           return DVRequestStatus::MissingRequiredParameter;
                       if (code == "MED-1029")
                           return DVRequestStatus::FolderAccessDenied;
                       if (code == "MED-1030")
                           return DVRequestStatus::FolderNotFound;
                       // Codes without a branch above end here, so a new server code changes
                       // nothing for callers until it gets its own line.
                       return DVRequestStatus::GenericError;
                   });
}

DVRequestStatus DVMediaRequestManager::sendLog(const std::string &path)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::sendLog";
    FileInputStream archive(path);
    const int64_t size = archive.getSize();
    // A size of zero and a negative size are both rejected here, before the size is written into a
    // header.
    if (size <= 0) {
        LOG(ERROR) << method << ": no data to transfer";
        return DVRequestStatus::InvalidParam;
    }
    LOG(DEBUG) << method << ": log file size is " << size;

    Request request; // outside the session: the log service knows the user by id only
    request.url = m_config->getSyncUrl() + "/client-log";
    request.method = HttpMethod::POST;
    // The request holds only a pointer to the local stream, which must stay alive until execute
    // returns.
    request.input = &archive;
    // The Basic credentials are the user id, a colon and no password: the id "u7" gives "u7:",
    // which is sent as "dTc6".
    request.headers = {{"Content-Type", "application/zip"},
                       {"X-nembrik-file-size", std::to_string(size)},
                       {"Authorization", "Basic " + base64Encode(m_config->getUserId() + ":")}};
    request.session = false;
    request.operation = method;
    request.failedLine = "";
    const Reply reply = execute(request);
    LOG(DEBUG) << method << " response returned = " << reply.text;
    // The reply of a 2xx reaches the log too.
    return reply.http == HttpRequestStatus::Ok ? handleHttpError(reply.http, reply.text) : reply.status;
}

} // namespace Nembrik
