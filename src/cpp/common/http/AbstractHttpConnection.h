#pragma once

#include "http/HttpAuthentication.h"
#include "qt/http/HttpRequestManager.h"

#include <memory>
#include <string>

namespace Nembrik {

class FileInputStream;
class HttpConnectionUploadObserver;
class OutputStream;

enum class HttpMethod : int { GET = 0, POST = 1 };

/// One HTTP request at a time with a set of request headers, and the headers of the last
/// response. Request headers accumulate through setRequestHeader until reset; the response
/// headers are filled by the transport (exact, case-sensitive names).
class AbstractHttpConnection
{
public:
    AbstractHttpConnection() = default;
    virtual ~AbstractHttpConnection() = default;
    AbstractHttpConnection(const AbstractHttpConnection &) = delete;
    AbstractHttpConnection &operator=(const AbstractHttpConnection &) = delete;

    /// Empties the request id and both header maps.
    virtual void reset() = 0;
    /// A request with an optional text body (empty: none), sent as the bytes it holds. The
    /// response body goes to out (null: dropped); the stream is closed afterwards.
    virtual HttpRequestStatus request(const std::string &url, HttpMethod method,
                                      const std::string &body, OutputStream *out) = 0;
    /// A request whose body is the input from its current position to its end (POST only).
    virtual HttpRequestStatus request(const std::string &url, HttpMethod method,
                                      FileInputStream *in, OutputStream *out) = 0;

    virtual void setRequestHeader(const std::string &name, const std::string &value);
    virtual void setRequestHeaders(const HttpHeaderMap &headers);
    /// Value of a response header by exact name; empty when absent.
    virtual std::string getResponseHeader(const std::string &name) const;
    virtual HttpHeaderMap getRequestHeaders() const { return m_requestHeaders; }
    virtual HttpHeaderMap getResponseHeaders() const { return m_responseHeaders; }

    /// Takes ownership; the previous authentication is deleted. Null removes it.
    virtual void setAuthentication(std::unique_ptr<HttpAuthentication> authentication);
    /// Sets "Authorization" for the next request from the authentication, if any.
    virtual void applyRequestAuthentication() = 0;
    /// Hands the response's "Authorization" to the authentication, if any.
    virtual void processResponseAuthentication() = 0;

    /// While set, the transport aborts the transfer once the configuration's state flag is set.
    virtual void setCancelable(bool cancelable) { m_cancelable = cancelable; }
    virtual bool isCancelable() const { return m_cancelable; }

    /// Borrowed; null clears it. Receives the upload progress of the requests made while set.
    void setUploadObserver(HttpConnectionUploadObserver *observer) { m_uploadObserver = observer; }
    // No proxy or time-out setters: proxy credentials come from HttpConnectionConfig, and the
    // Qt transport ends a stalled request by its idle watchdog.

protected:
    HttpHeaderMap m_requestHeaders;
    HttpHeaderMap m_responseHeaders;
    std::unique_ptr<HttpAuthentication> m_authentication;
    HttpConnectionUploadObserver *m_uploadObserver = nullptr;
    bool m_cancelable = false;
};

} // namespace Nembrik
