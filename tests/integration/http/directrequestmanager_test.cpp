// The direct transport's own rules, over HTTP and HTTPS: reply framings, kept connections and
// their replacement, the request head, and which requests it carries. Its shared behaviours run in
// requestmanagers_test.

#include "LoopbackProxy.h"
#include "LoopbackServer.h"
#include "standin/TestAuthority.h"

#include "base/oauth2/Base64Utils.h"
#include "http/HttpConnectionUploadObserver.h"
#include "ioStream/StringOutputStream.h"
#include "qt/http/DirectHttpRequestManager.h"
#include "qt/http/ExtraAuthorities.h"
#include "qt/http/OutputStreamHttpResponsePayloadHandler.h"
#include "qt/http/QNetworkHttpRequestManager.h"
#include "qt/http/RequestHandler.h"

#include <QBuffer>
#include <QNetworkProxy>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Nembrik;
using httptest::TestConfig;

namespace {

// A loopback server that answers each request, on whichever connection it comes, with the next
// reply of its script, byte for byte. A reply may close its connection after it is written, or
// close it instead of answering ("drop"). It records each request's connection, head and body.
// Over TLS it shows the test authority's server certificate and takes back the sessions it gave.
class ScriptedServer
{
public:
    struct Reply {
        std::string bytes;
        bool close = false; // close the connection after the bytes (without bytes: a drop)
    };
    struct Seen {
        int connection; // 1 for the first connection accepted, 2 for the next, ...
        std::string head;
        std::string body;
        bool resumed; // over TLS: the connection resumed an earlier session
    };

    explicit ScriptedServer(std::vector<Reply> script, bool tls = false) : m_script(std::move(script))
    {
        if (tls) {
            const standin::TlsFiles files = standin::TestAuthority::instance().server();
            m_tls = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(m_tls, files.cert.c_str());
            SSL_CTX_use_PrivateKey_file(m_tls, files.key.c_str(), SSL_FILETYPE_PEM);
        }
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_tls);
    }

    std::string url(const std::string &path) const
    {
        return (m_tls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(m_port) + path;
    }
    int port() const { return m_port; }
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    struct Client {
        int fd;
        int number;
        std::string in;
        SSL *ssl = nullptr;
    };

    // A new connection; over TLS after its handshake (the client makes it at once).
    Client accept(int number)
    {
        Client c{::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC), number, {}};
        if (m_tls) {
            c.ssl = SSL_new(m_tls);
            SSL_set_fd(c.ssl, c.fd);
            if (SSL_accept(c.ssl) != 1)
                close(c);
        }
        return c;
    }

    static void close(Client &c)
    {
        if (c.ssl) {
            SSL_shutdown(c.ssl);
            SSL_free(std::exchange(c.ssl, nullptr));
        }
        if (c.fd >= 0)
            ::close(std::exchange(c.fd, -1));
    }

    static ssize_t receive(Client &c, char *buffer, std::size_t size)
    {
        if (!c.ssl)
            return ::recv(c.fd, buffer, size, 0);
        std::size_t n = 0;
        return SSL_read_ex(c.ssl, buffer, size, &n) == 1 ? static_cast<ssize_t>(n) : 0;
    }

    static void send(Client &c, const std::string &bytes)
    {
        std::size_t n = 0;
        if (c.ssl)
            SSL_write_ex(c.ssl, bytes.data(), bytes.size(), &n);
        else
            ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void serve()
    {
        std::vector<Client> clients;
        int accepted = 0;
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Client &c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            const std::size_t known = clients.size();
            if (fds[0].revents & POLLIN)
                clients.push_back(accept(++accepted));
            for (std::size_t i = 0; i < known; ++i) {
                if (!(fds[i + 1].revents & (POLLIN | POLLHUP)))
                    continue;
                Client &c = clients[i];
                char buffer[65536];
                do { // over TLS until the session holds no more of what it has read
                    const ssize_t n = receive(c, buffer, sizeof buffer);
                    if (n <= 0 || !answer(c, std::string(buffer, static_cast<std::size_t>(n)))) {
                        close(c);
                        break;
                    }
                } while (c.ssl && SSL_pending(c.ssl) > 0);
            }
            clients.erase(std::remove_if(clients.begin(), clients.end(), [](const Client &c) { return c.fd < 0; }),
                          clients.end());
        }
        for (Client &c : clients)
            close(c);
    }

