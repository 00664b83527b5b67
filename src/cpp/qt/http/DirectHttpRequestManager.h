#pragma once

#include "qt/http/HttpRequestManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Nembrik {

class HttpConnectionConfig;
class HttpConnectionUploadObserver;

/// Carries one HTTP or HTTPS request on the calling thread, over a connection that the thread keeps
/// open to the host between requests. It exists for speed: Qt's transport hands every request,
/// every body chunk and every reply notice between the calling thread and its own HTTP thread,
/// which costs more than the request itself for small transfers.
///
/// - Use: only for what carries() accepts; everything else (a proxy, the window thread) goes
///   through QNetworkHttpRequestManager. The request runs to its end inside get() or
///   post(), which emit requestCompleted before they return true; the thread's event queue does
///   not run meanwhile.
/// - Connections: HTTP/1.1, kept per thread and per host and port (at most kMaxIdleConnections
///   idle ones per thread, the oldest closed first), TCP_NODELAY, closed when the thread ends. A
///   kept connection that the server closed is replaced before use; a request that fails on a
///   kept connection before any byte of the reply arrived is sent once more on a new one.
/// - TLS: trust, name check and SNI as TlsClientContext says, which is Qt's transport's trust; a
///   refused certificate or a failed handshake ends the request with SslHandshakeFailedError
///   before anything of it is sent. A new connection resumes the thread's last session with the
///   peer, made under the same trust. A kept connection made under other trust is not used.
/// - Headers: "Host", the caller's map in map order, and "Content-Length" of a POST when the map
///   has none. Nothing else is added: no cookie, no compression. Redirects are not followed.
/// - Reply: status line and headers (duplicates joined by ", "; copied into the response-header
///   map as QNetworkHttpRequestManager does), a body by Content-Length, chunked or up to the
///   end of the connection; interim 1xx replies are skipped. An HTTP code of 400 or more carries
///   the network error Qt would report for it.
/// - Body, payload failure, cancel, watchdog limits, error text and completion: as
///   QNetworkHttpRequestManager (chunks of at most kChunkBytes; the watchdog's interval is the
///   longest wait on the socket between two checks).
///
/// A manager serves exactly one request.
class DirectHttpRequestManager : public HttpRequestManager
{
    Q_OBJECT
public:
    static constexpr int kMaxIdleConnections = 4;
    static constexpr int64_t kChunkBytes = 64 * 1024;
    static constexpr int64_t kMaxHeaderBytes = 256 * 1024;

    /// True when this transport may carry a request to the URL: http or https, no proxy for it,
    /// and not on the main thread of a window application (whose loop must keep running).
    static bool carries(const std::string &url);

    /// Milliseconds of a monotonic clock (QNetworkHttpRequestManager::Clock).
    using Clock = std::function<int64_t()>;

    /// As QNetworkHttpRequestManager's constructor.
    DirectHttpRequestManager(std::unique_ptr<HttpResponsePayloadHandler> payloadHandler,
                             HttpHeaderMap *responseHeaders,
                             HttpConnectionUploadObserver *uploadObserver,
                             const HttpConnectionConfig *config, bool cancelable);
    ~DirectHttpRequestManager() override;
    Q_DISABLE_COPY(DirectHttpRequestManager)

    bool get(const std::string &url, const HttpHeaderMap &headers) override;
    bool post(const std::string &url, QIODevice *body, const HttpHeaderMap &headers) override;
    bool post(const std::string &url, const std::string &body, const HttpHeaderMap &headers) override;

    /// Replaces the watchdog's check interval and clock; call before starting. For tests.
    void setWatchdog(int intervalMs, Clock clock);

    /// Closes the calling thread's idle connections and forgets its TLS sessions. For tests.
    static void closeIdleConnections();

private:
    class Exchange;
    bool perform(const char *method, const std::string &url, const HttpHeaderMap &headers,
                 const std::string *text, QIODevice *device);

    std::unique_ptr<HttpResponsePayloadHandler> m_payloadHandler;
    HttpHeaderMap *m_responseHeaders;
    HttpConnectionUploadObserver *m_uploadObserver;
    const HttpConnectionConfig *m_config;
    bool m_cancelable;
    bool m_started = false;
    int m_watchdogIntervalMs;
    Clock m_clock;
};

} // namespace Nembrik
