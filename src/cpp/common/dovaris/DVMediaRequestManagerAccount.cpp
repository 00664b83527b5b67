// Account, link and thumbnail operations of the media request manager.

#include "dovaris/DVMediaRequestManager.h"

#include "client/SyncManagerConfig.h"
#include "ioStream/FileOutputStream.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <exception>

namespace Nembrik {

namespace {

// Sent as the Content-Type header of each POST that accountRequest builds, including those whose
// body is empty.
const char *const kJsonContentType = "application/json";

// The template is expected to hold one %s, which takes the sync URL as its prefix. With a sync URL
// of BASE, "%s/sapi/link?action=get" becomes "BASE/sapi/link?action=get". The URL is read from the
// config on each call, so a changed setting applies from the next request on.
std::string urlOf(SyncManagerConfig *config, const char *urlTemplate)
{
    std::string url;
    StringUtils::format(url, urlTemplate, config->getSyncUrl().c_str());
    return url;
}

// Code mapper for the operations that do not tell one server code from another. The parameter is
// unused but must stay, because the signature has to match the mapCode pointer of acknowledged.
DVRequestStatus alwaysGenericError(const std::string &) { return DVRequestStatus::GenericError; }

/// A request of the account and sharing operations: GET of the URL template, or POST of a JSON
/// body when one is given.
DVMediaRequestManager::Request accountRequest(SyncManagerConfig *config, const char *urlTemplate,
                                              const char *operation, const char *failedLine,
                                              const std::string *jsonBody = nullptr)
{
    DVMediaRequestManager::Request request;
    request.url = urlOf(config, urlTemplate);
    // The null pointer, not an empty string, is what selects a GET. A pointer to an empty string
    // still gives a POST with the JSON header, and validateEmail and acceptTerms depend on that.
    // For a GET the method, body and headers keep the defaults of Request.
    if (jsonBody != nullptr) {
        request.method = HttpMethod::POST;
        request.body = *jsonBody;
        request.headers = {{"Content-Type", kJsonContentType}};
    }
    request.operation = operation;
    request.failedLine = failedLine;
    return request;
}

// Body for operations whose whole meaning is in the query string. Passing its address, instead of
// null, is what makes accountRequest choose POST.
const std::string kEmptyBody;

/// A POST of a profile change whose reply must not be empty.
DVMediaRequestManager::Request profileRequest(SyncManagerConfig *config, const char *urlTemplate,
                                              const char *operation, const std::string &body)
{
    DVMediaRequestManager::Request request =
        accountRequest(config, urlTemplate, operation, ": error sending sapi request", &body);
    // Set only where an empty reply counts as a failure. acceptTerms takes an empty reply as
    // success, so it calls accountRequest directly and leaves this field alone.
    request.emptyLine = ": invalid sapi response";
    request.logReply = true;
    return request;
}

/// A POST of a JSON body to the links whose reply must not be empty.
DVMediaRequestManager::Request linkRequest(SyncManagerConfig *config, const char *urlTemplate,
                                           const char *operation, const std::string &body)
{
    DVMediaRequestManager::Request request =
        accountRequest(config, urlTemplate, operation, nullptr, &body);
    // Used by the link lookup and the link delete. saveFolderLink builds its request with
    // accountRequest instead and writes its own Debug lines, because its body can carry a password
    // that must be masked first.
    request.emptyLine = ": invalid sapi media count response";
    request.logReply = true;
    return request;
}

/// A reply that carries nothing but success or the server's error object.
DVRequestStatus acknowledged(DVMediaJsonParser &parser, const char *method, const std::string &text,
                             DVRequestStatus (*mapCode)(const std::string &))
{
    // The lambda ignores its status argument since checkErrorMessages works from the text alone.
    // The code and message used below come from the outcome that parseReply returns.
    const DVParseOutcome checked = parseReply(parser, [&](ESMPStatus &) {
        return parser.checkErrorMessages(text);
    });
    if (checked.ok)
        return DVRequestStatus::Success;
    // The server's code is logged before it is mapped, since mapping can reduce it to GenericError
    // and the caller would then have no trace of it.
    LOG(ERROR) << method << ": SAPI error " << checked.code << " : " << checked.message;
    return mapCode(checked.code);
}

/// body = format(); a formatter that throws is logged
/// "<method>: error formatting json object for <what>: <reason>" and answers false.
template <typename Format>
bool formatBody(const char *method, const char *what, Format format, std::string &body)
{
    // If format() throws, the assignment never happens and body keeps its earlier value. Only
    // exceptions derived from std::exception are turned into false; others pass through to the
    // caller. Callers answer false with InternalError and send nothing.
    try {
        body = format();
        return true;
    } catch (const std::exception &e) {
        LOG(ERROR) << method << ": error formatting json object for " << what << ": " << e.what();
        return false;
    }
}

/// The link operations' parse of a reply: any refusal is GenericError, after the server's code.
template <typename Parse>
DVRequestStatus linkResult(const char *method, const DVMediaJsonParser &parser, Parse parse)
{
    // The parse callable fills the caller's output itself, so only the outcome is handled here.
    // There is no mapCode parameter as in acknowledged: the server's code survives in the log line
    // alone.
    const DVParseOutcome parsed = parseReply(parser, parse);
    if (parsed.ok)
        return DVRequestStatus::Success;
    LOG(ERROR) << method << ": sapi error " << parsed.code << " : " << parsed.message;
    return DVRequestStatus::GenericError;
}

} // namespace

// --- Account ---------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::saveEmail(const std::string &email)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::saveEmail";
    std::string body;
    // Formatting comes before the request is built, so InternalError from here means that nothing
    // was sent to the server.
    if (!formatBody(method, "save user email", [&] { return m_mediaParser->formatUserEmail(email); },
                    body))
        return DVRequestStatus::InternalError;
    const Request request = profileRequest(m_config, "%s/sapi/profile/email?action=save", method, body);
    return executeAndParse(request, [&](const std::string &text) {
        return acknowledged(*m_mediaParser, method, text, [](const std::string &code) {
            // Only this code has a status of its own, so that the caller can tell a taken address
            // from other refusals. "PRO-1107" gives EmailAlreadyExisting, while any other code,
            // such as "PRO-1000", gives GenericError.
            return code == "PRO-1107" ? DVRequestStatus::EmailAlreadyExisting
                                      : DVRequestStatus::GenericError;
        });
    });
}