    // Answers the complete requests buffered on the connection; false: close it.
    bool answer(Client &c, const std::string &bytes)
    {
        c.in += bytes;
        for (;;) {
            const std::size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos)
                return true;
            const std::string head = c.in.substr(0, end + 4);
            std::size_t length = 0;
            const std::size_t at = head.find("Content-Length: ");
            if (at != std::string::npos)
                length = std::stoul(head.substr(at + 16));
            if (c.in.size() < end + 4 + length)
                return true;
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.push_back({c.number, head, c.in.substr(end + 4, length), c.ssl && SSL_session_reused(c.ssl)});
                if (m_next < m_script.size())
                    reply = m_script[m_next++];
            }
            c.in.erase(0, end + 4 + length);
            if (!reply.bytes.empty())
                send(c, reply.bytes);
            if (reply.close || reply.bytes.empty())
                return false;
        }
    }

    std::vector<Reply> m_script;
    std::size_t m_next = 0;
    std::vector<Seen> m_seen;
    mutable std::mutex m_mutex;
    SSL_CTX *m_tls = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const ScriptedServer::Reply kEmptyOk{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};

struct Outcome {
    bool performed = false;
    HttpRequestResult result;
    HttpHeaderMap responseHeaders;
    std::string body;
};

// One request through a new manager of the given kind; body null: a GET.
template <typename Manager = DirectHttpRequestManager>
Outcome request(const std::string &url, QIODevice *body = nullptr, const HttpHeaderMap &headers = {},
                HttpConnectionUploadObserver *observer = nullptr)
{
    Outcome o;
    StringOutputStream out;
    RequestHandler handler(std::make_unique<Manager>(
        std::make_unique<OutputStreamHttpResponsePayloadHandler>(&out), &o.responseHeaders, observer, nullptr, false));
    o.performed = body ? handler.performPostRequest(url, body, headers, o.result, "req-1")
                       : handler.performGetRequest(url, headers, o.result, "req-1");
    o.body = out.getString();
    return o;
}

class DirectHttpRequestManagerTest : public ::testing::Test
{
protected:
    // Connections kept by an earlier test do not count here. Over TLS the client trusts the
    // scripted server's authority.
    void SetUp() override
    {
        DirectHttpRequestManager::closeIdleConnections();
        standin::TestAuthority::trust();
    }
    void TearDown() override { DirectHttpRequestManager::closeIdleConnections(); }
};

} // namespace

// Each way a reply can end its body, and whether the connection is used again after it.
TEST_F(DirectHttpRequestManagerTest, ReplyFramings)
{
    struct Case {
        const char *name;
        ScriptedServer::Reply reply;
        int status;
        const char *body;
        bool reused;
    };
    const Case cases[] = {
        {"content length", {"HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 5\r\nx-a: 2\r\n\r\nhello"}, 200, "hello", true},
        {"chunked with a trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nA;ext=1\r\n, chunked!\r\n0\r\nX-T: 1\r\n\r\n"},
         200, "hello, chunked!", true},
        {"up to the close, HTTP/1.0", {"HTTP/1.0 200 OK\r\n\r\nuntil the end", true}, 200, "until the end", false},
        {"connection close", {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", true}, 200, "ok", false},
        {"interim 100 first", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"}, 201, "ok", true},
        {"no content", {"HTTP/1.1 204 No Content\r\n\r\n"}, 204, "", true},
        {"error with a body", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, 404, "gone", true},
    };
    for (const bool tls : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (tls ? ", https" : ", http"));
        DirectHttpRequestManager::closeIdleConnections();
        ScriptedServer server({c.reply, kEmptyOk}, tls);
        const Outcome first = request(server.url("/a"));
        ASSERT_TRUE(first.performed);
        EXPECT_EQ(first.result.httpStatusCode, static_cast<uint32_t>(c.status));
        EXPECT_EQ(first.body, c.body);
        EXPECT_EQ(request(server.url("/b")).result.getStatus(), HttpRequestStatus::Ok);
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].connection == seen[0].connection, c.reused);
        if (c.status == 404) {
            EXPECT_EQ(first.result.networkError, QNetworkReply::ContentNotFoundError);
            EXPECT_EQ(first.result.getStatus(), HttpRequestStatus::NotFound);
        }
        if (std::string(c.name) == "content length") {
            EXPECT_EQ(first.responseHeaders.at("X-A"), "1, 2");
        }
    }
}

