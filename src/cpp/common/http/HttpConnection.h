#pragma once

#include "http/AbstractHttpConnection.h"

#include <memory>
#include <string>

namespace Nembrik {

class HttpConnectionConfig;

/// The HTTP connection over the Qt transport. Every request carries, besides the caller's
/// headers: "X-request-id" (a new lower-case UUID per request, until reset), "User-Agent",
/// "X-deviceid" and, with a body, "Content-Length". Each request is logged at Info as
/// "Performing request [id] URL" with the validation key and any "key" query value left out.
/// Synchronous: the request runs on the calling thread (direct transport), or the thread runs a
/// local event loop until the transfer ends (Qt's transport).
///
/// Typical use (one request):
///   connection.setRequestHeader("Accept", "*/*");
///   connection.applyRequestAuthentication();
///   HttpRequestStatus status = connection.request(url, HttpMethod::GET, "", &out);
///   connection.processResponseAuthentication();
///   std::string range = connection.getResponseHeader("Range");
///   connection.reset();
class HttpConnection : public AbstractHttpConnection
{
public:
    /// The configuration is borrowed and must outlive the connection; it may be null (then no
    /// "User-Agent"/"X-deviceid", no cancel and no proxy answer).
    explicit HttpConnection(const HttpConnectionConfig *config);
    ~HttpConnection() override;

    void reset() override;
    HttpRequestStatus request(const std::string &url, HttpMethod method, const std::string &body,
                              OutputStream *out) override;
    /// POST: InvalidArgument (": upload data stream is null") without an input, RequestFailed
    /// (": can't open upload data stream") when its file cannot be read. GET: the input is not
    /// sent.
    HttpRequestStatus request(const std::string &url, HttpMethod method, FileInputStream *in,
                              OutputStream *out) override;
    void applyRequestAuthentication() override;
    void processResponseAuthentication() override;

    /// The id of the request in progress, created on first use.
    std::string getRequestId();
    /// Sets "X-request-id" and logs the request line.
    void logRequest(const std::string &url);
    /// The URL as it may be logged: cut before "&validationkey" / "?validationkey", and the value
    /// of a "key" query parameter masked.
    static std::string loggableUrl(const std::string &url);

protected:
    /// Makes the transport of one request: the direct one where it can carry the URL
    /// (DirectHttpRequestManager::carries), else Qt's. Tests override it, e.g. to speed up the
    /// watchdog.
    virtual std::unique_ptr<HttpRequestManager> createRequestManager(const std::string &url,
                                                                     OutputStream *out);

private:
    void setCommonHeaders();

    const HttpConnectionConfig *m_config;
    std::string m_requestId;
};

} // namespace Nembrik