// Takes no address and sends none: the POST has an empty body and the action is named in the query
// string. The reply is still required and is checked for an error object.
DVRequestStatus DVMediaRequestManager::validateEmail()
{
    static const char *const method = "Nembrik::DVMediaRequestManager::validateEmail";
    const Request request =
        profileRequest(m_config, "%s/sapi/profile/email?action=validate", method, kEmptyBody);
    return executeAndParse(request, [&](const std::string &text) {
        return acknowledged(*m_mediaParser, method, text, alwaysGenericError);
    });
}

DVRequestStatus DVMediaRequestManager::acceptTerms()
{
    static const char *const method = "Nembrik::DVMediaRequestManager::acceptTerms";
    const Request request = accountRequest(m_config, "%s/sapi/profile/terms?action=accept", method,
                                           ": error sending sapi request", &kEmptyBody);
    return executeAndParse(request, [&](const std::string &text) {
        // An empty reply is success and must be tested first, so that the parser is not given an
        // empty text. A reply with content is still checked, because it may hold an error object.
        return text.empty() ? DVRequestStatus::Success
                            : acknowledged(*m_mediaParser, method, text, alwaysGenericError);
    });
}

// Sends a GET and leaves the reading of the reply to parseUserRolesResponse, which needs only the
// reply text and the set to fill. The set goes to the parser as the caller passed it; it is not
// cleared here.
DVRequestStatus DVMediaRequestManager::getUserRoles(std::set<std::string> &roles)
{
    const Request request = accountRequest(m_config, "%s/sapi/profile/role?action=get",
                                           "Nembrik::DVMediaRequestManager::getUserRoles",
                                           ": error sending request");
    return executeAndParse(request,
                           [&](const std::string &text) { return parseUserRolesResponse(text, roles); });
}

DVRequestStatus DVMediaRequestManager::parseUserRolesResponse(const std::string &reply,
                                                              std::set<std::string> &roles)
{
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseGetUserRoles(reply, roles, status);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    // The whole reply is put into the failure text, so a response that could not be parsed can be
    // examined from that text. The mapper passed last decides the status for the server's code.
    return refused("Nembrik::DVMediaRequestManager::parseUserRolesResponse",
                   parsed, ": error parsing user role response: " + reply, alwaysGenericError);
}

// Same two steps as getUserRoles, but a refusal can also come back as PaymentRequired, which
// callers may want to handle apart from GenericError.
DVRequestStatus DVMediaRequestManager::getCurrentSubsciption(Subscription &subscription)
{
    const Request request = accountRequest(m_config, "%s/sapi/subscription?action=get",
                                           "Nembrik::DVMediaRequestManager::getCurrentSubsciption",
                                           ": error sending request");
    return executeAndParse(request,
                           [&](const std::string &text) { return parseCurrentSubscriptionResponse(text, subscription); });
}

DVRequestStatus DVMediaRequestManager::parseCurrentSubscriptionResponse(const std::string &reply,
                                                                        Subscription &subscription)
{
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseCurrentSubscription(reply, subscription, status);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    return refused("Nembrik::DVMediaRequestManager::parseCurrentSubscriptionResponse",
                   parsed, ": error parsing subscription response: " + reply, [](const std::string &code) {
                                // "SUB-1002" becomes PaymentRequired; every other code becomes
                                // GenericError.
                                return code == "SUB-1002" ? DVRequestStatus::PaymentRequired
                                                          : DVRequestStatus::GenericError;
                            });
}

