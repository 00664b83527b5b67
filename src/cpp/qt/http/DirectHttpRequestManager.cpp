#include "qt/http/DirectHttpRequestManager.h"

#include "http/HttpConnectionConfig.h"
#include "http/HttpConnectionUploadObserver.h"
#include "qt/http/QNetworkHttpRequestManager.h"
#include "qt/http/ReplyErrorText.h"
#include "qt/http/TlsClientContext.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Nembrik {

namespace {

bool equalsIgnoringCase(const std::string &a, const char *b)
{
    return a.size() == std::strlen(b)
        && std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool containsToken(std::string value, const char *token)
{
    std::transform(value.begin(), value.end(), value.begin(), [](char c) { return std::tolower(c); });
    return value.find(token) != std::string::npos;
}

// The network error Qt's transport reports for an HTTP code of 400 and more (the codes that the
// QNetworkReply::NetworkError documentation names).
QNetworkReply::NetworkError networkErrorOfHttpCode(int code)
{
    switch (code) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        if (code < 400)
            return QNetworkReply::NoError;
        return code > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

QNetworkReply::NetworkError networkErrorOfErrno(int error)
{
    switch (error) {
    case ECONNREFUSED: return QNetworkReply::ConnectionRefusedError;
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED: return QNetworkReply::RemoteHostClosedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// What one read or write on a connection did.
enum class Io {
    Moved,     // some bytes went
    WaitRead,  // nothing yet: wait until the socket is readable
    WaitWrite, // nothing yet: wait until the socket is writable
    Ended,     // the peer ended the stream (reads only)
    Failed,    // see the error
};

// One connection: the socket and, over TLS, the session on it. Reads and writes never block.
struct Link {
    int fd = -1;
    SSL *ssl = nullptr;

    // Over TLS with the closing alert, if it leaves at once, when the close is orderly or answers
    // the peer's: OpenSSL marks the session of a connection freed without it as not resumable.
    void close(bool orderly)
    {
        if (ssl) {
            if (orderly || (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN))
                SSL_shutdown(ssl);
            SSL_free(std::exchange(ssl, nullptr));
            ERR_clear_error();
        }
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }

    Io write(const char *data, std::size_t size, std::size_t &moved, QNetworkReply::NetworkError &error)
    {
        if (!ssl) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n >= 0) {
                moved = static_cast<std::size_t>(n);
                return Io::Moved;
            }
            return ofErrno(Io::WaitWrite, error);
        }
        ERR_clear_error();
        const int n = SSL_write_ex(ssl, data, size, &moved);
        return n == 1 ? Io::Moved : ofTls(SSL_get_error(ssl, n), error);
    }

    Io read(char *data, std::size_t size, std::size_t &moved, QNetworkReply::NetworkError &error)
    {
        if (!ssl) {
            const ssize_t n = ::recv(fd, data, size, 0);
            if (n > 0) {
                moved = static_cast<std::size_t>(n);
                return Io::Moved;
            }
            return n == 0 ? Io::Ended : ofErrno(Io::WaitRead, error);
        }
        ERR_clear_error();
        const int n = SSL_read_ex(ssl, data, size, &moved);
        return n == 1 ? Io::Moved : ofTls(SSL_get_error(ssl, n), error);
    }

private:
    static Io ofErrno(Io wait, QNetworkReply::NetworkError &error)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return wait;
        error = networkErrorOfErrno(errno);
        return Io::Failed;
    }

    static Io ofTls(int code, QNetworkReply::NetworkError &error)
    {
        switch (code) {
        case SSL_ERROR_WANT_READ: return Io::WaitRead;
        case SSL_ERROR_WANT_WRITE: return Io::WaitWrite;
        case SSL_ERROR_ZERO_RETURN: return Io::Ended;
        case SSL_ERROR_SYSCALL: // the socket's own error; none: the stream ended
            if (errno == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return Io::Ended;
            error = networkErrorOfErrno(errno);
            return Io::Failed;
        default:
            char text[256];
            ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
            LOG(ERROR) << "Nembrik::DirectHttpRequestManager: TLS failure: " << text;
            error = QNetworkReply::UnknownNetworkError;
            return Io::Failed;
        }
    }
};

// The calling thread's idle connections, oldest first; and the TLS session last made with each
// peer, which a new connection to it resumes.
class IdleConnections
{
public:
    ~IdleConnections() { closeAll(); }

    /// A kept connection to the peer that the server has not closed, removed from the list; a
    /// link without a socket when there is none. A TLS one must be of the current context.
    Link take(const std::string &host, uint16_t port, SSL_CTX *tls)
    {
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (it->host != host || it->port != port || (it->link.ssl != nullptr) != (tls != nullptr)) {
                ++it;
                continue;
            }
            Link link = it->link;
            it = m_idle.erase(it);
            if (isUsable(link, tls))
                return link;
            link.close(false);
        }
        return {};
    }

    void give(const std::string &host, uint16_t port, Link link)
    {
        m_idle.push_back({host, port, link});
        while (m_idle.size() > static_cast<std::size_t>(DirectHttpRequestManager::kMaxIdleConnections)) {
            m_idle.front().link.close(true);
            m_idle.pop_front();
        }
    }

    /// The session to resume with the peer under the context; null when there is none.
    SSL_SESSION *session(const std::string &host, uint16_t port, const std::shared_ptr<SSL_CTX> &context) const
    {
        for (const Resumable &r : m_sessions)
            if (r.host == host && r.port == port && r.context == context)
                return r.session.get();
        return nullptr;
    }

    void keepSession(const std::string &host, uint16_t port, const std::shared_ptr<SSL_CTX> &context,
                     SSL_SESSION *session)
    {
        std::shared_ptr<SSL_SESSION> kept(session, &SSL_SESSION_free);
        for (Resumable &r : m_sessions)
            if (r.host == host && r.port == port) {
                r.context = context;
                r.session = std::move(kept);
                return;
            }
        m_sessions.push_back({host, port, context, std::move(kept)});
    }

    void closeAll()
    {
        for (Idle &idle : m_idle)
            idle.link.close(true);
        m_idle.clear();
        m_sessions.clear();
    }

private:
    // An idle connection has nothing to read: readable means the server closed it (or sent what
    // no request asked for), except over TLS, where it may have sent records that carry no data
    // (new session tickets) and are taken here.
    static bool isUsable(Link &link, SSL_CTX *tls)
    {
        if (link.ssl && SSL_get_SSL_CTX(link.ssl) != tls)
            return false; // made under other trust
        pollfd p{link.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0)
            return true;
        if (!link.ssl)
            return false;
        char byte;
        std::size_t moved = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        return link.read(&byte, 1, moved, error) == Io::WaitRead;
    }

    struct Idle {
        std::string host;
        uint16_t port;
        Link link;
    };
    struct Resumable {
        std::string host;
        uint16_t port;
        std::shared_ptr<SSL_CTX> context; // the trust under which the session's peer was verified
        std::shared_ptr<SSL_SESSION> session;
    };
    std::deque<Idle> m_idle;
    std::vector<Resumable> m_sessions;
};

thread_local IdleConnections t_idle;

} // namespace

/*
 * One request and its reply on one connection. Every wait on the socket is a watchdog tick: it
 * lasts at most the watchdog interval, after which the cancel flag and the idle time are checked.
 * A method that returns false has recorded why in m_result (and the connection is not kept).
 */
class DirectHttpRequestManager::Exchange
{
public:
    /// tls: the context of a TLS connection; null for plain HTTP.
    Exchange(DirectHttpRequestManager &manager, std::string host, uint16_t port, std::shared_ptr<SSL_CTX> tls)
        : m(manager), m_host(std::move(host)), m_port(port), m_tls(std::move(tls))
    {
    }
    ~Exchange() { m_link.close(false); }

