// The direct transport's own rules: reply framings, kept connections and their replacement, the
// request head, and which requests it carries. Its shared behaviours run in requestmanagers_test.

#include "LoopbackProxy.h"
#include "LoopbackServer.h"

#include "base/oauth2/Base64Utils.h"
#include "http/HttpConnectionUploadObserver.h"
#include "ioStream/StringOutputStream.h"
#include "qt/http/DirectHttpRequestManager.h"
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
    };

    explicit ScriptedServer(std::vector<Reply> script) : m_script(std::move(script))
    {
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
    }

    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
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
    };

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
            if (fds[0].revents & POLLIN)
                clients.push_back({::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC), ++accepted, {}});
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                Client &c = clients[i - 1];
                char buffer[65536];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !answer(c, std::string(buffer, static_cast<std::size_t>(n)))) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            clients.erase(std::remove_if(clients.begin(), clients.end(), [](const Client &c) { return c.fd < 0; }),
                          clients.end());
        }
        for (const Client &c : clients)
            ::close(c.fd);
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
                m_seen.push_back({c.number, head, c.in.substr(end + 4, length)});
                if (m_next < m_script.size())
                    reply = m_script[m_next++];
            }
            c.in.erase(0, end + 4 + length);
            if (!reply.bytes.empty())
                ::send(c.fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
            if (reply.close || reply.bytes.empty())
                return false;
        }
    }

    std::vector<Reply> m_script;
    std::size_t m_next = 0;
    std::vector<Seen> m_seen;
    mutable std::mutex m_mutex;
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
    // Connections kept by an earlier test do not count here.
    void SetUp() override { DirectHttpRequestManager::closeIdleConnections(); }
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DirectHttpRequestManager::closeIdleConnections();
        ScriptedServer server({c.reply, kEmptyOk});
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
// a drop is a network error and is not repeated.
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DirectHttpRequestManager::closeIdleConnections();
        ScriptedServer server(c.script);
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
            if (i > 0)
                EXPECT_EQ(seen[i].body, bytes.toStdString()) << i;
        }
    }
    DirectHttpRequestManager::closeIdleConnections();
    ScriptedServer fresh({drop});
    const Outcome o = request(fresh.url("/x"));
    EXPECT_EQ(o.result.networkError, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(fresh.seen().size(), 1u);
}

// The head carries "Host", the caller's headers in map order and the body's length, nothing else;
// the request target is what Qt's transport sends for the same address.
TEST_F(DirectHttpRequestManagerTest, RequestHead)
{
    ScriptedServer server({kEmptyOk, kEmptyOk});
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

TEST_F(DirectHttpRequestManagerTest, CarriesOnlyPlainHttpWithoutAProxy)
{
    struct Case { const char *url; bool carried; };
    const Case cases[] = {
        {"http://127.0.0.1:8480/sapi/media?action=get", true},
        {"http://localhost/", true},
        {"http://origin.invalid/file", true},
        {"https://127.0.0.1:8480/", false},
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
    EXPECT_TRUE(DirectHttpRequestManager::carries("http://127.0.0.1:8480/")); // Qt proxies no loopback address
}
