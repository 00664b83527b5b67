// Account, link and thumbnail operations of the media request manager.

#include "dovaris/DVMediaRequestManager.h"

#include "client/SyncManagerConfig.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <exception>

namespace Nembrik {

namespace {

const char *const kJsonContentType = "application/json";
const char *const kNoBody = nullptr;

std::string urlOf(SyncManagerConfig *config, const char *urlTemplate)
{
    std::string url;
    StringUtils::format(url, urlTemplate, config->getSyncUrl().c_str());
    return url;
}

/// The server error code rule: with the parser's code and message, the Error line and the
/// code's status; without them, the operation's own line and the parser status's result.
template <typename CodeMap>
DVRequestStatus mapParserFailure(const char *method, const std::string &code, const std::string &message,
                                 ESMPStatus status, const std::string &parseErrorLine, CodeMap mapCode)
{
    if (code.empty() || message.empty()) {
        LOG(ERROR) << method << parseErrorLine;
        return DVRequestStatusUtils::fromParserStatus(status);
    }
    LOG(ERROR) << method << ": sapi error " << code << " : " << message;
    return mapCode(code);
}

DVRequestStatus alwaysGenericError(const std::string &) { return DVRequestStatus::GenericError; }

} // namespace

// --- Account ---------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::saveEmail(const std::string &email)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::saveEmail";
    std::string body;
    try {
        body = m_mediaParser->formatUserEmail(email);
    } catch (const std::exception &e) {
        LOG(ERROR) << method << ": error formatting json object for save user email: " << e.what();
        return DVRequestStatus::InternalError;
    }
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/profile/email?action=save"),
                                                    HttpMethod::POST, body.c_str(), &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": error sending sapi request";
        return handleHttpError(status, reply.getString());
    }
    const std::string &text = reply.getString();
    if (text.empty()) {
        LOG(ERROR) << method << ": invalid sapi response";
        return DVRequestStatus::InvalidResponse;
    }
    LOG(DEBUG) << "response returned = " << text;
    if (m_mediaParser->checkErrorMessages(text))
        return DVRequestStatus::Success;
    const std::string code = m_mediaParser->getLastErrorCode();
    LOG(ERROR) << method << ": SAPI error " << code << " : " << m_mediaParser->getLastErrorMessage();
    return code == "PRO-1107" ? DVRequestStatus::EmailAlreadyExisting : DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::validateEmail()
{
    static const char *const method = "Nembrik::DVMediaRequestManager::validateEmail";
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/profile/email?action=validate"),
                                                    HttpMethod::POST, kNoBody, &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": error sending sapi request";
        return handleHttpError(status, reply.getString());
    }
    const std::string &text = reply.getString();
    if (text.empty()) {
        LOG(ERROR) << method << ": invalid sapi response";
        return DVRequestStatus::InvalidResponse;
    }
    LOG(DEBUG) << "response returned = " << text;
    if (m_mediaParser->checkErrorMessages(text))
        return DVRequestStatus::Success;
    LOG(ERROR) << method << ": SAPI error " << m_mediaParser->getLastErrorCode() << " : "
               << m_mediaParser->getLastErrorMessage();
    return DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::acceptTerms()
{
    static const char *const method = "Nembrik::DVMediaRequestManager::acceptTerms";
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/profile/terms?action=accept"),
                                                    HttpMethod::POST, kNoBody, &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": error sending sapi request";
        return handleHttpError(status, reply.getString());
    }
    const std::string &text = reply.getString();
    if (text.empty() || m_mediaParser->checkErrorMessages(text))
        return DVRequestStatus::Success;
    LOG(ERROR) << method << ": SAPI error " << m_mediaParser->getLastErrorCode() << " : "
               << m_mediaParser->getLastErrorMessage();
    return DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::getUserRoles(std::set<std::string> &roles)
{
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/profile/role?action=get"),
                                                    HttpMethod::GET, kNoBody, &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << "Nembrik::DVMediaRequestManager::getUserRoles: error sending request";
        return handleHttpError(status, reply.getString());
    }
    return parseUserRolesResponse(reply.getString(), roles);
}