    /// Sends the request and reads the reply. Retry: it failed on a kept connection before any
    /// reply byte came, and may be sent again on a new one.
    bool run(const std::string &head, const std::string *text, QIODevice *device, bool &retry)
    {
        retry = false;
        m_lastActivity = m.m_clock();
        m_link = t_idle.take(m_host, m_port, m_tls.get());
        m_reused = m_link.fd >= 0;
        if (!m_reused && (!connectToPeer() || (m_tls && !handshake())))
            return false;
        if (!sendRequest(head, text, device) || !readReply()) {
            retry = m_reused && !m_replyStarted && m_peerClosed;
            return false;
        }
        // Over TLS 1.3 the session to resume comes after the handshake, with the reply.
        if (m_link.ssl && !SSL_session_reused(m_link.ssl))
            if (SSL_SESSION *session = SSL_get1_session(m_link.ssl)) {
                if (SSL_SESSION_is_resumable(session))
                    t_idle.keepSession(m_host, m_port, m_tls, session);
                else
                    SSL_SESSION_free(session);
            }
        if (m_keepAlive && !m_bodyCut)
            t_idle.give(m_host, m_port, std::exchange(m_link, Link{}));
        return true;
    }

    HttpRequestResult result() const
    {
        HttpRequestResult result(static_cast<uint32_t>(m_httpCode), m_error);
        result.payloadFailed = m_payloadFailed;
        return result;
    }
    const QByteArray &errorText() const { return m_errorText; }
    const std::vector<std::pair<std::string, std::string>> &headers() const { return m_headers; }

private:
    bool fail(QNetworkReply::NetworkError error)
    {
        m_error = error;
        return false;
    }
    bool failErrno(int error) { return failOnStream(networkErrorOfErrno(error)); }
    bool failOnStream(QNetworkReply::NetworkError error)
    {
        m_peerClosed = error == QNetworkReply::RemoteHostClosedError;
        return fail(error);
    }
    bool cancelRequested() const
    {
        return m.m_cancelable && m.m_config && m.m_config->getStateFlag();
    }
    void touch() { m_lastActivity = m.m_clock(); }

