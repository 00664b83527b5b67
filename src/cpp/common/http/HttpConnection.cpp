/*
 * Runs HTTP requests with headers collected beforehand. Both request overloads log the request
 * under its id, add the common headers, build a transport that writes the response body to the
 * caller's stream and reduce the outcome to an HttpRequestStatus. The id and both header sets stay
 * in the connection until reset(), so authentication is applied before request(), and the reply's
 * is processed after it but before reset().
 */
#include "http/HttpConnection.h"

#include "http/HttpConnectionConfig.h"
#include "http/UploadFileDevice.h"
#include "ioStream/FileInputStream.h"
#include "qt/http/DirectHttpRequestManager.h"
#include "qt/http/OutputStreamHttpResponsePayloadHandler.h"
#include "qt/http/QNetworkHttpRequestManager.h"
#include "qt/http/RequestHandler.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QUuid>

namespace Nembrik {

HttpConnection::HttpConnection(const HttpConnectionConfig *config) : m_config(config) {}

HttpConnection::~HttpConnection() = default;

void HttpConnection::reset()
{
    // The id goes together with the headers, so the next request gets a fresh one. Observer,
    // authentication and cancel setting stay as they are.
    m_requestId.clear();
    m_responseHeaders.clear();
    m_requestHeaders.clear();
}

std::string HttpConnection::getRequestId()
{
    // applyRequestAuthentication may ask for the id before request() does; both get the same one,
    // so their log lines can be matched.
    if (m_requestId.empty())
        m_requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    return m_requestId;
}

std::string HttpConnection::loggableUrl(const std::string &url)
{
    std::string shown = url;
    // Everything from the marker on is dropped, later parameters included:
    // "/sync?id=3&validationkey=ab&x=1" becomes "/sync?id=3".
    for (const char *marker : {"&validationkey", "?validationkey"}) {
        const std::size_t at = shown.find(marker);
        if (at != std::string::npos)
            shown.resize(at);
    }
    // A "key" query parameter carries a token (the OAuth2 logout).
    const std::size_t query = shown.find('?');
    if (query == std::string::npos)
        return shown;
    std::size_t start = query + 1;
    // Walks the query one parameter at a time. In "/logout?a=1&key=abc" the first pass sees "a=1";
    // the second starts at "key=" and masks only "abc".
    while (start < shown.size()) {
        std::size_t end = shown.find('&', start);
        if (end == std::string::npos)
            end = shown.size();
        if (shown.compare(start, 4, "key=") == 0 && start + 4 <= end)
            shown.replace(start + 4, end - start - 4,
                          LogUtils::maskSecret(shown.substr(start + 4, end - start - 4)));
        start = end + 1;
    }
    return shown;
}

void HttpConnection::logRequest(const std::string &url)
{
    const std::string id = getRequestId();
    setRequestHeader("X-request-id", id);
    LOG(INFO) << "Performing request [" << id << "] " << loggableUrl(url);
}

void HttpConnection::setCommonHeaders()
{
    if (!m_config)
        return;
    setRequestHeader("User-Agent", m_config->getUserAgent());
    setRequestHeader("X-deviceid", m_config->getDeviceId());
}

std::unique_ptr<HttpRequestManager> HttpConnection::createRequestManager(const std::string &url,
                                                                         OutputStream *out)
{
    // The payload handler moves into the manager. m_responseHeaders is passed by address, so what
    // the transport stores there remains after the manager is gone.
    auto payload = std::make_unique<OutputStreamHttpResponsePayloadHandler>(out);
    if (DirectHttpRequestManager::carries(url))
        return std::make_unique<DirectHttpRequestManager>(std::move(payload), &m_responseHeaders,
                                                          m_uploadObserver, m_config, m_cancelable);
    return std::make_unique<QNetworkHttpRequestManager>(std::move(payload), &m_responseHeaders,
                                                        m_uploadObserver, m_config, m_cancelable);
}

HttpRequestStatus HttpConnection::request(const std::string &url, HttpMethod method,
                                          const std::string &body, OutputStream *out)
{
    // Must come first: it fills m_requestId, which is handed to the handler below without going
    // through getRequestId().
    logRequest(url);
    setCommonHeaders();
    if (!body.empty())
        setRequestHeader("Content-Length", std::to_string(body.size()));

    RequestHandler handler(createRequestManager(url, out));
    HttpRequestResult result;
    const bool performed = method == HttpMethod::GET
        ? handler.performGetRequest(url, m_requestHeaders, result, m_requestId)
        : handler.performPostRequest(url, body, m_requestHeaders, result, m_requestId);
    // An unfilled result holds code 0 and NoError, which getStatus() reports as Ok, so a false
    // return has to become RequestFailed here.
    return performed ? result.getStatus() : HttpRequestStatus::RequestFailed;
}

HttpRequestStatus HttpConnection::request(const std::string &url, HttpMethod method,
                                          FileInputStream *in, OutputStream *out)
{
    logRequest(url);
    setCommonHeaders();

    HttpRequestResult result;
    if (method == HttpMethod::GET) {
        RequestHandler handler(createRequestManager(url, out));
        return handler.performGetRequest(url, m_requestHeaders, result, m_requestId)
            ? result.getStatus() : HttpRequestStatus::RequestFailed;
    }

    const int64_t position = in ? in->getPosition() : 0;
    // Only the part after the current position is sent: at position 400 of 1000 bytes, 600 are
    // announced. A stream whose file did not open gives 0, passes this check and fails at
    // device.open() below.
    const int64_t remaining = in ? in->getSize() - position : -1;
    if (remaining < 0) {
        LOG(ERROR) << "Nembrik::HttpConnection::request: upload data stream is null";
        return HttpRequestStatus::InvalidArgument;
    }
    // Content-Length only with a body that is sent: a GET announcing one would leave the server
    // waiting for bytes that never come.
    setRequestHeader("Content-Length", std::to_string(remaining));

    // Since the device does not move the stream's position, a repeated request starts at the same
    // byte.
    UploadFileDevice device(in->getFile(), position, remaining);
    if (!device.open(QIODevice::ReadOnly)) {
        LOG(ERROR) << "Nembrik::HttpConnection::request: can't open upload data stream";
        return HttpRequestStatus::RequestFailed;
    }
    bool performed = false;
    {
        // The inner scope destroys the handler before the device is closed, so the handler never
        // outlasts the body it was given.
        RequestHandler handler(createRequestManager(url, out));
        performed = handler.performPostRequest(url, &device, m_requestHeaders, result, m_requestId);
    }
    device.close();
    return performed ? result.getStatus() : HttpRequestStatus::RequestFailed;
}

void HttpConnection::applyRequestAuthentication()
{
    if (!m_authentication)
        return;
    const std::string value = m_authentication->getRequestAuthentication(getRequestId());
    if (!value.empty())
        setRequestHeader("Authorization", value);
}

void HttpConnection::processResponseAuthentication()
{
    if (!m_authentication)
        return;
    const std::string value = getResponseHeader("Authorization");
    if (!value.empty())
        m_authentication->processAuthenticationResponse(value, getRequestId());
}

} // namespace Nembrik
