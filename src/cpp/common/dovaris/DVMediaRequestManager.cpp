/*
 * Carries REST requests over one HTTP connection per instance, while the session id and validation
 * key are shared by the whole process. Both performRequest and the operations built on execute end
 * in send, which copies the session from the configuration, makes an attempt and, on a 401, logs
 * in and tries once more. execute then turns the transport result into a DVRequestStatus, and the
 * operation parses the text, passing what the parser rejects to refused. A login writes its new
 * session back to the configuration, because the next request starts by copying from there.
 */
#include "dovaris/DVMediaRequestManager.h"

#include "auth/LoginHandler.h"
#include "auth/OAuth2LoginHandler.h"
#include "auth/SapiLoginHandler.h"
#include "base/oauth2/Base64Utils.h"
#include "http/HttpConnection.h"
#include "http/OAuth2HttpAuthentication.h"
#include "http/SapiHttpAuthentication.h"
#include "dovaris/DVServerError.h"
#include "client/SyncManagerConfig.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/StringOutputStream.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <mutex>

namespace Nembrik {

namespace {

// The session of the process, shared by every instance. Read and written only under the lock,
// which is not recursive: the *Locked members run with it held.
std::mutex s_sessionMutex;
// send overwrites both values from the configuration at the start of each session request, so a
// change made only here lasts no longer than the next such request.
std::string s_sessionId;
std::string s_validationKey;

// Login and logout set this themselves, since they call the login handler directly and do not pass
// through send.
const char *const kFormContentType = "application/x-www-form-urlencoded; charset=UTF-8";

bool isOAuth2(SyncManagerConfig &config)
{
    // The comparison is case-sensitive: "OAuth2" or an empty type gives false and so selects the
    // Sapi classes.
    return config.getAuthenticationType() == "oauth2";
}

} // namespace

DVMediaRequestManager::DVMediaRequestManager(const std::string &remoteSourceName,
                                             const std::string &jsonListKey,
                                             DVItemJsonParser *itemParser, SyncManagerConfig &config)
    : DVMediaRequestManager(remoteSourceName, jsonListKey, itemParser, config, nullptr)
{
}

// The new parser is passed as a raw pointer and is owned by m_itemParser once the target
// constructor has run.
DVMediaRequestManager::DVMediaRequestManager(SyncManagerConfig &config)
    : DVMediaRequestManager(std::string(), std::string(), new DVItemJsonParser, config, nullptr)
{
}

// The connection gets a pointer to m_connectionConfig, a member of this same object. The header
// must therefore keep m_connectionConfig declared before m_connection, so that it is built first
// and destroyed last. A null itemParser or connection is replaced by a default one.
DVMediaRequestManager::DVMediaRequestManager(const std::string &remoteSourceName,
                                             const std::string &jsonListKey,
                                             DVItemJsonParser *itemParser, SyncManagerConfig &config,
                                             std::unique_ptr<AbstractHttpConnection> connection)
    : m_config(&config),
      m_connectionConfig(&config),
      m_mediaParser(std::make_unique<DVMediaJsonParser>()),
      m_itemParser(itemParser ? itemParser : new DVItemJsonParser),
      m_connection(connection ? std::move(connection)
                              : std::make_unique<HttpConnection>(&m_connectionConfig)),
      m_remoteSourceName(remoteSourceName),
      m_jsonListKey(jsonListKey)
{
    // One flag selects both the login handler and the request authentication, so the two cannot
    // come from different schemes.
    const bool oauth2 = isOAuth2(config);
    if (oauth2)
        m_loginHandler = std::make_unique<OAuth2LoginHandler>(m_config);
    else
        m_loginHandler = std::make_unique<SapiLoginHandler>(m_config);

    // This also replaces the authentication of a connection handed in by the caller. It runs in
    // the body because m_connection has to exist first.
    if (oauth2)
        m_connection->setAuthentication(std::make_unique<OAuth2HttpAuthentication>(m_config));
    else
        m_connection->setAuthentication(std::make_unique<SapiHttpAuthentication>());
}

// Defined here because the header only forward-declares LoginHandler, and the unique_ptr needs the
// complete type to delete it.
DVMediaRequestManager::~DVMediaRequestManager() = default;

// --- Request execution ---------------------------------------------------------------------------

HttpRequestStatus DVMediaRequestManager::performRequest(const std::string &url, HttpMethod method,
                                                        FileInputStream *input, OutputStream *output,
                                                        bool authenticate, bool noRelogin)
{
    // The extra null body makes this the seven-argument overload, where input supplies the body.
    return performRequest(url, method, nullptr, input, output, authenticate, noRelogin);
}

HttpRequestStatus DVMediaRequestManager::performRequest(const std::string &url, HttpMethod method,
                                                        const char *textBody, OutputStream *output,
                                                        bool authenticate, bool noRelogin)
{
    return performRequest(url, method, textBody, nullptr, output, authenticate, noRelogin);
}

HttpRequestStatus DVMediaRequestManager::performRequest(const std::string &url, HttpMethod method,
                                                        const char *textBody, FileInputStream *input,
                                                        OutputStream *output, bool authenticate,
                                                        bool noRelogin)
{
    // send writes to its output argument and does not read request.output, so the stream is passed
    // separately. The caller gets the raw transport status; the mapping to DVRequestStatus belongs
    // to execute.
    return send(requestOf(url, method, textBody, input, output, authenticate, noRelogin), output);
}

// Takes over the headers the caller has already set on the connection. They must be copied before
// send runs, because each attempt resets the connection and then sets the headers from the
// request, which is also how the repeat gets them back.
DVMediaRequestManager::Request DVMediaRequestManager::requestOf(
    const std::string &url, HttpMethod method, const char *textBody, FileInputStream *input,
    OutputStream *output, bool authenticate, bool noRelogin)
{
    Request request;
    request.url = url;
    request.method = method;
    // A std::string must not be built from a null pointer; a null body and an empty one both end
    // up as an empty string.
    request.body = textBody ? std::string(textBody) : std::string();
    request.input = input;
    request.output = output;
    request.headers = m_connection->getRequestHeaders();
    request.authenticate = authenticate;
    request.relogin = !noRelogin;
    return request;
}

// Without an output stream the reply is collected in a local one. With request.output set,
// reply.text stays empty, so the error mapping has no text to read and a request that also set
// emptyLine would report InvalidResponse even for a good reply.
DVMediaRequestManager::Reply DVMediaRequestManager::execute(const Request &request)
{
    Reply reply;
    StringOutputStream text;
    reply.http = send(request, request.output ? request.output : &text);
    reply.text = text.getString();
    if (reply.http != HttpRequestStatus::Ok) {
        if (request.failedLine == nullptr)
            LOG(ERROR) << request.operation << ": HTTP request failed with status code " << reply.http;
        else if (*request.failedLine != '\0')
            LOG(ERROR) << request.operation << request.failedLine;
        reply.status = handleHttpError(reply.http, reply.text);
    } else if (request.emptyLine != nullptr && reply.text.empty()) {
        LOG(ERROR) << request.operation << request.emptyLine;
        reply.status = DVRequestStatus::InvalidResponse;
    } else if (request.logReply) {
        LOG(DEBUG) << "response returned = " << reply.text;
    }
    return reply;
}

HttpRequestStatus DVMediaRequestManager::send(const Request &request, OutputStream *output)
{
    // This returns before the response headers are cleared, so getResponseHeaders still gives
    // those of the earlier request.
    if (request.url.empty()) {
        LOG(ERROR) << "Nembrik::DVMediaRequestManager::performRequest: invalid empty url";
        m_connection->reset();
        return HttpRequestStatus::InvalidArgument;
    }
    m_responseHeaders.clear();
    // The flag is tested before the session is touched, so a cancelled request neither copies the
    // configuration nor causes a login.
    if (request.cancelable && m_config->getStateFlag()) {
        LOG(INFO) << request.operation << ": not sent, the pass is being cancelled";
        m_connection->reset();
        return HttpRequestStatus::Canceled;
    }

    // The session id this request starts with. performRelogin compares it with the current one to
    // tell whether another thread has logged in meanwhile.
    std::string requestSessionId;
    if (request.session) {
        // The lock covers only the copying, so requests of different instances can run side by
        // side. A login holds the same lock during its network call, so a request starting then
        // waits here and picks up the result.
        std::lock_guard<std::mutex> lock(s_sessionMutex);
        s_validationKey = m_config->getValidationKey();
        s_sessionId = m_config->getSessionId();
        // An id without its key is dropped: the request goes out with no cookie, and if the server
        // answers 401, performRelogin sees the empty id and logs in.
        if (s_validationKey.empty()) {
            LOG(INFO) << "Validation required but validation key is empty: resetting SessionID";
            s_sessionId.clear();
        }
        requestSessionId = s_sessionId;
    }
    const bool authenticate = request.session && request.authenticate;
    // A resumed upload starts in the middle of the file: with the stream at 5000, the repeat seeks
    // back to 5000 and not to 0.
    const int64_t inputPosition = request.input ? request.input->getPosition() : 0;

    // Every attempt sets its headers anew: the request's, the session's and "Accept".
    auto attempt = [&]() {
        m_connection->reset();
        m_connection->setRequestHeaders(request.headers);
        // The cookie here and the key below are read from the shared session at each attempt, not
        // captured once, so the repeat uses what the login has just stored.
        if (request.session)
            setSessionCookie();
        if (authenticate)
            m_connection->applyRequestAuthentication();
        m_connection->setRequestHeader("Accept", "*/*");
        // The key is added to a fresh copy of the URL. Were request.url itself extended, the
        // repeat would still carry the key of the first attempt.
        std::string url = request.url;
        if (authenticate)
            addValidationKey(url);
        m_connection->setCancelable(request.cancelable);
        m_connection->setUploadObserver(request.uploadObserver);
        const HttpRequestStatus status =
            request.input ? m_connection->request(url, request.method, request.input, output)
                          : m_connection->request(url, request.method, request.body, output);
        // Cleared after each attempt because the login between two attempts uses the same
        // connection and must not inherit this request's cancel setting or upload observer.
        m_connection->setCancelable(false);
        m_connection->setUploadObserver(nullptr);
        if (request.session) {
            finishConnectionRequest();
        } else {
            // A request without a session skips processResponseAuthentication, so its reply cannot
            // alter the stored authentication.
            m_responseHeaders = m_connection->getResponseHeaders();
            m_connection->reset();
        }
        return status;
    };

    HttpRequestStatus status = attempt();
    if (status == HttpRequestStatus::Unauthorized && request.session && request.relogin) {
        // performRelogin has released the session lock by the time it returns, which is why the
        // refused case below can take it again.
        switch (performRelogin(requestSessionId)) {
        case DVRequestStatus::Success:
            break;
        // The server refused the login itself. Dropping the id makes the next 401 in any thread
        // log in afresh instead of trusting a session that no longer holds.
        case DVRequestStatus::AccessDenied:
        case DVRequestStatus::Forbidden: {
            std::lock_guard<std::mutex> lock(s_sessionMutex);
            s_sessionId.clear();
            return HttpRequestStatus::Unauthorized;
        }
        case DVRequestStatus::NetworkError:
            return HttpRequestStatus::NetworkError;
        case DVRequestStatus::PaymentRequired:
            return HttpRequestStatus::PaymentRequired;
        case DVRequestStatus::ServiceUnavailable:
            return HttpRequestStatus::ServiceUnavailable;
        // Any other login failure ends here, for example InvalidParam for an empty device id, and
        // the request is not repeated.
        default:
            return HttpRequestStatus::ServerError;
        }
        // The repeat: the same body and an output as it was before (a 401 body never reaches a
        // file stream, whose earlier part stays).
        if (output && !output->isFileStream())
            output->reset();
        if (request.input)
            request.input->seek(inputPosition);
        status = attempt();
        // A fresh session was refused as well, so another login would not help; reporting
        // ServerError keeps callers from taking this for a refused login.
        if (status == HttpRequestStatus::Unauthorized) {
            LOG(ERROR) << "Http 401 error performing a retry request, handling as server error";
            return HttpRequestStatus::ServerError;
        }
    }
    // A refusal of the validation key can arrive in a successful reply, so it has to be looked for
    // in the body.
    if ((status == HttpRequestStatus::Ok || status == HttpRequestStatus::PartialContent) &&
        request.session)
        resetValidationKeyOnRefusal(output);
    return status;
}

void DVMediaRequestManager::resetValidationKeyOnRefusal(OutputStream *output)
{
    // The cast gives null for a null output and for a stream of another type, such as a file, so
    // downloaded content is not searched.
    const auto *reply = dynamic_cast<const StringOutputStream *>(output);
    if (reply == nullptr || reply->getString().find("SEC-1003") == std::string::npos)
        return; // most replies: no second parse
    // The text search alone is not enough, since the same characters could stand in ordinary data
    // such as a file name; the key is dropped only when the parsed error code confirms it.
    DVServerError error;
    if (error.read(reply->getString()) &&
        DVRequestStatusUtils::isInvalidValidationKey(error.code))
        resetValidationKey();
}

void DVMediaRequestManager::finishConnectionRequest()
{
    // The headers and the authentication data are read before the reset, which prepares the
    // connection for its next use.
    m_responseHeaders = m_connection->getResponseHeaders();
    m_connection->processResponseAuthentication();
    m_connection->reset();
}

DVRequestStatus DVMediaRequestManager::performGetRequest(const std::string &path,
                                                         std::string &response)
{
    Request request;
    request.url = m_config->getSyncUrl() + path;
    request.operation = "Nembrik::DVMediaRequestManager::performGetRequest";
    Reply reply = execute(request);
    if (!reply.ok())
        return reply.status;
    // The text is handed over before the error check, so the caller has it even when NotSupported
    // is returned. After a failed request, response keeps its old value.
    response = std::move(reply.text);
    DVServerError error;
    if (error.read(response) && error.code == "COM-1005")
        return DVRequestStatus::NotSupported;
    return DVRequestStatus::Success;
}

DVRequestStatus DVMediaRequestManager::handleHttpError(HttpRequestStatus status,
                                                       const std::string &reply) const
{
    return DVRequestStatusUtils::handleHttpError(status, reply);
}

// mapCode decides what a server code means for the operation and may even return Success, as login
// does for "SEC-1002". It is used only when the reply held an error object.
DVRequestStatus DVMediaRequestManager::refused(
    const char *method, const DVParseOutcome &outcome, const std::string &parseErrorLine,
    const std::function<DVRequestStatus(const std::string &)> &mapCode)
{
    if (!outcome.hasServerError()) {
        LOG(ERROR) << method << parseErrorLine;
        return DVRequestStatusUtils::fromParserStatus(outcome.status);
    }
    LOG(ERROR) << method << ": sapi error " << outcome.code << " : " << outcome.message;
    return mapCode(outcome.code);
}

DVRequestStatus DVMediaRequestManager::refused(const char *method, const DVParseOutcome &outcome,
                                               const std::string &parseErrorLine,
                                               ServerErrorScope scope)
{
    return refused(method, outcome, parseErrorLine, [scope](const std::string &code) {
        return DVRequestStatusUtils::fromServerErrorCode(code, scope);
    });
}

// --- Session ---------------------------------------------------------------------------------

bool DVMediaRequestManager::addValidationKey(std::string &url)
{
    // The key is copied under the lock, so this must not be called with the lock already held.
    std::string key;
    {
        std::lock_guard<std::mutex> lock(s_sessionMutex);
        key = s_validationKey;
    }
    if (key.empty()) {
        LOG(WARNING) << "Nembrik::DVMediaRequestManager::addValidationKey: not using validation key: "
                        "empty key";
        return false;
    }
    if (url.empty())
        return false;
    // With key K, "/sapi/profile?action=get" becomes "/sapi/profile?action=get&validationkey=K",
    // and a URL without a query gets "?validationkey=K".
    if (url.find('?') != std::string::npos) {
        if (url.find("&validationkey") == std::string::npos)
            url += "&validationkey=" + key;
    } else {
        url += "?validationkey=" + key;
    }
    return true;
}

void DVMediaRequestManager::resetValidationKey()
{
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    resetValidationKeyLocked();
}

// Both copies have to go: if only the shared one were emptied, the next request would copy the old
// key back from the configuration.
void DVMediaRequestManager::resetValidationKeyLocked()
{
    LOG(INFO) << "Resetting validation key";
    s_validationKey.clear();
    m_config->setValidationKey("");
}

// A login that follows directly sends no cookie, but a session request made in between may copy
// the id back from the configuration.
void DVMediaRequestManager::resetSessionId()
{
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    s_sessionId.clear();
}

// Takes the lock itself, so loginLocked, which runs with it held, sets the cookie with its own
// lines.
void DVMediaRequestManager::setSessionCookie()
{
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    if (!s_sessionId.empty())
        m_connection->setRequestHeader("Cookie", "JSESSIONID=" + s_sessionId);
}

DVRequestStatus DVMediaRequestManager::performRelogin(const std::string &requestSessionId)
{
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    LOG(DEBUG) << "sessionID=" << LogUtils::maskSecret(s_sessionId);
    LOG(DEBUG) << "requestSessionID=" << LogUtils::maskSecret(requestSessionId);
    // Suppose two threads both sent "S1" and got a 401. The first finds "S1" still current and
    // logs in, receiving "S2"; the second waits for the lock, finds "S2" and returns without a
    // login. An empty id leaves no session to reuse, so it leads to a login too.
    if (s_sessionId.empty() || s_sessionId == requestSessionId)
        return loginLocked(nullptr);
    // Another thread logged in again since this request went out: repeat with its session.
    return DVRequestStatus::Success;
}

DVRequestStatus DVMediaRequestManager::loginWithCredentials(const UserCredentials &credentials,
                                                            int64_t *serverTime)
{
    // One hold of the lock covers both steps, so no other login in the process can come between
    // storing the credentials and using them.
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    m_loginHandler->setCredentials(credentials);
    return loginLocked(serverTime);
}

DVRequestStatus DVMediaRequestManager::login(int64_t *serverTime)
{
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    return loginLocked(serverTime);
}

// Expects the session lock to be held and keeps it during the network call. Anything called from
// here must not take that lock, hence resetValidationKeyLocked and the cookie set in place.
DVRequestStatus DVMediaRequestManager::loginLocked(int64_t *serverTime)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::login";
    // Kept because parseLogin receives s_sessionId by reference and may change it even when the
    // login is refused.
    const std::string previousSessionId = s_sessionId;
    // Tested before anything is changed, so a missing device id leaves the session and the
    // validation key as they were.
    if (m_config->getDeviceId().empty()) {
        LOG(ERROR) << method << ": invalid device id parameter for sapi login";
        return DVRequestStatus::InvalidParam;
    }
    // The old key is dropped before the request. If the login then fails, the next session request
    // finds no key in the configuration and starts without a session id.
    resetValidationKeyLocked();
    if (!s_sessionId.empty())
        m_connection->setRequestHeader("Cookie", "JSESSIONID=" + s_sessionId);
    m_connection->setRequestHeader("Accept", "*/*");
    m_connection->setRequestHeader("Content-Type", kFormContentType);
    m_connection->applyRequestAuthentication();
    const std::string deviceName = m_config->getDeviceName();
    // Base64 keeps a name with non-ASCII characters valid as a header value.
    if (!deviceName.empty())
        m_connection->setRequestHeader("X-devicename", base64Encode(deviceName));