    // Waits until the socket is ready for events (or has an error the next call reports).
    bool waitFor(short events)
    {
        for (;;) {
            pollfd p{m_link.fd, events, 0};
            const int n = ::poll(&p, 1, m.m_watchdogIntervalMs);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return failErrno(errno);
            if (cancelRequested()) {
                LOG(INFO) << "Canceling transfer while waiting for the server...";
                return fail(QNetworkReply::OperationCanceledError);
            }
            const int64_t idle = m.m_clock() - m_lastActivity;
            if (QNetworkHttpRequestManager::isIdleTooLong(idle, m_uploadSeen)) {
                LOG(INFO) << "Reply timeout, last active: " << idle / 1000 << "s , aborting...";
                LOG(INFO) << "Request completed with network timeout";
                return fail(QNetworkReply::TimeoutError);
            }
        }
    }

    bool connectToPeer()
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *found = nullptr;
        if (::getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &found) != 0 || !found)
            return fail(QNetworkReply::HostNotFoundError);
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
        int lastError = ECONNREFUSED;
        for (const addrinfo *a = found; a; a = a->ai_next) {
            m_link.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (m_link.fd < 0) {
                lastError = errno;
                continue;
            }
            // A request's head and body leave in one write where they fit; the rest must not wait
            // for the peer's delayed acknowledgement either.
            const int on = 1;
            ::setsockopt(m_link.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (::connect(m_link.fd, a->ai_addr, a->ai_addrlen) == 0)
                return true;
            if (errno == EINPROGRESS) {
                if (!waitFor(POLLOUT)) {
                    m_link.close(false);
                    return false; // cancel or time-out: no other address is tried
                }
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(m_link.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0)
                    return true;
                lastError = error;
            } else {
                lastError = errno;
            }
            m_link.close(false);
        }
        return failErrno(lastError);
    }

