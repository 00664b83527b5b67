#include "qt/http/QNetworkHttpRequestManager.h"

#include "http/HttpConnectionConfig.h"
#include "http/HttpConnectionUploadObserver.h"
#include "qt/http/ExtraAuthorities.h"
#include "qt/http/ReplyErrorText.h"
#include "qt/http/TcpLowDelay.h"
#include "utils/Logging.h"

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThreadStorage>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace Nembrik {

namespace {

// Keeps nothing: requests carry only their own headers.
class NoCookieJar : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QNetworkRequest makeRequest(const std::string &url, const HttpHeaderMap &headers)
{
    QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
    for (const auto &header : headers)
        request.setRawHeader(QByteArray::fromStdString(header.first),
                             QByteArray::fromStdString(header.second));
    // Qt's default already, stated so that no access-manager-wide policy can change it: a
    // followed redirect would carry the "Authorization" header to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The access manager outlives the request: nothing learnt by an earlier one is used.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (request.url().scheme() == QLatin1String("https")) {
        // Without extra authorities the default configuration reads the system's on demand.
        if (!extraAuthorities().isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(systemAndExtraAuthorities());
            request.setSslConfiguration(tls);
        }
    }
    return request;
}

// Qt sends a request's header and body in separate segments with Nagle's algorithm on: on a
// kept-alive connection the body would wait for the peer's delayed acknowledgement of the
// header. The connections to the request's peer (its proxy, if one is used) are switched to
// low delay before a request with a body is queued on one of them; the thread's connections
// are looked for anew only when they may have changed.
void lowerDelayTowards(const QUrl &url)
{
    QString host = url.host();
    int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (!proxies.isEmpty()) {
        const QNetworkProxy &proxy = proxies.first();
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy
            && !proxy.hostName().isEmpty()) {
            host = proxy.hostName();
            port = proxy.port();
        }
    }
    // Per thread, as the access manager and its connections.
    thread_local LowDelayConnections connections;
    if (port > 0 && port <= 0xffff)
        connections.ensure(host.toStdString(), static_cast<uint16_t>(port));
}

// The managers of this thread that receive its access manager's proxy demands, in the order
// they first asked for the access manager.
thread_local std::vector<QNetworkHttpRequestManager *> t_proxyListeners;

QNetworkAccessManager *newAccessManager()
{
    auto *manager = new QNetworkAccessManager;
    manager->setCookieJar(new NoCookieJar);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, manager,
                     [](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                         // A copy: a handler may end a request, whose manager then leaves the list.
                         const std::vector<QNetworkHttpRequestManager *> listeners = t_proxyListeners;
                         for (QNetworkHttpRequestManager *listener : listeners)
                             if (std::find(t_proxyListeners.begin(), t_proxyListeners.end(), listener)
                                 != t_proxyListeners.end())
                                 listener->proxyAuthenticationHandler(proxy, authenticator);
                     });
    return manager;
}

} // namespace

QNetworkHttpRequestManager::Clock QNetworkHttpRequestManager::steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer]() { return static_cast<int64_t>(timer->elapsed()); };
}

QNetworkAccessManager &QNetworkHttpRequestManager::threadAccessManager()
{
    // QThreadStorage deletes the manager when its thread ends.
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(newAccessManager());
    return *managers.localData();
}

QNetworkAccessManager &QNetworkHttpRequestManager::accessManager()
{
    if (std::find(t_proxyListeners.begin(), t_proxyListeners.end(), this) == t_proxyListeners.end())
        t_proxyListeners.push_back(this);
    return threadAccessManager();
}

QNetworkHttpRequestManager::QNetworkHttpRequestManager(
    std::unique_ptr<HttpResponsePayloadHandler> payloadHandler, HttpHeaderMap *responseHeaders,
    HttpConnectionUploadObserver *uploadObserver, const HttpConnectionConfig *config, bool cancelable)
    : m_payloadHandler(std::move(payloadHandler)),
      m_uploadObserver(uploadObserver),
      m_responseHeaders(responseHeaders),
      m_config(config),
      m_cancelable(cancelable),
      m_clock(steadyClock())
{
}

