// Validation status of uploaded files and the log upload of the media request manager.

#include "dovaris/DVMediaRequestManager.h"

#include "base/oauth2/Base64Utils.h"
#include "client/SyncManagerConfig.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

namespace Nembrik {

DVRequestStatus DVMediaRequestManager::getValidationStatus(const std::map<std::string, std::string> &items,
                                                           std::map<std::string, std::string> &states)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getValidationStatus";
    std::string url;
    StringUtils::format(url, "%s/sapi/media?action=get-validation-status", m_config->getSyncUrl().c_str());
    std::string body;
    if (!m_mediaParser->formatGetValidationStatus(body, items)) {
        LOG(ERROR) << method << ": error formatting json object for validation status";
        return DVRequestStatus::InternalError;
    }
    m_connection->setRequestHeader("Content-Type", "application/json");
    LOG(DEBUG) << method << ": request: " << body;
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(url, HttpMethod::POST, body.c_str(), &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": error sending request";
        return handleHttpError(status, reply.getString());
    }
    return parseGetValidationStatusResponse(reply.getString(), states);
}

DVRequestStatus DVMediaRequestManager::parseGetValidationStatusResponse(const std::string &reply,
                                                                        std::map<std::string, std::string> &states)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::parseGetValidationStatusResponse";
    LOG(DEBUG) << "response returned: " << reply;
    ESMPStatus status = ESMP_OK;
    if (m_mediaParser->parseGetValidationResponse(reply, states, status))
        return DVRequestStatus::Success;
    // The validation reader does not look for the server's error object: read it here so that
    // its code decides the result.
    m_mediaParser->checkErrorMessages(reply);
    const std::string code = m_mediaParser->getLastErrorCode();
    const std::string message = m_mediaParser->getLastErrorMessage();
    if (code.empty() || message.empty()) {
        LOG(ERROR) << method << ": error parsing validation status response: " << reply;
        return DVRequestStatusUtils::fromParserStatus(status);
    }
    LOG(ERROR) << method << ": sapi error " << code << " : " << message;
    if (code == "MED-1000")
        return DVRequestStatus::UnknownMediaException;
    if (code == "COM-1011")
        return DVRequestStatus::MissingRequiredParameter;
    if (code == "MED-1029")
        return DVRequestStatus::FolderAccessDenied;
    if (code == "MED-1030")
        return DVRequestStatus::FolderNotFound;
    return DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::sendLog(const std::string &path)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::sendLog";
    FileInputStream archive(path);
    const int64_t size = archive.getSize();
    if (size <= 0) {
        LOG(ERROR) << method << ": no data to transfer";
        return DVRequestStatus::InvalidParam;
    }
    const std::string url = m_config->getSyncUrl() + "/client-log";
    LOG(DEBUG) << method << ": log file size is " << size;

    m_connection->setRequestHeader("Accept", "*/*");
    m_connection->setRequestHeader("Content-Type", "application/zip");
    m_connection->setRequestHeader("X-nembrik-file-size", std::to_string(size));
    m_connection->setRequestHeader("Authorization", "Basic " + base64Encode(m_config->getUserId() + ":"));
    StringOutputStream reply;
    const HttpRequestStatus status = m_connection->request(url, HttpMethod::POST, &archive, &reply);
    LOG(DEBUG) << method << " response returned = " << reply.getString();
    m_connection->reset();
    return handleHttpError(status, reply.getString());
}

} // namespace Nembrik