    // The TLS handshake on the new connection, resuming the peer's last session if there is one.
    // A certificate that is not trusted for the host fails it with SslHandshakeFailedError.
    bool handshake()
    {
        m_link.ssl = TlsClientContext::newSession(m_tls.get(), m_link.fd, m_host);
        if (!m_link.ssl)
            return fail(QNetworkReply::SslHandshakeFailedError);
        if (SSL_SESSION *session = t_idle.session(m_host, m_port, m_tls))
            SSL_set_session(m_link.ssl, session);
        for (;;) {
            ERR_clear_error();
            const int n = SSL_connect(m_link.ssl);
            if (n == 1)
                return true;
            const int code = SSL_get_error(m_link.ssl, n);
            if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
                    return false;
                continue;
            }
            if (code == SSL_ERROR_SYSCALL && errno != 0)
                return failErrno(errno);
            LOG(ERROR) << "Nembrik::DirectHttpRequestManager: TLS handshake with " << m_host << ":" << m_port
                       << " failed: " << TlsClientContext::failureReason(m_link.ssl);
            return fail(QNetworkReply::SslHandshakeFailedError);
        }
    }

    bool sendAll(const char *data, std::size_t size)
    {
        while (size > 0) {
            std::size_t moved = 0;
            QNetworkReply::NetworkError error = QNetworkReply::NoError;
            switch (m_link.write(data, size, moved, error)) {
            case Io::Moved:
                data += moved;
                size -= moved;
                touch();
                continue;
            case Io::Failed:
                return failOnStream(error);
            case Io::Ended:
                return failOnStream(QNetworkReply::RemoteHostClosedError);
            default:
                break;
            }
            if (!waitFor(POLLOUT | POLLIN))
                return false;
            // The server answered or ended the stream before taking the whole body (a refusal, a
            // cut): the rest is not sent; the reply (or the end) is read. Over TLS a readable
            // socket may also hold records without data, which the read takes.
            pollfd p{m_link.fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                bool moreToRead = false;
                if (!pull(moreToRead))
                    return false;
                if (!moreToRead) {
                    m_bodyCut = true;
                    return true;
                }
            }
        }
        return true;
    }

    bool uploaded(int64_t bytesSent)
    {
        m_uploadSeen = true;
        if (m.m_uploadObserver)
            m.m_uploadObserver->uploadProgress(bytesSent);
        if (cancelRequested()) {
            LOG(INFO) << "Canceling upload...";
            return fail(QNetworkReply::OperationCanceledError);
        }
        return true;
    }

    // The head with as much of the body as fits in one chunk, then the rest chunk by chunk.
    bool sendRequest(std::string head, const std::string *text, QIODevice *device)
    {
        if (text) {
            head += *text;
            return sendAll(head.data(), head.size())
                && (text->empty() || m_bodyCut || uploaded(static_cast<int64_t>(text->size())));
        }
        std::string chunk = std::move(head);
        int64_t sent = 0;
        for (;;) {
            qint64 n = 0;
            if (device && !device->atEnd()) {
                const qint64 available = device->bytesAvailable();
                const qint64 want = available > 0 ? std::min<qint64>(available, kChunkBytes) : kChunkBytes;
                const std::size_t at = chunk.size();
                chunk.resize(at + static_cast<std::size_t>(want));
                n = device->read(&chunk[at], want);
                if (n < 0) {
                    LOG(ERROR) << "Nembrik::DirectHttpRequestManager::post: upload data stream could not be read";
                    return fail(QNetworkReply::UnknownContentError);
                }
                chunk.resize(at + static_cast<std::size_t>(n));
            }
            if (!sendAll(chunk.data(), chunk.size()))
                return false;
            if (n == 0 || m_bodyCut)
                return true;
            sent += n;
            if (!uploaded(sent))
                return false;
            chunk.clear();
        }
    }

    // Appends what the connection has now to m_in; m_eof once the peer ended the stream. Wait:
    // nothing came, the socket must be waited on (wantWrite: for writing).
    bool pull(bool &wait, bool *wantWrite = nullptr)
    {
        std::size_t moved = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        const Io io = m_link.read(m_buffer.get(), static_cast<std::size_t>(kChunkBytes), moved, error);
        wait = io == Io::WaitRead || io == Io::WaitWrite;
        if (wantWrite)
            *wantWrite = io == Io::WaitWrite;
        if (io == Io::Moved) {
            m_in.append(m_buffer.get(), moved);
            m_replyStarted = true;
            touch();
        } else if (io == Io::Ended) {
            m_eof = true;
            m_peerClosed = true;
        }
        return io != Io::Failed || failOnStream(error);
    }

    // Appends what the connection has to m_in, waiting for it; m_eof once the peer ended the stream.
    bool receive()
    {
        for (;;) {
            bool wait = false, wantWrite = false;
            if (!pull(wait, &wantWrite))
                return false;
            if (!wait)
                return true;
            if (!waitFor(wantWrite ? POLLOUT : POLLIN))
                return false;
        }
    }

    // Reads up to and with the next CRLF; the line without it.
    bool readLine(std::string &line)
    {
        std::size_t end;
        while ((end = m_in.find("\r\n", m_used)) == std::string::npos) {
            if (m_in.size() - m_used > static_cast<std::size_t>(kMaxHeaderBytes))
                return fail(QNetworkReply::ProtocolFailure);
            if (!receive())
                return false;
            if (m_eof)
                return fail(QNetworkReply::RemoteHostClosedError);
        }
        line.assign(m_in, m_used, end - m_used);
        m_used = end + 2;
        compact();
        return true;
    }

    // Drops what has been used from the buffer once it is a good share of it.
    void compact()
    {
        if (m_used > 0 && (m_used == m_in.size() || m_used >= static_cast<std::size_t>(kChunkBytes))) {
            m_in.erase(0, m_used);
            m_used = 0;
        }
    }

    bool readHead()
    {
        std::string line;
        do {
            if (!readLine(line))
                return false;
            // "HTTP/1.1 200 OK"
            if (line.compare(0, 5, "HTTP/") != 0 || line.size() < 12)
                return fail(QNetworkReply::ProtocolFailure);
            m_http10 = line.compare(5, 3, "1.0") == 0;
            m_httpCode = std::atoi(line.c_str() + 9);
            m_headers.clear();
            std::size_t headBytes = 0;
            for (;;) {
                if (!readLine(line))
                    return false;
                if (line.empty())
                    break;
                headBytes += line.size();
                if (headBytes > static_cast<std::size_t>(kMaxHeaderBytes))
                    return fail(QNetworkReply::ProtocolFailure);
                const std::size_t colon = line.find(':');
                if (colon == std::string::npos || colon == 0)
                    continue;
                std::string name = line.substr(0, colon);
                const std::size_t start = line.find_first_not_of(" \t", colon + 1);
                const std::size_t last = line.find_last_not_of(" \t");
                std::string value = start == std::string::npos ? std::string() : line.substr(start, last - start + 1);
                auto same = std::find_if(m_headers.begin(), m_headers.end(),
                                         [&](const auto &h) { return equalsIgnoringCase(h.first, name.c_str()); });
                if (same != m_headers.end())
                    same->second += (equalsIgnoringCase(name, "Set-Cookie") ? "\n" : ", ") + value;
                else
                    m_headers.emplace_back(std::move(name), std::move(value));
            }
        } while (m_httpCode >= 100 && m_httpCode < 200); // interim replies (100 Continue)
        return true;
    }

    std::string header(const char *name) const
    {
        for (const auto &h : m_headers)
            if (equalsIgnoringCase(h.first, name))
                return h.second;
        return {};
    }

    bool deliver(const char *data, std::size_t size)
    {
        if (size == 0)
            return true;
        HttpResponsePayloadHandler *handler = m.m_payloadHandler.get();
        if (handler && handler->isFileStream() && m_httpCode >= 400) {
            appendReplyErrorText(m_errorText, data, size);
            return true;
        }
        if (handler && !handler->handlePayload(QByteArray(data, static_cast<int>(size)))) {
            LOG(ERROR) << "Nembrik::DirectHttpRequestManager::perform: "
                          "response payload could not be written, aborting...";
            m_payloadFailed = true;
            return fail(QNetworkReply::OperationCanceledError);
        }
        if (cancelRequested()) {
            LOG(INFO) << "Canceling download...";
            return fail(QNetworkReply::OperationCanceledError);
        }
        return true;
    }

    // Hands on the next `size` body bytes (all of them up to the end of the stream for -1).
    bool readBody(int64_t size)
    {
        for (;;) {
            const std::size_t buffered = m_in.size() - m_used;
            const std::size_t take = size < 0 ? buffered : std::min<std::size_t>(buffered, static_cast<std::size_t>(size));
            if (!deliver(m_in.data() + m_used, take))
                return false;
            m_used += take;
            compact();
            if (size >= 0) {
                size -= static_cast<int64_t>(take);
                if (size == 0)
                    return true;
            }
            if (!receive())
                return false;
            if (m_eof)
                return size < 0 || fail(QNetworkReply::RemoteHostClosedError);
        }
    }

    bool readChunkedBody()
    {
        std::string line;
        for (;;) {
            if (!readLine(line))
                return false;
            char *end = nullptr;
            const long long size = std::strtoll(line.c_str(), &end, 16);
            if (end == line.c_str() || size < 0)
                return fail(QNetworkReply::ProtocolFailure);
            if (size == 0)
                break;
            if (!readBody(size) || !readLine(line))
                return false;
        }
        do { // trailers, up to the empty line
            if (!readLine(line))
                return false;
        } while (!line.empty());
        return true;
    }

    bool readReply()
    {
        if (!readHead())
            return false;
        m_keepAlive = m_http10 ? containsToken(header("Connection"), "keep-alive")
                               : !containsToken(header("Connection"), "close");
        if (m_httpCode == 204 || m_httpCode == 304)
            return true;
        bool read;
        if (containsToken(header("Transfer-Encoding"), "chunked")) {
            read = readChunkedBody();
        } else if (!header("Content-Length").empty()) {
            read = readBody(std::strtoll(header("Content-Length").c_str(), nullptr, 10));
        } else {
            m_keepAlive = false;
            read = readBody(-1);
        }
        if (read && m_used != m_in.size())
            m_keepAlive = false; // bytes beyond the reply: the stream is out of step
        if (read)
            m_error = networkErrorOfHttpCode(m_httpCode);
        return read;
    }

    DirectHttpRequestManager &m;
    const std::string m_host;
    const uint16_t m_port;
    const std::shared_ptr<SSL_CTX> m_tls;
    Link m_link;
    bool m_reused = false;
    bool m_replyStarted = false;
    bool m_peerClosed = false;
    bool m_bodyCut = false; // the server replied or ended the stream before the body was sent
    bool m_eof = false;
    bool m_uploadSeen = false;
    bool m_payloadFailed = false;
    bool m_keepAlive = false;
    bool m_http10 = false;
    int m_httpCode = 0;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    int64_t m_lastActivity = 0;
    std::unique_ptr<char[]> m_buffer{new char[static_cast<std::size_t>(kChunkBytes)]};
    std::string m_in;       // bytes received and not yet handed on, from m_used
    std::size_t m_used = 0;
    QByteArray m_errorText; // error body of a file download
    std::vector<std::pair<std::string, std::string>> m_headers;
};