// A kept connection the server has closed is not used; a request the server drops on a kept
// connection before answering goes once more, body and all, on a new one; on a new connection
// a drop is a network error and is not repeated. Over TLS a new connection resumes the session.
TEST_F(DirectHttpRequestManagerTest, ClosedKeptConnectionsAreReplaced)
{
    const ScriptedServer::Reply drop{"", true};
    struct Case {
        const char *name;
        std::vector<ScriptedServer::Reply> script;
        std::vector<int> connections; // of the requests the server saw, in order
        HttpRequestStatus second;
    };
    const Case cases[] = {
        {"closed after the reply", {{kEmptyOk.bytes, true}, kEmptyOk}, {1, 2}, HttpRequestStatus::Ok},
        {"dropped on the kept connection", {kEmptyOk, drop, kEmptyOk}, {1, 1, 2}, HttpRequestStatus::Ok},
        {"dropped again on the new one", {kEmptyOk, drop, drop}, {1, 1, 2}, HttpRequestStatus::NetworkError},
    };
    for (const bool tls : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (tls ? ", https" : ", http"));
        DirectHttpRequestManager::closeIdleConnections();
        ScriptedServer server(c.script, tls);
        ASSERT_EQ(request(server.url("/first")).result.getStatus(), HttpRequestStatus::Ok);
        QByteArray bytes(100 * 1024, 'b');
        bytes[0] = 'B';
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const Outcome second = request(server.url("/second"), &buffer);
        EXPECT_EQ(second.result.getStatus(), c.second) << second.result.networkError;
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), c.connections.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].connection, c.connections[i]) << i;
            EXPECT_EQ(seen[i].resumed, tls && seen[i].connection > 1) << i;
            if (i > 0)
                EXPECT_EQ(seen[i].body, bytes.toStdString()) << i;
        }
    }
    for (const bool tls : {false, true}) {
        DirectHttpRequestManager::closeIdleConnections();
        ScriptedServer fresh({drop}, tls);
        const Outcome o = request(fresh.url("/x"));
        EXPECT_EQ(o.result.networkError, QNetworkReply::RemoteHostClosedError) << tls;
        EXPECT_EQ(fresh.seen().size(), 1u);
    }
}

// The head carries "Host", the caller's headers in map order and the body's length, nothing else;
// the request target is what Qt's transport sends for the same address.
TEST_F(DirectHttpRequestManagerTest, RequestHead)
{
    for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    DirectHttpRequestManager::closeIdleConnections();
    ScriptedServer server({kEmptyOk, kEmptyOk}, tls);
    QByteArray bytes("body");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    HttpConnectionUploadObserver progress;
    progress.setOffset(10);
    ASSERT_EQ(request(server.url("/p?x=1"), &buffer, {{"B", "2"}, {"A", "1"}}, &progress).result.getStatus(),
              HttpRequestStatus::Ok);
    EXPECT_EQ(progress.getTotalSent(), 14);
    ASSERT_EQ(request(server.url("/g"), nullptr, {{"Content-Length", "0"}}).result.getStatus(), HttpRequestStatus::Ok);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    EXPECT_EQ(seen[0].head, "POST /p?x=1 HTTP/1.1\r\n" + host + "A: 1\r\nB: 2\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(seen[0].body, "body");
    EXPECT_EQ(seen[1].head, "GET /g HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");
    }

    const char *paths[] = {"", "/a b/ü", "/f?validationkey=k+v&name=a%20b%2Fc", "/x#fragment", "/q?a=[1]&b=é"};
    for (const char *path : paths) {
        ScriptedServer both({kEmptyOk, kEmptyOk});
        request<QNetworkHttpRequestManager>(both.url(path));
        request(both.url(path));
        const auto lines = both.seen();
        ASSERT_EQ(lines.size(), 2u) << path;
        const auto requestLine = [](const std::string &head) { return head.substr(0, head.find("\r\n")); };
        EXPECT_EQ(requestLine(lines[1].head), requestLine(lines[0].head)) << path;
    }
}