    std::string reply;
    const HttpRequestStatus status =
        m_loginHandler->performLogin(m_config->getSyncUrl(), m_connection.get(), reply);
    // Done before the status is examined, so a failed login also leaves the connection reset. The
    // response headers are now those of the login; a repeat in send replaces them with its own.
    finishConnectionRequest();
    if (status != HttpRequestStatus::Ok) {
        const DVRequestStatus mapped = handleHttpError(status, reply);
        LOG(DEBUG) << "Login request ended with result " << mapped;
        return mapped;
    }
    if (reply.empty()) {
        LOG(ERROR) << method << ": invalid sapi login response";
        return DVRequestStatus::InvalidResponse;
    }

    int32_t authStatusCode = 0;
    // The parser writes the new id and key straight into the shared variables, which is one reason
    // the lock must still be held here.
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseLogin(reply, s_sessionId, s_validationKey, serverTime, &status,
                                         &authStatusCode);
    });
    if (parsed.ok) {
        // Without this step the next request would copy the emptied key from the configuration,
        // drop the new session id and have to log in again.
        m_loginHandler->updateConfig(s_sessionId, s_validationKey);
        return DVRequestStatus::Success;
    }
    return refused(method, parsed, ": error parsing sapi login response", [&](const std::string &code) {
        // "SEC-1002" is the one code not treated as a failure: the id saved at the start is put
        // back and updateConfig is not called.
        if (code != "SEC-1002")
            return DVRequestStatusUtils::fromServerErrorCode(code, ServerErrorScope::Login);
        LOG(INFO) << method << ": session already opened - resetting session id...";
        s_sessionId = previousSessionId;
        return DVRequestStatus::Success;
    });
}