bool DirectHttpRequestManager::carries(const std::string &url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
        || parsed.host().isEmpty())
        return false;
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && app->inherits("QGuiApplication"))
        return false;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(parsed));
    if (proxies.isEmpty())
        return true;
    const QNetworkProxy::ProxyType type = proxies.first().type();
    return type == QNetworkProxy::NoProxy
        || (type == QNetworkProxy::DefaultProxy && QNetworkProxy::applicationProxy().type() != QNetworkProxy::HttpProxy
            && QNetworkProxy::applicationProxy().type() != QNetworkProxy::Socks5Proxy);
}

void DirectHttpRequestManager::closeIdleConnections()
{
    t_idle.closeAll();
}

DirectHttpRequestManager::DirectHttpRequestManager(
    std::unique_ptr<HttpResponsePayloadHandler> payloadHandler, HttpHeaderMap *responseHeaders,
    HttpConnectionUploadObserver *uploadObserver, const HttpConnectionConfig *config, bool cancelable)
    : m_payloadHandler(std::move(payloadHandler)),
      m_responseHeaders(responseHeaders),
      m_uploadObserver(uploadObserver),
      m_config(config),
      m_cancelable(cancelable),
      m_watchdogIntervalMs(QNetworkHttpRequestManager::kWatchdogIntervalMs),
      m_clock(QNetworkHttpRequestManager::steadyClock())
{
}