// Fetches the list of plans, whereas getCurrentSubsciption asks for a single subscription. Here no
// server code is singled out, so a refused reply maps to GenericError.
DVRequestStatus DVMediaRequestManager::getSubcriptionPlans(std::vector<SubscriptionPlan> &plans)
{
    const Request request = accountRequest(m_config, "%s/sapi/subscription/plan?action=get",
                                           "Nembrik::DVMediaRequestManager::getSubcriptionPlans",
                                           ": error sending request");
    return executeAndParse(request,
                           [&](const std::string &text) { return parseCurrentSubscriptionPlansResponse(text, plans); });
}

DVRequestStatus DVMediaRequestManager::parseCurrentSubscriptionPlansResponse(const std::string &reply,
                                                                             std::vector<SubscriptionPlan> &plans)
{
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseSubscriptionPlans(reply, plans, status);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    return refused("Nembrik::DVMediaRequestManager::parseCurrentSubscriptionPlansResponse",
                   parsed, ": error parsing subscription response: " + reply, alwaysGenericError);
}

DVRequestStatus DVMediaRequestManager::getRootFolderGuid(std::string &guid)
{
    // Uses execute instead of executeAndParse so that the reply can be logged between the request
    // and the parsing.
    const Reply reply = execute(accountRequest(m_config, "%s/sapi/media/folder/root?action=get",
                                               "Nembrik::DVMediaRequestManager::getRootFolderGuid", ""));
    // A failed request returns its own status unchanged, and guid is not touched.
    if (!reply.ok())
        return reply.status;
    LOG(DEBUG) << "Nembrik::DVMediaRequestManager::getRootFolderGuid: Get root folders response: "
               << reply.text;
    return parseGetMagicFolderGuidResponse(reply.text, guid);
}

DVRequestStatus DVMediaRequestManager::parseGetMagicFolderGuidResponse(const std::string &reply,
                                                                       std::string &guid)
{
    // The folder reply is read by the item parser, not by the media parser that the other
    // operations here use. Its method takes the status by pointer, hence the address-of.
    // parseReply must be given the same parser that the lambda calls.
    const DVParseOutcome parsed = parseReply(*m_itemParser, [&](ESMPStatus &status) {
        return m_itemParser->parseGetMagicFolderGuid(reply, guid, &status);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    // The failure text holds the numeric parse status instead of the reply, which
    // getRootFolderGuid has already written at Debug level.
    return refused("Nembrik::DVMediaRequestManager::parseGetMagicFolderGuidResponse",
                   parsed, ": error parsing root folder response (status " + std::to_string(int(parsed.status)) + ")",
                            alwaysGenericError);
}

// --- Links -----------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::getMediaLink(std::string &url, const std::vector<std::string> &itemIds)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getMediaLink";
    std::string body;
    // This formatter fills body through its first argument and reports failure by returning false,
    // so it does not fit formatBody, which expects the body as the return value.
    if (!m_mediaParser->formatGetMediaLink(body, itemIds)) {
        LOG(ERROR) << method << ": error formatting json object for media link";
        return DVRequestStatus::InternalError;
    }
    LOG(DEBUG) << method << ": request: " << body;
    const Reply reply = execute(accountRequest(m_config, "%s/sapi/media/set?action=save", method,
                                               ": error sending request", &body));
    // The link is parsed only from a successful reply. Otherwise url stays as the caller passed it
    // and the status of the request is returned.
    if (!reply.ok())
        return reply.status;
    return parseGetMediaLinkResponse(reply.text, url);
}

DVRequestStatus DVMediaRequestManager::parseGetMediaLinkResponse(const std::string &reply, std::string &url)
{
    LOG(DEBUG) << "response returned: " << reply;
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseGetMediaLinkResponse(reply, url, status);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    return refused("Nembrik::DVMediaRequestManager::parseGetMediaLinkResponse",
                   parsed, ": error parsing media link response: " + reply, alwaysGenericError);
}

DVRequestStatus DVMediaRequestManager::getFolderLinks(const std::vector<std::string> &ids, const std::string &key,
                                                      std::vector<FolderLink> &links)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getFolderLinks";
    std::string body;
    if (!formatBody(method, "folder links request",
                    [&] { return m_mediaParser->formatGetLinkRequest(ids, key); }, body))
        return DVRequestStatus::InternalError;
    return executeAndParse(linkRequest(m_config, "%s/sapi/link?action=get", method, body),
                           [&](const std::string &text) {
                               // Two lambdas are nested because the outer one receives the reply
                               // text and the inner one the parse status, and
                               // parseGetFolderLinksResponse needs both.
                               return linkResult(method, *m_mediaParser, [&](ESMPStatus &status) {
                                   return m_mediaParser->parseGetFolderLinksResponse(text, links, status);
                               });
                           });
}

