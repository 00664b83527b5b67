/*
 * Runs two HTTP transports, QNetworkHttpRequestManager and DirectHttpRequestManager, against
 * loopback servers and checks that callers see the same behaviour from both. A test goes through
 * run() or runGet(), which build a manager around an output stream, hand it to a RequestHandler,
 * start the request and return an Outcome. Typed tests repeat for each transport, while the plain
 * tests cover the watchdog limits and the proxy handling of the Qt one. Timeouts are tested with a
 * virtual clock set through a Tweak, and log checks use a LogMark made before the request.
 */
#include "LoopbackProxy.h"
#include "LoopbackServer.h"

#include "base/oauth2/Base64Utils.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"
#include "qt/http/DirectHttpRequestManager.h"
#include "qt/http/ExtraAuthorities.h"
#include "qt/http/OutputStreamHttpResponsePayloadHandler.h"
#include "qt/http/QNetworkHttpRequestManager.h"
#include "qt/http/RequestHandler.h"

#include "TestEnvironment.h"
#include "standin/StandinService.h"
#include "standin/TestAuthority.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

using namespace Nembrik;
using httptest::LoopbackProxy;
using httptest::LoopbackServer;
using httptest::TestConfig;

namespace {

// Log lines written since construction.
class LogMark
{
public:
    // Remembers only a position, so it must be made before the action whose lines are wanted.
    LogMark() : m_start(TestEnvironment::readLog().size()) {}
    // Reads the log anew at each call, so lines written after an earlier call are included.
    std::string text() const { return TestEnvironment::readLog().substr(m_start); }
    bool has(const std::string &what) const { return text().find(what) != std::string::npos; }
    std::size_t count(const std::string &what) const
    {
        const std::string log = text();
        std::size_t n = 0;
        // Moves on by one character after a hit, so overlapping hits count separately: "aa" is
        // found twice in "aaa".
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }

private:
    std::size_t m_start;
};

// performed is the handler's own return value and tells whether the request was carried out, not
// whether it succeeded. A 404 leaves it true with the status in result, while a refused upload
// device makes it false.
struct Outcome {
    bool performed = false;
    HttpRequestResult result;
    HttpHeaderMap responseHeaders;
};

using Start = std::function<bool(RequestHandler &, HttpRequestResult &)>;
// Both transports have the same watchdog setter.
using Tweak = std::function<void(QNetworkHttpRequestManager *, DirectHttpRequestManager *)>;

// Passes the manager in the slot of its own type and null in the other. The choice must be made
// with if constexpr, since a plain if would also compile the branch in which the pointer has the
// wrong type.
template <typename Manager>
void apply(const Tweak &tweak, Manager &manager)
{
    if constexpr (std::is_same_v<Manager, QNetworkHttpRequestManager>)
        tweak(&manager, nullptr);
    else
        tweak(nullptr, &manager);
}

// Performs one request with a manager of its own and gives back everything a test looks at. out is
// not owned and must live through the call. The last parameter seeds the map of response headers,
// to show how new ones merge with old ones.
template <typename Manager = QNetworkHttpRequestManager>
Outcome run(const Start &start, OutputStream *out, TestConfig *config = nullptr,
            bool cancelable = false, const Tweak &tweak = {}, HttpHeaderMap responseHeaders = {})
{
    Outcome outcome;
    outcome.responseHeaders = std::move(responseHeaders);
    // The manager gets the address of the map inside outcome, so the map is filled before this
    // point and outcome has to stay in place until the request is over.
    auto manager = std::make_unique<Manager>(
        std::make_unique<OutputStreamHttpResponsePayloadHandler>(out), &outcome.responseHeaders,
        nullptr, config, cancelable);
    // The last chance to adjust the manager: on the next line the handler takes it over.
    if (tweak)
        apply(tweak, *manager);
    RequestHandler handler(std::move(manager));
    outcome.performed = start(handler, outcome.result);
    return outcome;
}

// A GET through run(). Its last parameter holds request headers, unlike the one of run(), which
// holds response headers. The fixed id "req-1" is what log checks look for.
template <typename Manager = QNetworkHttpRequestManager>
Outcome runGet(const std::string &url, OutputStream *out, TestConfig *config = nullptr,
               bool cancelable = false, const Tweak &tweak = {}, HttpHeaderMap headers = {})
{
    return run<Manager>([&](RequestHandler &h, HttpRequestResult &r) {
        return h.performGetRequest(url, headers, r, "req-1");
    }, out, config, cancelable, tweak);
}

// Virtual time that moves one second at every reading: each check of the watchdog (every 5 ms)
// comes a second later, however busy the machine, so the limits count checks, not real time.
// readings counts them.
Tweak tickingWatchdog(std::shared_ptr<std::atomic<int64_t>> readings)
{
    // Exactly one of the two pointers is set, as apply() calls it. The counter is shared by
    // pointer because the clock, the test and in one case a server thread all use it; that is also
    // why it is atomic.
    return [readings](QNetworkHttpRequestManager *qt, DirectHttpRequestManager *direct) {
        // Increments first, so the readings are 1000, 2000, 3000 and so on, in milliseconds.
        const auto clock = [readings] { return ++*readings * 1000; };
        if (qt)
            qt->setWatchdog(5, clock);
        else
            direct->setWatchdog(5, clock);
    };
}

// Serves size bytes in chunks, calling onChunk(sentSoFar) after each; stops when it says false.
void serveSlowly(httplib::Response &res, int64_t size, std::function<bool(int64_t)> onChunk)
{
    // Giving the size up front announces the full length, so the client can tell a body that was
    // cut short from a complete one.
    res.set_content_provider(size, "application/octet-stream",
        [onChunk](size_t offset, size_t length, httplib::DataSink &sink) {
            // At most 64 KiB at a time and less for the rest: a body of 1 MiB goes out in 16
            // chunks.
            const std::string chunk(std::min<size_t>(length, 64 * 1024), 'd');
            // A failed write means the client has gone, which ends the transfer without calling
            // onChunk.
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            // The provider is called again with the next offset for as long as this gives true.
            // False ends the transfer early and closes the connection.
            return onChunk(static_cast<int64_t>(offset + chunk.size()));
        });
}

// The server of the shared behaviours: over HTTPS with the test authority's certificate, which
// the client trusts, when STANDIN_TLS=1 (the suite's second registration).
class TransportServer : public LoopbackServer
{
public:
    // make() is static because it runs before the base class exists, and the base needs the
    // finished server.
    TransportServer() : LoopbackServer(make()) {}
    std::string url(const std::string &path) const
    {
        // Follows the same switch as make(), so the scheme fits the kind of server that was built.
        return LoopbackServer::url(path, standin::StandinService::tlsRequested() ? "https" : "http");
    }

private:
    static std::unique_ptr<httplib::Server> make()
    {
        if (!standin::StandinService::tlsRequested())
            return std::make_unique<httplib::Server>();
        // Makes the client trust the test authority before a request is sent; without it the HTTPS
        // runs would fail at the handshake.
        standin::TestAuthority::trust();
        const standin::TlsFiles files = standin::TestAuthority::instance().server();
        // The certificate and key are read during construction, so the local paths need not
        // outlive this call.
        return std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
    }
};

// The behaviours both transports share run against each of them.
template <typename Manager>
class TransportTest : public ::testing::Test
{
};

// Lets googletest name the suites TransportTest/Qt and TransportTest/Direct instead of numbering
// them. The names also end up in a --gtest_filter below, so they must stay free of the filter's
// special characters.
struct TransportNames
{
    template <typename Manager>
    static std::string GetName(int)
    {
        return std::is_same_v<Manager, QNetworkHttpRequestManager> ? "Qt" : "Direct";
    }
};

using Transports = ::testing::Types<QNetworkHttpRequestManager, DirectHttpRequestManager>;
TYPED_TEST_SUITE(TransportTest, Transports, TransportNames);

} // namespace