DirectHttpRequestManager::~DirectHttpRequestManager() = default;

void DirectHttpRequestManager::setWatchdog(int intervalMs, Clock clock)
{
    m_watchdogIntervalMs = intervalMs;
    if (clock)
        m_clock = std::move(clock);
}

bool DirectHttpRequestManager::get(const std::string &url, const HttpHeaderMap &headers)
{
    return perform("GET", url, headers, nullptr, nullptr);
}

bool DirectHttpRequestManager::post(const std::string &url, QIODevice *body, const HttpHeaderMap &headers)
{
    if (!canPost("Nembrik::DirectHttpRequestManager::post", url, body))
        return false;
    return perform("POST", url, headers, nullptr, body);
}

bool DirectHttpRequestManager::post(const std::string &url, const std::string &body, const HttpHeaderMap &headers)
{
    return perform("POST", url, headers, &body, nullptr);
}

bool DirectHttpRequestManager::perform(const char *method, const std::string &url,
                                       const HttpHeaderMap &headers, const std::string *text,
                                       QIODevice *device)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
    if (m_started || !parsed.isValid() || parsed.host().isEmpty()) {
        LOG(ERROR) << "Nembrik::DirectHttpRequestManager::perform: request refused";
        return false;
    }
    m_started = true;
    // An address literal as it is; a name in its ASCII form.
    const std::string host = parsed.host().contains(QLatin1Char(':')) ? parsed.host().toStdString()
                                                                       : QUrl::toAce(parsed.host()).toStdString();
    const bool https = parsed.scheme() == QLatin1String("https");
    const int defaultPort = https ? 443 : 80;
    const int port = parsed.port(defaultPort);

    std::string head = method;
    QByteArray target = parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    head.append(" ").append(target.constData(), static_cast<std::size_t>(target.size())).append(" HTTP/1.1\r\nHost: ");
    head += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != defaultPort)
        head += ":" + std::to_string(port);
    head += "\r\n";
    bool hasLength = false;
    for (const auto &header : headers) {
        head.append(header.first).append(": ").append(header.second).append("\r\n");
        hasLength = hasLength || equalsIgnoringCase(header.first, "Content-Length");
    }
    if ((text || device) && !hasLength)
        head += "Content-Length: " + std::to_string(text ? static_cast<int64_t>(text->size()) : device->size() - device->pos()) + "\r\n";
    head += "\r\n";

    std::shared_ptr<SSL_CTX> tls;
    if (https && !(tls = TlsClientContext::current())) {
        emit requestCompleted(HttpRequestResult(0, QNetworkReply::SslHandshakeFailedError));
        return true;
    }
    const qint64 bodyStart = device ? device->pos() : 0;
    std::unique_ptr<Exchange> exchange;
    for (int attempt = 0; attempt < 2; ++attempt) {
        exchange = std::make_unique<Exchange>(*this, host, static_cast<uint16_t>(port), tls);
        bool retry = false;
        if (exchange->run(head, text, device, retry) || !retry)
            break;
        if (device && (device->isSequential() || !device->seek(bodyStart)))
            break;
    }

    if (m_responseHeaders)
        for (const auto &header : exchange->headers())
            (*m_responseHeaders)[header.first] = header.second;
    if (!exchange->errorText().isEmpty()) {
        std::string contentType;
        for (const auto &header : exchange->headers())
            if (equalsIgnoringCase(header.first, "Content-Type"))
                contentType = header.second;
        logReplyErrorText(exchange->errorText(), contentType);
    }
    const HttpRequestResult result = exchange->result();
    exchange.reset(); // the connection is kept or closed before the caller goes on
    emit requestCompleted(result);
    return true;
}

} // namespace Nembrik
