#pragma once

#include "qt/http/HttpRequestManager.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QAuthenticator;
class QNetworkReply;
class QTimerEvent;

namespace Nembrik {

class HttpConnectionConfig;
class HttpConnectionUploadObserver;

/// Carries one HTTP request, in the thread that made it, over that thread's access manager.
///
/// - Access manager: one per thread (threadAccessManager), so Qt keeps connections to a host
///   open between requests; it stores no cookies (a Set-Cookie is never stored nor sent back)
///   and is deleted when the thread ends. Requests with a body share those connections: before
///   one is queued, the connections to its peer get TCP_NODELAY (LowDelayConnections),
///   since Qt sends the header and the body in separate segments and the body would otherwise
///   wait for the peer's delayed acknowledgement. All else below is per request.
/// - Headers: the caller's map, set as raw headers in map order; nothing is added here.
///   Redirects are never followed (the "Authorization" header must not reach another host) and
///   TLS errors are never ignored. Over TLS the system's authorities and those named by
///   NEMBRIK_CA_CERTIFICATES (extraAuthorities) are trusted.
/// - Memory: the reply's read buffer holds at most kReadBufferBytes, so a download is read from
///   the network no faster than the payload handler takes it.
/// - Body: each chunk goes to the payload handler as it arrives. With a file payload, an error
///   body (HTTP 400 and above) is kept as error text (at most 64 KiB) and logged at completion
///   unless it is an HTML page. A chunk the handler refuses aborts the transfer, and the result
///   carries payloadFailed.
/// - Cancel: when cancelable, the configuration's state flag is read on every body chunk, upload
///   notice and watchdog tick; once set the reply is aborted (OperationCanceledError).
/// - Watchdog: every 1500 ms; a reply idle for more than 90 s (300 s once upload progress was
///   seen) is aborted and completes with TimeoutError. Idle time uses a monotonic clock.
/// - Proxy: the first authentication demand of a request is answered with the configured proxy
///   user and password, which also become the process-wide application proxy's credentials; a
///   second demand is not answered, so the request ends with ProxyAuthenticationRequired. The
///   access manager's demands reach every manager of its thread that has started a request and
///   is not destroyed, through one connection made with the access manager.
/// - Completion: the reply's raw headers are copied into the response-header map (same name
///   replaced, the map is not emptied) and requestCompleted is emitted once.
///
/// A manager serves exactly one request; a reply still running when it is destroyed is
/// aborted without a completion.
class QNetworkHttpRequestManager : public HttpRequestManager
{
    Q_OBJECT
public:
    static constexpr int kWatchdogIntervalMs = 1500;
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    static constexpr int64_t kIdleLimitMs = 90 * 1000;
    static constexpr int64_t kUploadIdleLimitMs = 300 * 1000;

    /// The calling thread's access manager, made on first use.
    static QNetworkAccessManager &threadAccessManager();

    /// Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;
    /// The clock of the watchdog: milliseconds since it was made.
    static Clock steadyClock();

    /// responseHeaders, uploadObserver and config are borrowed and may be null; they must
    /// outlive the manager.
    QNetworkHttpRequestManager(std::unique_ptr<HttpResponsePayloadHandler> payloadHandler,
                               HttpHeaderMap *responseHeaders,
                               HttpConnectionUploadObserver *uploadObserver,
                               const HttpConnectionConfig *config, bool cancelable);
    ~QNetworkHttpRequestManager() override;
    Q_DISABLE_COPY(QNetworkHttpRequestManager)

    bool get(const std::string &url, const HttpHeaderMap &headers) override;
    bool post(const std::string &url, QIODevice *body, const HttpHeaderMap &headers) override;
    bool post(const std::string &url, const std::string &body, const HttpHeaderMap &headers) override;

    /// Replaces the watchdog's check interval and clock; call before starting. For tests.
    void setWatchdog(int intervalMs, Clock clock);

    /// The watchdog's rule: strictly more idle time than the limit aborts.
    static bool isIdleTooLong(int64_t idleMs, bool uploadSeen);

public slots:
    void OnHttpReadyRead();
    void OnRequestCompleted();
    void OnHttpDataUploaded(qlonglong bytesSent);
    void checkConnection();
    void proxyAuthenticationHandler(const QNetworkProxy &proxy, QAuthenticator *authenticator);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool start(QNetworkReply *reply);
    void startWatchdog();
    void stopWatchdog();
    void consumeBody(bool checkCancel);
    int64_t now() const { return m_clock(); }

    /// The thread's access manager, with the proxy's authentication demand connected.
    QNetworkAccessManager &accessManager();

    QNetworkReply *m_reply = nullptr;
    QNetworkReply *m_finishedReply = nullptr; // deleted with the manager, after its completion
    std::unique_ptr<HttpResponsePayloadHandler> m_payloadHandler;
    QByteArray m_errorText; // error body of a file download, decoded as UTF-8 when logged
    HttpConnectionUploadObserver *m_uploadObserver;
    HttpHeaderMap *m_responseHeaders;
    const HttpConnectionConfig *m_config;
    bool m_cancelable;
    int m_httpStatusCode = 0;
    int m_watchdogIntervalMs = kWatchdogIntervalMs;
    int m_watchdogId = 0; // the running watchdog's timer, 0 = stopped
    std::atomic<bool> m_timedOut{false};
    unsigned int m_proxyAnswers = 0;
    bool m_uploadSeen = false;
    bool m_payloadFailed = false;
    bool m_started = false;
    int64_t m_lastActivity = 0;
    Clock m_clock;
};

} // namespace Nembrik