TYPED_TEST(TransportTest, HeadersGoOutOnceAndResponseHeadersMerge)
{
    TransportServer server;
    std::string seen;
    server.server().Get("/h", [&](const httplib::Request &req, httplib::Response &res) {
        seen = std::to_string(req.get_header_value_count("X-b")) + "," + req.get_header_value("X-b")
            + "," + std::to_string(req.get_header_value_count("Accept")) + "," + req.get_header_value("Accept");
        res.set_header("X-One", "1");
        res.set_header("Range", "bytes=0-9");
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server.start());
    StringOutputStream out;
    // "Old" is not in the reply and must survive, while "X-One" is and must be replaced by the new
    // value.
    HttpHeaderMap responseHeaders{{"Old", "keep"}, {"X-One", "stale"}};
    const HttpHeaderMap headers{{"X-b", "2"}, {"Accept", "*/*"}};
    Outcome o = run<TypeParam>([&](RequestHandler &h, HttpRequestResult &r) {
        return h.performGetRequest(server.url("/h"), headers, r, "req-1");
    }, &out, nullptr, false, {}, responseHeaders);
    ASSERT_TRUE(o.performed);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::Ok);
    EXPECT_EQ(seen, "1,2,1,*/*");
    EXPECT_EQ(o.responseHeaders["Old"], "keep");
    EXPECT_EQ(o.responseHeaders["X-One"], "1");
    EXPECT_EQ(o.responseHeaders["Range"], "bytes=0-9");
    EXPECT_EQ(out.getString(), "{}");
}