DVRequestStatus DVMediaRequestManager::parseUserRolesResponse(const std::string &reply,
                                                              std::set<std::string> &roles)
{
    ESMPStatus status = ESMP_OK;
    if (m_mediaParser->parseGetUserRoles(reply, roles, status))
        return DVRequestStatus::Success;
    return mapParserFailure("Nembrik::DVMediaRequestManager::parseUserRolesResponse",
                            m_mediaParser->getLastErrorCode(), m_mediaParser->getLastErrorMessage(), status,
                            ": error parsing user role response: " + reply, alwaysGenericError);
}

DVRequestStatus DVMediaRequestManager::getCurrentSubsciption(Subscription &subscription)
{
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/subscription?action=get"),
                                                    HttpMethod::GET, kNoBody, &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << "Nembrik::DVMediaRequestManager::getCurrentSubsciption: error sending request";
        return handleHttpError(status, reply.getString());
    }
    return parseCurrentSubscriptionResponse(reply.getString(), subscription);
}

DVRequestStatus DVMediaRequestManager::parseCurrentSubscriptionResponse(const std::string &reply,
                                                                        Subscription &subscription)
{
    ESMPStatus status = ESMP_OK;
    if (m_mediaParser->parseCurrentSubscription(reply, subscription, status))
        return DVRequestStatus::Success;
    return mapParserFailure("Nembrik::DVMediaRequestManager::parseCurrentSubscriptionResponse",
                            m_mediaParser->getLastErrorCode(), m_mediaParser->getLastErrorMessage(), status,
                            ": error parsing subscription response: " + reply, [](const std::string &code) {
                                return code == "SUB-1002" ? DVRequestStatus::PaymentRequired
                                                          : DVRequestStatus::GenericError;
                            });
}

DVRequestStatus DVMediaRequestManager::getSubcriptionPlans(std::vector<SubscriptionPlan> &plans)
{
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/subscription/plan?action=get"),
                                                    HttpMethod::GET, kNoBody, &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << "Nembrik::DVMediaRequestManager::getSubcriptionPlans: error sending request";
        return handleHttpError(status, reply.getString());
    }
    return parseCurrentSubscriptionPlansResponse(reply.getString(), plans);
}

DVRequestStatus DVMediaRequestManager::parseCurrentSubscriptionPlansResponse(const std::string &reply,
                                                                             std::vector<SubscriptionPlan> &plans)
{
    ESMPStatus status = ESMP_OK;
    if (m_mediaParser->parseSubscriptionPlans(reply, plans, status))
        return DVRequestStatus::Success;
    return mapParserFailure("Nembrik::DVMediaRequestManager::parseCurrentSubscriptionPlansResponse",
                            m_mediaParser->getLastErrorCode(), m_mediaParser->getLastErrorMessage(), status,
                            ": error parsing subscription response: " + reply, alwaysGenericError);
}

DVRequestStatus DVMediaRequestManager::getRootFolderGuid(std::string &guid)
{
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/media/folder/root?action=get"),
                                                    HttpMethod::GET, kNoBody, &reply, true, false);
    if (status != HttpRequestStatus::Ok)
        return handleHttpError(status, reply.getString());
    LOG(DEBUG) << "Nembrik::DVMediaRequestManager::getRootFolderGuid: Get root folders response: "
               << reply.getString();
    return parseGetMagicFolderGuidResponse(reply.getString(), guid);
}

DVRequestStatus DVMediaRequestManager::parseGetMagicFolderGuidResponse(const std::string &reply,
                                                                       std::string &guid)
{
    ESMPStatus status = ESMP_OK;
    if (m_itemParser->parseGetMagicFolderGuid(reply, guid, &status))
        return DVRequestStatus::Success;
    return mapParserFailure("Nembrik::DVMediaRequestManager::parseGetMagicFolderGuidResponse",
                            m_itemParser->getLastErrorCode(), m_itemParser->getLastErrorMessage(), status,
                            ": error parsing root folder response (status " + std::to_string(int(status)) + ")",
                            alwaysGenericError);
}