// Does not hold the session lock across the request; setSessionCookie and resetValidationKey each
// take it briefly, and would deadlock if it were held here.
DVRequestStatus DVMediaRequestManager::logout()
{
    static const char *const method = "Nembrik::DVMediaRequestManager::logout";
    m_connection->setRequestHeader("Accept", "*/*");
    m_connection->setRequestHeader("Content-Type", kFormContentType);
    m_connection->applyRequestAuthentication();
    setSessionCookie();

    std::string reply;
    const HttpRequestStatus status =
        m_loginHandler->performLogout(m_config->getSyncUrl(), m_connection.get(), reply);
    finishConnectionRequest();

    // This comes after the request, which still needs the session and the credentials, and before
    // the result is examined, so that a failed logout clears them as well.
    resetValidationKey();
    m_loginHandler->clearCredentials();
    m_config->setSessionId("");

    if (status != HttpRequestStatus::Ok)
        return handleHttpError(status, reply);
    if (reply.empty())
        return DVRequestStatus::Success;

    LOG(INFO) << method << ": server response = " << reply;
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseLogout(reply, &status);
    });
    // A reply with text is not a success even when it parses without an error: it gives
    // GenericError. Text with neither a valid form nor an error object gives InvalidResponse, and
    // an error object is mapped by its code.
    if (parsed.ok)
        return DVRequestStatus::GenericError;
    if (!parsed.hasServerError())
        return DVRequestStatus::InvalidResponse;
    LOG(ERROR) << method << ": sapi error " << parsed.code << " : " << parsed.message;
    return DVRequestStatusUtils::fromServerErrorCode(parsed.code, ServerErrorScope::Logout);
}

// --- Account -----------------------------------------------------------------------------------

DVRequestStatus DVMediaRequestManager::getUserProfile(DVUserProfile &profile)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getUserProfile";
    Request request;
    // The URL already has a query, so send appends the validation key with "&".
    StringUtils::format(request.url, "%s/sapi/profile?action=get", m_config->getSyncUrl().c_str());
    // With this off, send returns the first 401 as Unauthorized, and execute maps it without any
    // login having been tried.
    request.relogin = false;
    request.operation = method;
    request.failedLine = ": error sending sapi request";
    request.emptyLine = ": invalid sapi response";
    request.logReply = true;
    const Reply reply = execute(request);
    if (!reply.ok())
        return reply.status;
    // The lambda fills profile directly, so after a failed parse the caller should not rely on its
    // contents.
    const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
        return m_mediaParser->parseJsonUserProfileObject(reply.text, profile, &status);
    });
    return parsed.ok ? DVRequestStatus::Success
                     : refused(method, parsed, ": error parsing sapi json object",
                               ServerErrorScope::QuotaInfo);
}

} // namespace Nembrik