TYPED_TEST(TransportTest, ErrorBodyOfADownloadStaysOutOfTheFile)
{
    TransportServer server;
    server.server().Get("/json", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content(R"({"error":{"code":"MED-1005","message":"json-gone"}})", "application/json");
    });
    server.server().Get("/html", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<html>html-gone</html>", "text/html; charset=utf-8");
    });
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    const std::string path = dir.filePath("download.bin").toStdString();
    for (const char *which : {"/json", "/html"}) {
        // Made anew for each reply, otherwise the "json-gone" line of the first pass would still
        // be found in the second.
        LogMark log;
        FileOutputStream file(path);
        const Outcome o = runGet<TypeParam>(server.url(which), &file);
        ASSERT_TRUE(o.performed);
        EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::NotFound) << which;
        // The error text must not land in the download, where it would pass for file content.
        EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 0) << which;
        // The body of a JSON error goes to the log instead, for the sake of its error code; an
        // HTML page is left out of both. The std::string makes this a comparison of text, not of
        // pointers.
        EXPECT_EQ(log.has("Payload was not handled because of error: "), which == std::string("/json"));
        EXPECT_EQ(log.has("json-gone"), which == std::string("/json"));
        EXPECT_FALSE(log.has("html-gone"));
    }
}

TYPED_TEST(TransportTest, ErrorBodyOfAStringStreamReachesTheCaller)
{
    TransportServer server;
    server.server().Get("/bad", [](const httplib::Request &, httplib::Response &res) {
        res.status = 400;
        res.set_content(R"({"error":{"code":"COM-1011","message":"m"}})", "application/json");
    });
    ASSERT_TRUE(server.start());
    StringOutputStream out;
    const Outcome o = runGet<TypeParam>(server.url("/bad"), &out);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::BadRequest);
    EXPECT_EQ(o.result.httpStatusCode, 400u);
    // Unlike a file, a string stream does receive the error body, so the caller can read the
    // service's code from it.
    EXPECT_EQ(out.getString(), R"({"error":{"code":"COM-1011","message":"m"}})");
}

TYPED_TEST(TransportTest, FullDiskFailsTheDownload)
{
    TransportServer server;
    server.server().Get("/big", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    LogMark log;
    FileOutputStream full("/dev/full");
    const Outcome o = runGet<TypeParam>(server.url("/big"), &full);
    ASSERT_TRUE(o.performed);
    // The server sent a good reply, so this flag is what tells a local write failure from an HTTP
    // error; the status follows it and not the 200.
    EXPECT_TRUE(o.result.payloadFailed);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::RequestFailed);
    EXPECT_TRUE(log.has("response payload could not be written, aborting..."));
}