// --- Links -----------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::getMediaLink(std::string &url, const std::vector<std::string> &itemIds)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getMediaLink";
    std::string body;
    if (!m_mediaParser->formatGetMediaLink(body, itemIds)) {
        LOG(ERROR) << method << ": error formatting json object for media link";
        return DVRequestStatus::InternalError;
    }
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    LOG(DEBUG) << method << ": request: " << body;
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/media/set?action=save"),
                                                    HttpMethod::POST, body.c_str(), &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": error sending request";
        return handleHttpError(status, reply.getString());
    }
    return parseGetMediaLinkResponse(reply.getString(), url);
}

DVRequestStatus DVMediaRequestManager::parseGetMediaLinkResponse(const std::string &reply, std::string &url)
{
    LOG(DEBUG) << "response returned: " << reply;
    ESMPStatus status = ESMP_OK;
    if (m_mediaParser->parseGetMediaLinkResponse(reply, url, status))
        return DVRequestStatus::Success;
    return mapParserFailure("Nembrik::DVMediaRequestManager::parseGetMediaLinkResponse",
                            m_mediaParser->getLastErrorCode(), m_mediaParser->getLastErrorMessage(), status,
                            ": error parsing media link response: " + reply, alwaysGenericError);
}

DVRequestStatus DVMediaRequestManager::getFolderLinks(const std::vector<std::string> &ids, const std::string &key,
                                                      std::vector<FolderLink> &links)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getFolderLinks";
    std::string body;
    try {
        body = m_mediaParser->formatGetLinkRequest(ids, key);
    } catch (const std::exception &e) {
        LOG(ERROR) << method << ": error formatting json object for folder links request: " << e.what();
        return DVRequestStatus::InternalError;
    }
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/link?action=get"), HttpMethod::POST,
                                                    body.c_str(), &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": HTTP request failed with status code " << static_cast<int>(status);
        return handleHttpError(status, reply.getString());
    }
    const std::string &text = reply.getString();
    if (text.empty()) {
        LOG(ERROR) << method << ": invalid sapi media count response";
        return DVRequestStatus::InvalidResponse;
    }
    LOG(DEBUG) << "response returned = " << text;
    ESMPStatus parserStatus = ESMP_OK;
    if (m_mediaParser->parseGetFolderLinksResponse(text, links, parserStatus))
        return DVRequestStatus::Success;
    LOG(ERROR) << method << ": sapi error " << m_mediaParser->getLastErrorCode() << " : "
               << m_mediaParser->getLastErrorMessage();
    return DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::getFolderLinksByFolderIds(const std::vector<std::string> &folderIds,
                                                                 std::vector<FolderLink> &links)
{
    if (folderIds.empty()) {
        LOG(ERROR) << "Nembrik::DVMediaRequestManager::getFolderLinksByFolderIds: no folder id specified";
        return DVRequestStatus::InvalidParam;
    }
    return getFolderLinks(folderIds, "folderids", links);
}

DVRequestStatus DVMediaRequestManager::getFolderLinksByLinkIds(const std::vector<std::string> &linkIds,
                                                               std::vector<FolderLink> &links)
{
    if (linkIds.empty()) {
        LOG(ERROR) << "Nembrik::DVMediaRequestManager::getFolderLinksByLinkIds: no link id specified";
        return DVRequestStatus::InvalidParam;
    }
    return getFolderLinks(linkIds, "ids", links);
}