// A server that answers after the head and takes no more of the body (a refusal, or a cut that
// leaves the connection open): the reply is read at once, not after the idle limit.
TEST_F(DirectHttpRequestManagerTest, ReplyBeforeTheWholeBodyEndsTheRequest)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::atomic<bool> done{false};
    std::thread server([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string in;
        char buffer[4096];
        while (in.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply = "HTTP/1.1 507 Insufficient Storage\r\nContent-Length: 4\r\n\r\nfull";
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        while (!done) {
            pollfd p{fd, 0, 0};
            ::poll(&p, 1, 20);
        }
        ::close(fd);
    });
    QByteArray bytes(64 * 1024 * 1024, 'x'); // more than the socket buffers hold
    QBuffer body(&bytes);
    body.open(QIODevice::ReadOnly);
    const Outcome o = request("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/up", &body);
    done = true;
    server.join();
    ::close(listener);
    EXPECT_EQ(o.result.httpStatusCode, 507u);
    EXPECT_NE(o.result.networkError, QNetworkReply::TimeoutError);
}

// Trust that changes (another NEMBRIK_CA_CERTIFICATES) holds for the next request: neither the
// kept connection nor the session to resume, both made under the earlier trust, is used.
// (Qt's transport goes on using its kept connection.)
TEST_F(DirectHttpRequestManagerTest, ChangedTrustHoldsForTheNextRequest)
{
    const ScriptedServer::Reply closing{kEmptyOk.bytes, true};
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept connection" : "session to resume");
        DirectHttpRequestManager::closeIdleConnections();
        ScriptedServer server({keep ? kEmptyOk : closing, kEmptyOk}, true);
        ASSERT_EQ(request(server.url("/trusted")).result.getStatus(), HttpRequestStatus::Ok);
        unsetenv(kExtraAuthoritiesVariable);
        const Outcome refused = request(server.url("/refused"));
        standin::TestAuthority::trust();
        EXPECT_EQ(refused.result.networkError, QNetworkReply::SslHandshakeFailedError);
        EXPECT_EQ(server.seen().size(), 1u);
    }
}

TEST_F(DirectHttpRequestManagerTest, CarriesHttpAndHttpsWithoutAProxy)
{
    struct Case { const char *url; bool carried; };
    const Case cases[] = {
        {"http://127.0.0.1:8480/sapi/media?action=get", true},
        {"http://localhost/", true},
        {"http://origin.invalid/file", true},
        {"https://127.0.0.1:8480/", true},
        {"https://origin.invalid/file", true},
        {"ftp://127.0.0.1/", false},
        {"http:///nohost", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DirectHttpRequestManager::carries(c.url), c.carried) << c.url;

    TestConfig config;
    httptest::LoopbackProxy proxy(base64Encode(config.proxyUser + ":" + config.proxyPassword));
    ASSERT_TRUE(proxy.start()); // the application's proxy while it runs
    EXPECT_FALSE(DirectHttpRequestManager::carries("http://origin.invalid/file"));
    EXPECT_FALSE(DirectHttpRequestManager::carries("https://origin.invalid/file"));
    EXPECT_TRUE(DirectHttpRequestManager::carries("http://127.0.0.1:8480/")); // Qt proxies no loopback address
}