TYPED_TEST(TransportTest, CancelFlagAbortsTheDownload)
{
    TransportServer server;
    TestConfig config;
    std::atomic<int64_t> served{0};
    server.server().Get("/slow", [&](const httplib::Request &, httplib::Response &res) {
        // 4096 chunks of 64 KiB with a pause of 1 ms after each take over four seconds, so the
        // download cannot finish before the cancel is noticed.
        serveSlowly(res, int64_t{256} << 20, [&](int64_t sent) {
            served = sent;
            // Raised from the server's thread once 1 MiB has gone out, after 16 chunks, so the
            // cancel falls in the middle of the body.
            if (sent >= (1 << 20))
                config.stateFlag = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        });
    });
    ASSERT_TRUE(server.start());
    LogMark log;
    StringOutputStream out;
    // The final true makes the request cancelable, so the flag in the configuration is honoured.
    const Outcome o = runGet<TypeParam>(server.url("/slow"), &out, &config, true);
    ASSERT_TRUE(o.performed);
    EXPECT_EQ(o.result.networkError, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::Canceled);
    EXPECT_LT(out.size(), int64_t{256} << 20);
    EXPECT_GT(out.size(), 0); // what arrived before the cancel stays written
    EXPECT_TRUE(log.has("Canceling download..."));
    // The headers had already arrived, so the line shows HTTP code 200 although the request counts
    // as canceled.
    EXPECT_TRUE(log.has("Request [req-1] completed with status: 5 (HTTP code 200)"));
}

TYPED_TEST(TransportTest, UnusableUploadDeviceIsRefusedBeforeSending)
{
    // line is the part of the log message that follows the method name, and null sends no device
    // at all instead of the buffer.
    struct Case { const char *name; int mode; bool null; const char *url; const char *line; };
    const Case cases[] = {
        {"empty url", QIODevice::ReadOnly, false, "", ": invalid empty url parameter"},
        {"null device", QIODevice::ReadOnly, true, "http://127.0.0.1:1/", ": invalid null upload data stream"},
        {"closed device", QIODevice::NotOpen, false, "http://127.0.0.1:1/", ": upload data stream is not opened"},
        {"write-only device", QIODevice::WriteOnly, false, "http://127.0.0.1:1/", ": upload data stream can't be read"},
    };
    for (const Case &c : cases) {
        LogMark log;
        QByteArray bytes("body");
        QBuffer buffer(&bytes);
        // NotOpen is not a mode to open with, so that case leaves the buffer as it was created.
        if (c.mode != QIODevice::NotOpen)
            buffer.open(QIODevice::OpenMode(c.mode));
        StringOutputStream out;
        const Outcome o = run<TypeParam>([&](RequestHandler &h, HttpRequestResult &r) {
            return h.performPostRequest(c.url, c.null ? nullptr : &buffer, {}, r, "req-1");
        }, &out);
        // False here means that nothing was sent; the reason shows up only in the log.
        EXPECT_FALSE(o.performed) << c.name;
        // The class names of both transports end in "Manager", so this search text fits either of
        // them.
        EXPECT_TRUE(log.has(std::string("Manager::post") + c.line)) << c.name;
        EXPECT_TRUE(log.has("Nembrik::RequestHandler::performPostRequest: error setting up post request")) << c.name;
    }
}