DVRequestStatus DVMediaRequestManager::saveFolderLink(LinkInfo &link, const std::string &folderId,
                                                      bool sendPermissions, const LinkPermissions &permissions)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::saveFolderLink";
    std::string body;
    std::string loggedBody;
    try {
        body = m_mediaParser->formatSaveFolderLinkRequest(folderId, sendPermissions, permissions);
        // The Debug line shows the same body with the password replaced as a whole.
        LinkPermissions masked = permissions;
        if (!masked.password.empty())
            masked.password = "********";
        loggedBody = m_mediaParser->formatSaveFolderLinkRequest(folderId, sendPermissions, masked);
    } catch (const std::exception &e) {
        LOG(ERROR) << method << ": error formatting json object for folder link save: " << e.what();
        return DVRequestStatus::InternalError;
    }
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    LOG(DEBUG) << method << ": request: " << loggedBody;
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/link/folder?action=save"),
                                                    HttpMethod::POST, body.c_str(), &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": error sending request";
        return handleHttpError(status, reply.getString());
    }
    LOG(DEBUG) << method << ": response: " << reply.getString();
    ESMPStatus parserStatus = ESMP_OK;
    if (m_mediaParser->parseSaveFolderLinkResponse(reply.getString(), link, parserStatus))
        return DVRequestStatus::Success;
    LOG(ERROR) << method << ": sapi error " << m_mediaParser->getLastErrorCode() << " : "
               << m_mediaParser->getLastErrorMessage();
    return DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::deleteFolderLink(const std::string &folderId)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::deleteFolderLink";
    if (folderId.empty()) {
        LOG(ERROR) << method << ": folder id is empty";
        return DVRequestStatus::InvalidParam;
    }
    std::string body;
    try {
        body = m_mediaParser->formatDeleteFolderLinkRequest(folderId);
    } catch (const std::exception &e) {
        LOG(ERROR) << method << ": error formatting json object for folder link delete: " << e.what();
        return DVRequestStatus::InternalError;
    }
    m_connection->setRequestHeader("Content-Type", kJsonContentType);
    StringOutputStream reply;
    const HttpRequestStatus status = performRequest(urlOf(m_config, "%s/sapi/link?action=delete"),
                                                    HttpMethod::POST, body.c_str(), &reply, true, false);
    if (status != HttpRequestStatus::Ok) {
        LOG(ERROR) << method << ": HTTP request failed with status code " << static_cast<int>(status);
        return handleHttpError(status, reply.getString());
    }
    const std::string &text = reply.getString();
    if (text.empty()) {
        LOG(ERROR) << method << ": invalid sapi media count response";
        return DVRequestStatus::InvalidResponse;
    }
    LOG(DEBUG) << "response returned = " << text;
    ESMPStatus parserStatus = ESMP_OK;
    if (m_mediaParser->parseDeleteFolderLinkResponse(text, parserStatus))
        return DVRequestStatus::Success;
    LOG(ERROR) << method << ": sapi error " << m_mediaParser->getLastErrorCode() << " : "
               << m_mediaParser->getLastErrorMessage();
    return DVRequestStatus::GenericError;
}

DVRequestStatus DVMediaRequestManager::downloadThumbail(const std::string &guid, FileOutputStream *output)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::downloadThumbail";
    if (guid.empty()) {
        LOG(ERROR) << method << ": empty guid";
        return DVRequestStatus::InvalidParam;
    }
    if (!output) {
        LOG(ERROR) << method << ": invalid output stream";
        return DVRequestStatus::InvalidParam;
    }
    std::string url;
    StringUtils::format(url, "%s/sapi/download/thumbnail?action=get&fdoid=%s&type=s",
                        m_config->getSyncUrl().c_str(), guid.c_str());
    LOG(DEBUG) << method << ": requesting thumbnail for item: " << guid;
    const HttpRequestStatus status = performRequest(url, HttpMethod::GET, kNoBody, output, true, true);
    if (status != HttpRequestStatus::Ok && status != HttpRequestStatus::NotFound)
        LOG(WARNING) << "Error downloading thumbnail (http status = " << static_cast<int>(status) << ")";
    return handleHttpError(status, std::string());
}

} // namespace Nembrik