QNetworkHttpRequestManager::~QNetworkHttpRequestManager()
{
    // A reply still running is dropped without a completion: nobody is left to receive it.
    t_proxyListeners.erase(std::remove(t_proxyListeners.begin(), t_proxyListeners.end(), this),
                           t_proxyListeners.end());
    stopWatchdog();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
    delete m_finishedReply;
}

void QNetworkHttpRequestManager::setWatchdog(int intervalMs, Clock clock)
{
    m_watchdogIntervalMs = intervalMs;
    if (clock)
        m_clock = std::move(clock);
}

// A timer of the manager itself rather than a QTimer: no object and no connection per request.
void QNetworkHttpRequestManager::startWatchdog()
{
    stopWatchdog();
    m_watchdogId = startTimer(m_watchdogIntervalMs);
}

void QNetworkHttpRequestManager::stopWatchdog()
{
    if (m_watchdogId != 0)
        killTimer(std::exchange(m_watchdogId, 0));
}

void QNetworkHttpRequestManager::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_watchdogId)
        checkConnection();
    else
        HttpRequestManager::timerEvent(event);
}

bool QNetworkHttpRequestManager::isIdleTooLong(int64_t idleMs, bool uploadSeen)
{
    return idleMs > (uploadSeen ? kUploadIdleLimitMs : kIdleLimitMs);
}

bool QNetworkHttpRequestManager::get(const std::string &url, const HttpHeaderMap &headers)
{
    return start(accessManager().get(makeRequest(url, headers)));
}

bool QNetworkHttpRequestManager::post(const std::string &url, QIODevice *body,
                                      const HttpHeaderMap &headers)
{
    if (!canPost("Nembrik::QNetworkHttpRequestManager::post", url, body))
        return false;
    const QNetworkRequest request = makeRequest(url, headers);
    lowerDelayTowards(request.url());
    return start(accessManager().post(request, body));
}

bool QNetworkHttpRequestManager::post(const std::string &url, const std::string &body,
                                      const HttpHeaderMap &headers)
{
    // The bytes as they are: a round trip through QString would replace invalid UTF-8 and
    // leave the body out of step with its Content-Length.
    const QNetworkRequest request = makeRequest(url, headers);
    lowerDelayTowards(request.url());
    return start(accessManager().post(request, QByteArray::fromStdString(body)));
}

bool QNetworkHttpRequestManager::start(QNetworkReply *reply)
{
    if (!reply)
        return false;
    if (reply->error() != QNetworkReply::NoError) {
        LOG(ERROR) << "Nembrik::QNetworkHttpRequestManager::start: request refused: "
                   << reply->errorString().toStdString();
        delete reply;
        return false;
    }
    m_reply = reply;
    // Bounded, so that a body arriving faster than it is written waits in the socket, not in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::finished, this, &QNetworkHttpRequestManager::OnRequestCompleted);
    connect(reply, &QNetworkReply::readyRead, this, &QNetworkHttpRequestManager::OnHttpReadyRead);
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this](qint64 bytesSent, qint64) { OnHttpDataUploaded(bytesSent); });
    m_started = true;
    startWatchdog();
    m_lastActivity = now();
    m_uploadSeen = false;
    return true;
}

void QNetworkHttpRequestManager::OnHttpReadyRead()
{
    consumeBody(true);
}

void QNetworkHttpRequestManager::consumeBody(bool checkCancel)
{
    if (!m_reply || m_payloadFailed)
        return;
    m_lastActivity = now();
    if (m_httpStatusCode == 0)
        m_httpStatusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = m_reply->readAll();
    if (m_payloadHandler && m_payloadHandler->isFileStream() && m_httpStatusCode >= 400) {
        appendReplyErrorText(m_errorText, data.constData(), static_cast<std::size_t>(data.size()));
        return;
    }
    if (!data.isEmpty() && m_payloadHandler && !m_payloadHandler->handlePayload(data)) {
        LOG(ERROR) << "Nembrik::QNetworkHttpRequestManager::OnHttpReadyRead: "
                      "response payload could not be written, aborting...";
        m_payloadFailed = true;
        m_reply->abort();
        return;
    }
    if (checkCancel && m_cancelable && m_config && m_config->getStateFlag()) {
        LOG(INFO) << "Canceling download...";
        m_reply->abort();
    }
}