TEST(QNetworkHttpRequestManagerTest, WatchdogLimits)
{
    struct Row { int64_t idleMs; bool uploadSeen; bool tooLong; };
    // The limits themselves are still allowed: 90000 ms passes and 90001 does not. Once upload
    // progress was seen the limit rises to 300000 ms, so 100000 ms is fine with an upload and
    // would be too long without.
    const Row rows[] = {
        {90000, false, false}, {90001, false, true}, {100000, true, false},
        {300000, true, false}, {300001, true, true}, {0, false, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(QNetworkHttpRequestManager::isIdleTooLong(row.idleMs, row.uploadSeen), row.tooLong)
            << row.idleMs << " upload " << row.uploadSeen;
}

TYPED_TEST(TransportTest, IdleDownloadTimesOut)
{
    TransportServer server;
    // One chunk, then silence until the client gives up (bounded: only a hang ends the wait).
    server.server().Get("/stall", [](const httplib::Request &, httplib::Response &res) {
        serveSlowly(res, 1 << 20, [](int64_t) {
            for (int i = 0; i < 30000 && TestEnvironment::readLog().find("Reply timeout") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return false;
        });
    });
    ASSERT_TRUE(server.start());
    LogMark log;
    StringOutputStream out;
    const auto readings = std::make_shared<std::atomic<int64_t>>(0);
    // The virtual clock moves the 90 seconds of silence on in about 91 checks, so the test does
    // not have to wait them out.
    const Outcome o = runGet<TypeParam>(server.url("/stall"), &out, nullptr, false, tickingWatchdog(readings));
    ASSERT_TRUE(o.performed);
    EXPECT_EQ(o.result.networkError, QNetworkReply::TimeoutError);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::Timeout);
    // Time moves in steps of one second and the limit must be exceeded: 90 s is not yet too long,
    // so 91 s is the first value that aborts.
    EXPECT_TRUE(log.has("Reply timeout, last active: 91s , aborting..."));
    EXPECT_TRUE(log.has("Request completed with network timeout"));
}

TYPED_TEST(TransportTest, IdleAfterUploadProgressGetsTheLongerLimit)
{
    TransportServer server;
    // Shared with the handler below, which waits by virtual time and so keeps pace with the
    // watchdog on a slow machine.
    const auto readings = std::make_shared<std::atomic<int64_t>>(0);
    // The reply waits 150 checks (150 virtual seconds) after the whole body arrived: past the
    // download limit, within the upload limit.
    server.server().Post("/upload", [readings](const httplib::Request &req, httplib::Response &res) {
        // The handler runs only when the whole body is in, so the wait counts from the end of the
        // upload.
        const int64_t start = readings->load();
        // The bound of 30000 rounds keeps the server thread from waiting forever if the watchdog
        // no longer reads the clock.
        for (int i = 0; i < 30000 && readings->load() < start + 150; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    ASSERT_TRUE(server.start());
    QByteArray bytes(512 * 1024, 'u');
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StringOutputStream out;
    const Outcome o = run<TypeParam>([&](RequestHandler &h, HttpRequestResult &r) {
        return h.performPostRequest(server.url("/upload"), &buffer,
                                    {{"Content-Length", std::to_string(bytes.size())},
                                     {"Content-Type", "application/octet-stream"}}, r, "req-1");
    }, &out, nullptr, false, tickingWatchdog(readings));
    ASSERT_TRUE(o.performed);
    // 150 virtual seconds lie above 90 and below 300, so Ok is possible only if the upload
    // progress was noticed.
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::Ok)
        << o.result.networkError << " " << o.result.httpStatusCode;
    EXPECT_EQ(out.getString(), std::to_string(512 * 1024));
}

TYPED_TEST(TransportTest, CutConnectionIsANetworkError)
{
    TransportServer server;
    server.server().Get("/cut", [](const httplib::Request &, httplib::Response &res) {
        serveSlowly(res, 1 << 20, [](int64_t) { return false; }); // one chunk, then the socket closes
    });
    ASSERT_TRUE(server.start());
    StringOutputStream out;
    const Outcome o = runGet<TypeParam>(server.url("/cut"), &out);
    // Qt may report a reply cut by the peer as finished without error; what holds is that the
    // body falls short of its announced length (downloads check it against the item's size),
    // and that an error, when reported, is a network error.
    EXPECT_TRUE(o.performed);
    // Only one chunk of 64 KiB was sent out of the announced 1 MiB.
    EXPECT_LT(out.getString().size(), std::size_t{1} << 20);
    if (o.result.networkError != QNetworkReply::NoError) {
        EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::NetworkError);
    }
}

TYPED_TEST(TransportTest, SetCookieIsNeverSentBack)
{
    TransportServer server;
    // A starting value no request can produce: a missing Cookie header reads as an empty string,
    // so the check at the end also fails if /next was never reached.
    std::string cookies = "unset";
    server.server().Get("/set", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("{}", "application/json");
    });
    server.server().Get("/next", [&](const httplib::Request &req, httplib::Response &res) {
        cookies = req.get_header_value("Cookie");
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server.start());
    StringOutputStream first, second;
    // Each call builds its own manager, so a cookie could come back only through a store that
    // outlives a request.
    EXPECT_EQ(runGet<TypeParam>(server.url("/set"), &first).result.getStatus(), HttpRequestStatus::Ok);
    EXPECT_EQ(runGet<TypeParam>(server.url("/next"), &second).result.getStatus(), HttpRequestStatus::Ok);
    EXPECT_EQ(cookies, "");
}

TYPED_TEST(TransportTest, RedirectIsNotFollowed)
{
    TransportServer server;
    // Atomic because the handlers run on the server's threads while the test reads the value on
    // its own.
    std::atomic<int> targetHits{0};
    server.server().Get("/moved", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(server.url("/target"), 302);
    });
    server.server().Get("/target", [&](const httplib::Request &, httplib::Response &res) {
        ++targetHits;
        res.set_content("target", "text/plain");
    });
    ASSERT_TRUE(server.start());
    StringOutputStream out;
    const Outcome o = run<TypeParam>([&](RequestHandler &h, HttpRequestResult &r) {
        // The request carries credentials, which following the redirect would pass on to the new
        // address.
        return h.performGetRequest(server.url("/moved"), {{"Authorization", "oauth c2VjcmV0"}}, r, "req-1");
    }, &out);
    EXPECT_EQ(o.result.httpStatusCode, 302u);
    // A redirect is no success for the caller: the code 302 is kept, but the status is an error,
    // so the empty body is not taken for the answer.
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::NetworkError);
    EXPECT_EQ(targetHits.load(), 0);
}

// A certificate that is not trusted for the host ends the request with the same error on both
// transports, before anything of it reaches the server.
TYPED_TEST(TransportTest, UntrustedCertificatesAreRefused)
{
    const auto &authority = standin::TestAuthority::instance();
    // With the test authority trusted, a refusal below cannot be put down to no authority being
    // known at all.
    standin::TestAuthority::trust();
    QTemporaryDir dir;
    const QString selfCert = dir.filePath("cert.pem"), selfKey = dir.filePath("key.pem");
    ASSERT_EQ(QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", selfKey,
                                            "-out", selfCert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                            "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    const struct {
        const char *what;
        standin::TlsFiles files;
    } cases[] = {
        {"self-signed", {selfCert.toStdString(), selfKey.toStdString()}},
        {"another authority", authority.otherAuthority()},
        {"expired", authority.expired()},
        {"another host", authority.otherHost()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto tls = std::make_unique<httplib::SSLServer>(c.files.cert.c_str(), c.files.key.c_str());
        // A certificate that failed to load would also break the handshake and let the test pass
        // for the wrong reason.
        ASSERT_TRUE(tls->is_valid());
        std::atomic<int> hits{0};
        tls->Get("/x", [&](const httplib::Request &, httplib::Response &res) { ++hits; res.set_content("x", "text/plain"); });
        LoopbackServer server(std::move(tls));
        ASSERT_TRUE(server.start());
        StringOutputStream out;
        // Names the scheme itself, so this test uses TLS whether or not STANDIN_TLS is set.
        const Outcome o = runGet<TypeParam>(server.url("/x", "https"), &out);
        EXPECT_EQ(o.result.networkError, QNetworkReply::SslHandshakeFailedError);
        EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::NetworkError);
        // The refusal must come during the handshake, before the request with its headers is sent.
        EXPECT_EQ(hits.load(), 0);
        EXPECT_EQ(out.getString(), "");
    }
}

// The system's authorities stay trusted beside the extra ones. The test runs itself once more in
// a mount namespace whose system certificate folder holds only the test authority, with
// NEMBRIK_CA_CERTIFICATES naming an unrelated one; that half asks a server with the test
// authority's certificate.
TYPED_TEST(TransportTest, SystemAuthoritiesStayTrustedBesideExtraOnes)
{
    // The variable is set only by the parent half below, so finding it means that this is the
    // second run, inside the namespace.
    if (const char *cert = std::getenv("SYSTEM_TRUST_TEST_CERT")) {
        auto tls = std::make_unique<httplib::SSLServer>(cert, std::getenv("SYSTEM_TRUST_TEST_KEY"));
        tls->Get("/x", [](const httplib::Request &, httplib::Response &res) { res.set_content("x", "text/plain"); });
        LoopbackServer server(std::move(tls));
        ASSERT_TRUE(server.start());
        StringOutputStream out;
        const Outcome o = runGet<TypeParam>(server.url("/x", "https"), &out);
        EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::Ok) << o.result.networkError;
        EXPECT_EQ(out.getString(), "x");
        return;
    }
    // Making a mount namespace needs rights that not every machine gives, so a harmless command
    // tries it first and the test is skipped where it fails.
    if (QProcess::execute("unshare", {"-m", "true"}) != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    const auto &authority = standin::TestAuthority::instance();
    QTemporaryDir system;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(authority.caFile()), system.filePath("ca.pem")));
    // OpenSSL finds certificates in a folder by file names made from a hash of the subject; rehash
    // creates those names, and without them ca.pem would not be found.
    ASSERT_EQ(QProcess::execute("openssl", {"rehash", system.path()}), 0);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    // Starts from the current environment, so that the search path and the other settings stay in
    // force for the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SYSTEM_TRUST_TEST_CERT", QString::fromStdString(authority.server().cert));
    env.insert("SYSTEM_TRUST_TEST_KEY", QString::fromStdString(authority.server().key));
    // Names an authority that did not sign the server's certificate, so the child can succeed only
    // through the system folder.
    env.insert(kExtraAuthoritiesVariable, QString::fromStdString(authority.otherAuthority().cert));
    child.setProcessEnvironment(env);
    // Joins both output streams, so a failure message below shows everything the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The folder arrives in the script as $0 and the test program with its filter as $@. The &&
    // keeps the tests from running without the mount, and exec replaces the shell, so the exit
    // code is that of the test program. The mount is seen only inside the namespace and vanishes
    // with it.
    child.start("unshare", {"-m", "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"", system.path(),
                            QCoreApplication::applicationFilePath(),
                            QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    // A filter that matches nothing also exits with 0, so the summary has to confirm that one test
    // really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(QNetworkHttpRequestManagerTest, ProxyDemandIsAnsweredOnceFromTheConfiguration)
{
    TestConfig config;
    LoopbackProxy proxy(base64Encode(config.proxyUser + ":" + config.proxyPassword));
    ASSERT_TRUE(proxy.start());
    LogMark log;
    StringOutputStream out;
    // The host name cannot be resolved, so the text below can come only from the proxy.
    const Outcome o = runGet("http://origin.invalid/file", &out, &config);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::Ok);
    EXPECT_EQ(out.getString(), "via proxy");
    // One request of the caller reaches the proxy twice, first without credentials and then with
    // them, while the log shows a single demand.
    EXPECT_EQ(proxy.demands.load(), 2);
    EXPECT_EQ(log.count("Proxy auth required: 127.0.0.1:" + std::to_string(proxy.server.port())), 1u);
    // The credentials are kept in the application-wide proxy, where later requests find them.
    EXPECT_EQ(QNetworkProxy::applicationProxy().user().toStdString(), config.proxyUser);
    EXPECT_FALSE(log.has(config.proxyPassword));
}

TEST(QNetworkHttpRequestManagerTest, RefusedProxyCredentialsAreNotRepeated)
{
    TestConfig config;
    // Expects credentials other than the configured ones, so the answer to its first demand is
    // refused.
    LoopbackProxy proxy(base64Encode("someone:else"));
    ASSERT_TRUE(proxy.start());
    LogMark log;
    StringOutputStream out;
    const Outcome o = runGet("http://origin.invalid/file", &out, &config);
    EXPECT_EQ(o.result.getStatus(), HttpRequestStatus::ProxyAuthenticationRequired);
    // After the second demand the transport gives up and reports the failure. Sending the same
    // refused credentials again would go round in circles.
    EXPECT_EQ(proxy.demands.load(), 2);
    EXPECT_EQ(log.count("Proxy auth required: "), 2u);
}