DVRequestStatus DVMediaRequestManager::getFolderLinksByFolderIds(const std::vector<std::string> &folderIds,
                                                                 std::vector<FolderLink> &links)
{
    // An empty list is refused before anything is formatted or sent, so InvalidParam always points
    // to the caller's argument and not to the server.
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
    // The key must match the kind of id passed. With "folderids" these link ids would be presented
    // as folder ids.
    return getFolderLinks(linkIds, "ids", links);
}

// The request is built from folderId, sendPermissions and permissions alone. link is purely a
// result, handed to the parser once a reply has arrived.
DVRequestStatus DVMediaRequestManager::saveFolderLink(LinkInfo &link, const std::string &folderId,
                                                      bool sendPermissions, const LinkPermissions &permissions)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::saveFolderLink";
    std::string body;
    std::string loggedBody;
    // Both bodies are formatted inside one try block, so a failure in either gives InternalError
    // before anything is sent.
    try {
        body = m_mediaParser->formatSaveFolderLinkRequest(folderId, sendPermissions, permissions);
        // The Debug line shows the same body with the password replaced as a whole.
        LinkPermissions masked = permissions;
        // An empty password is left empty, so the log still shows that none was set. A set one,
        // such as "abc", is logged as eight asterisks whatever its length, which hides the length
        // too.
        if (!masked.password.empty())
            masked.password = "********";
        loggedBody = m_mediaParser->formatSaveFolderLinkRequest(folderId, sendPermissions, masked);
    } catch (const std::exception &e) {
        LOG(ERROR) << method << ": error formatting json object for folder link save: " << e.what();
        return DVRequestStatus::InternalError;
    }
    // Only loggedBody may be written here. body holds the real password and is meant for the
    // request alone.
    LOG(DEBUG) << method << ": request: " << loggedBody;
    const Request request = accountRequest(m_config, "%s/sapi/link/folder?action=save", method,
                                           ": error sending request", &body);
    return executeAndParse(request, [&](const std::string &text) {
        LOG(DEBUG) << method << ": response: " << text;
        return linkResult(method, *m_mediaParser, [&](ESMPStatus &status) {
            return m_mediaParser->parseSaveFolderLinkResponse(text, link, status);
        });
    });
}

DVRequestStatus DVMediaRequestManager::deleteFolderLink(const std::string &folderId)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::deleteFolderLink";
    // An empty id is refused locally, before any request, so that a delete is never sent without
    // naming its folder.
    if (folderId.empty()) {
        LOG(ERROR) << method << ": folder id is empty";
        return DVRequestStatus::InvalidParam;
    }
    std::string body;
    if (!formatBody(method, "folder link delete",
                    [&] { return m_mediaParser->formatDeleteFolderLinkRequest(folderId); }, body))
        return DVRequestStatus::InternalError;
    // Follows the same path as getFolderLinks, but the parser has no output to fill: the reply
    // only tells whether the delete was accepted.
    return executeAndParse(linkRequest(m_config, "%s/sapi/link?action=delete", method, body),
                           [&](const std::string &text) {
                               return linkResult(method, *m_mediaParser, [&](ESMPStatus &status) {
                                   return m_mediaParser->parseDeleteFolderLinkResponse(text, status);
                               });
                           });
}

// Unlike the other operations, this one parses no reply. The stream is attached to the request and
// the result is just the status of execute. The caller keeps ownership of output and must keep it
// alive until this method returns.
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
    Request request;
    // The two placeholders are filled in order, first the sync URL and then the item's guid. With
    // BASE and "g1" the result is "BASE/sapi/download/thumbnail?action=get&fdoid=g1&type=s".
    StringUtils::format(request.url, "%s/sapi/download/thumbnail?action=get&fdoid=%s&type=s",
                        m_config->getSyncUrl().c_str(), guid.c_str());
    request.output = output;
    // Turned off for this request alone; the other requests in this group keep the default of
    // Request.
    request.relogin = false;
    request.operation = method;
    request.failedLine = "";
    LOG(DEBUG) << method << ": requesting thumbnail for item: " << guid;
    const Reply reply = execute(request);
    // NotFound is left out of the warning, so an item without a thumbnail does not fill the log.
    // This affects logging only: the returned status is the one from execute in every case.
    if (reply.http != HttpRequestStatus::Ok && reply.http != HttpRequestStatus::NotFound)
        LOG(WARNING) << "Error downloading thumbnail (http status = " << static_cast<int>(reply.http) << ")";
    return reply.status;
}

} // namespace Nembrik