void QNetworkHttpRequestManager::OnHttpDataUploaded(qlonglong bytesSent)
{
    if (!m_reply)
        return;
    m_lastActivity = now();
    m_uploadSeen = true;
    if (m_uploadObserver)
        m_uploadObserver->uploadProgress(bytesSent);
    if (m_cancelable && m_config && m_config->getStateFlag()) {
        LOG(INFO) << "Canceling upload...";
        m_reply->abort();
    }
}

void QNetworkHttpRequestManager::checkConnection()
{
    // A transfer waiting on a silent server sees no data events: look at the abort flag here too.
    if (m_cancelable && m_config && m_config->getStateFlag() && m_reply && !m_reply->isFinished()) {
        LOG(INFO) << "Canceling transfer while waiting for the server...";
        stopWatchdog();
        m_reply->abort();
        return;
    }
    const int64_t idle = now() - m_lastActivity;
    if (!isIdleTooLong(idle, m_uploadSeen))
        return;
    stopWatchdog();
    if (!m_reply || m_reply->isFinished())
        return;
    LOG(INFO) << "Reply timeout, last active: " << idle / 1000 << "s , aborting...";
    m_timedOut.exchange(true);
    m_reply->abort();
}

void QNetworkHttpRequestManager::OnRequestCompleted()
{
    if (!m_started || !m_reply)
        return;
    // Bytes that arrived together with the end of the reply.
    if (m_reply->bytesAvailable() > 0)
        consumeBody(false);

    stopWatchdog();
    m_proxyAnswers = 0;

    QNetworkReply::NetworkError error = m_reply->error();
    if (m_timedOut.load()) {
        LOG(INFO) << "Request completed with network timeout";
        error = QNetworkReply::TimeoutError;
    }
    const uint32_t httpStatusCode =
        m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toUInt();

    if (m_responseHeaders) {
        for (const QNetworkReply::RawHeaderPair &header : m_reply->rawHeaderPairs())
            (*m_responseHeaders)[header.first.toStdString()] = header.second.toStdString();
    }
    if (!m_errorText.isEmpty()) {
        std::string contentType;
        if (m_responseHeaders) {
            const auto it = m_responseHeaders->find("Content-Type");
            if (it != m_responseHeaders->end())
                contentType = it->second;
        } else {
            contentType = m_reply->rawHeader("Content-Type").toStdString();
        }
        logReplyErrorText(m_errorText, contentType);
    }

    HttpRequestResult result(httpStatusCode, error);
    result.payloadFailed = m_payloadFailed;
    m_reply->disconnect(this);
    m_finishedReply = m_reply; // not deleted here: it is emitting the signal we are in
    m_reply = nullptr;
    emit requestCompleted(result);
}

void QNetworkHttpRequestManager::proxyAuthenticationHandler(const QNetworkProxy &proxy,
                                                            QAuthenticator *authenticator)
{
    LOG(INFO) << "Proxy auth required: " << proxy.hostName().toStdString() << ":" << proxy.port();
    if (!m_reply || m_proxyAnswers != 0 || !m_config || !authenticator)
        return; // a second demand: the configured credentials were refused
    ++m_proxyAnswers;
    const QString user = QString::fromStdString(m_config->getProxyUsername());
    const QString password = QString::fromStdString(m_config->getProxyPassword());
    authenticator->setUser(user);
    authenticator->setPassword(password);
    QNetworkProxy applicationProxy(proxy);
    applicationProxy.setUser(user);
    applicationProxy.setPassword(password);
    QNetworkProxy::setApplicationProxy(applicationProxy);
}

} // namespace Nembrik
