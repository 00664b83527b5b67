#include "LoopbackProxy.h"
#include "LoopbackServer.h"

#include "base/oauth2/Base64Utils.h"

#include "http/HttpConnection.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"

#include "standin/StandinService.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Nembrik;
using httptest::LoopbackServer;
using httptest::TestConfig;

namespace {

// Answers with the request's headers as "name: value" lines and the body size.
void echo(const httplib::Request &req, httplib::Response &res)
{
    std::string text;
    // httplib keeps headers in a multimap, so a header sent twice gives two lines here instead of
    // one hiding the other.
    for (const auto &header : req.headers)
        text += header.first + ": " + header.second + "\n";
    text += "body: " + std::to_string(req.body.size()) + "\n";
    // A fixed response header, which the first test reads back by its exact name and again in
    // lower case.
    res.set_header("Range", "bytes=0-9");
    res.set_content(text, "text/plain");
}

// Writes the bytes unchanged and returns the full path. WriteOnly empties an existing file of that
// name, and the QFile destructor flushes and closes it on return, so the caller can open the path
// at once.
std::string writeFile(const QTemporaryDir &dir, const char *name, const std::string &content)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content.data(), static_cast<qint64>(content.size()));
    return path.toStdString();
}

using TestFiles::readFile;

// Hands out a fixed header value and keeps the arguments it is called with, so a test can check
// both directions after the request. Destructions are counted in an int outside the object,
// because the object can no longer be asked once it is gone.
class RecordingAuthentication : public HttpAuthentication
{
public:
    RecordingAuthentication(std::string value, int *destroyed) : m_value(std::move(value)), m_destroyed(destroyed) {}
    ~RecordingAuthentication() override { ++*m_destroyed; }
    std::string getRequestAuthentication(const std::string &requestId) const override
    {
        lastRequestId = requestId;
        return m_value;
    }
    void processAuthenticationResponse(const std::string &value, const std::string &requestId) override
    {
        received = value;
        receivedId = requestId;
    }
    // Mutable because getRequestAuthentication() is const and still has to note the id it was
    // given.
    mutable std::string lastRequestId;
    std::string received, receivedId;

private:
    std::string m_value;
    int *m_destroyed;
};

// Text that is not JSON, or whose top level is not an object, gives an empty object. Lookups in it
// then yield empty values, which the callers' assertions catch.
QJsonObject jsonOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace

TEST(HttpConnectionTest, EveryRequestCarriesItsOwnHeaders)
{
    LoopbackServer server;
    server.server().Get("/echo", echo);
    server.server().Post("/echo", echo);
    ASSERT_TRUE(server.start());
    TestConfig config;
    HttpConnection connection(&config);

    StringOutputStream first;
    connection.setRequestHeader("Accept", "*/*");
    ASSERT_EQ(connection.request(server.url("/echo"), HttpMethod::GET, "", &first), HttpRequestStatus::Ok);
    const std::string id = connection.getRequestId();
    // Groups of 8, 4, 4, 4 and 12 lower-case hex digits, the textual form of a UUID.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(id)).hasMatch()) << id;
    const std::string headers = first.getString();
    // The trailing newline makes the match cover the whole value, so an id with something appended
    // would not pass.
    EXPECT_NE(headers.find("X-request-id: " + id + "\n"), std::string::npos);
    EXPECT_NE(headers.find("User-Agent: BoxApp/1.0 (Linux)\n"), std::string::npos);
    EXPECT_NE(headers.find("X-deviceid: dev-42\n"), std::string::npos);
    EXPECT_NE(headers.find("Accept: */*\n"), std::string::npos);
    // A GET with an empty body must not announce a length.
    EXPECT_EQ(headers.find("Content-Length"), std::string::npos);
    EXPECT_EQ(connection.getResponseHeader("Range"), "bytes=0-9");
    // Response header names are compared with their case: the server sent "Range", so "range"
    // finds nothing and gives an empty string instead of an error.
    EXPECT_EQ(connection.getResponseHeader("range"), "");

    // Clears what the first exchange left behind, so the response headers seen later can only come
    // from the second one.
    connection.reset();
    EXPECT_TRUE(connection.getResponseHeaders().empty());
    StringOutputStream second;
    connection.setRequestHeader("Content-Type", "application/json");
    ASSERT_EQ(connection.request(server.url("/echo"), HttpMethod::POST, "{\"a\":1}", &second),
              HttpRequestStatus::Ok);
    // The id belongs to the request and not to the connection, so the second request must carry a
    // different one.
    EXPECT_NE(connection.getRequestId(), id);
    // The body {"a":1} is 7 bytes long; the announced length and the size the server counted must
    // both say so.
    EXPECT_NE(second.getString().find("Content-Length: 7\n"), std::string::npos);
    EXPECT_NE(second.getString().find("body: 7\n"), std::string::npos);
}

TEST(HttpConnectionTest, StreamBodyStartsAtTheInputPosition)
{
    LoopbackServer server;
    std::string received, length;
    server.server().Post("/up", [&](const httplib::Request &req, httplib::Response &res) {
        received = req.body;
        length = req.get_header_value("Content-Length");
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    std::string content;
    // The letters repeat every 26 bytes, so a body that starts at a slightly wrong offset differs
    // from its first byte. At offset 400 the letter is 'k', as 400 % 26 is 10.
    for (int i = 0; i < 1000; ++i)
        content += static_cast<char>('a' + i % 26);
    FileInputStream in(writeFile(dir, "up.bin", content));
    // Moves the stream before it is handed over; the 400 bytes in front of this position must not
    // be sent.
    ASSERT_EQ(in.seek(400), 0);

    TestConfig config;
    HttpConnection connection(&config);
    connection.setRequestHeader("Content-Type", "application/octet-stream");
    StringOutputStream out;
    EXPECT_EQ(connection.request(server.url("/up"), HttpMethod::POST, &in, &out), HttpRequestStatus::Ok);
    // 1000 bytes less the 400 skipped leaves 600, so the length is counted from the current
    // position and not taken from the file size.
    EXPECT_EQ(length, "600");
    EXPECT_EQ(received, content.substr(400));
    // Sending has read the stream to its end, yet afterwards it stands at its starting position
    // again, so the same body could be sent once more.
    EXPECT_EQ(in.getPosition(), 400);

    connection.reset();
    const std::size_t before = TestEnvironment::readLog().size();
    // The cast gives the null pointer the type of a stream, so the call goes to the overload that
    // takes one. A null body is reported as an invalid argument and logged, not treated as an
    // empty body.
    EXPECT_EQ(connection.request(server.url("/up"), HttpMethod::POST, static_cast<FileInputStream *>(nullptr), &out),
              HttpRequestStatus::InvalidArgument);
    EXPECT_NE(TestEnvironment::readLog().find("Nembrik::HttpConnection::request: upload data stream is null", before),
              std::string::npos);
}

TEST(HttpConnectionTest, AuthenticationIsAppliedAndFedTheReply)
{
    LoopbackServer server;
    server.server().Get("/auth", [](const httplib::Request &req, httplib::Response &res) {
        // "oauth " is 6 characters, so "oauth dG9r" is cut to "dG9r" and answered with "oauth
        // dG9r-new". The changed value proves that the reply, and not the request's own header,
        // reaches the authentication.
        res.set_header("Authorization", "oauth " + req.get_header_value("Authorization").substr(6) + "-new");
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server.start());
    TestConfig config;
    HttpConnection connection(&config);
    connection.applyRequestAuthentication(); // none set: nothing happens
    connection.processResponseAuthentication();
    EXPECT_EQ(connection.getRequestHeaders().count("Authorization"), 0u);

    int destroyed = 0;
    // The connection owns its authentication: setting a second one destroys the first at once,
    // which brings the counter to 1.
    connection.setAuthentication(std::make_unique<RecordingAuthentication>("oauth dG9r", &destroyed));
    connection.setAuthentication(std::make_unique<RecordingAuthentication>("oauth dG9r", &destroyed));
    EXPECT_EQ(destroyed, 1);

    // Reach the authentication through a pointer kept before the hand-over.
    auto owned = std::make_unique<RecordingAuthentication>("oauth dG9r", &destroyed);
    // Stays valid after the move because the connection keeps the object until it is replaced or
    // the connection ends.
    RecordingAuthentication *auth = owned.get();
    connection.setAuthentication(std::move(owned));
    EXPECT_EQ(destroyed, 2);
    // Has to run before request(), as it puts the Authorization header in place. Its counterpart
    // runs after request(), once the response headers are there to read.
    connection.applyRequestAuthentication();
    StringOutputStream out;
    ASSERT_EQ(connection.request(server.url("/auth"), HttpMethod::GET, "", &out), HttpRequestStatus::Ok);
    connection.processResponseAuthentication();
    // The id handed to the authentication must be the one the connection reports for the request,
    // both when asking for the value and when passing on the reply.
    EXPECT_EQ(auth->lastRequestId, connection.getRequestId());
    EXPECT_EQ(auth->received, "oauth dG9r-new");
    EXPECT_EQ(auth->receivedId, connection.getRequestId());
}

TEST(HttpConnectionTest, DownloadIntoAFullDiskIsAFailure)
{
    LoopbackServer server;
    server.server().Get("/file", [](const httplib::Request &, httplib::Response &res) {
        // 256 KiB is meant to be more than small write buffers hold, so that bytes have to reach
        // the device.
        res.set_content(std::string(256 * 1024, 'z'), "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    TestConfig config;
    HttpConnection connection(&config);
    // On Linux this device opens normally and fails each write with "no space left", which gives a
    // full disk without filling one.
    FileOutputStream full("/dev/full");
    // The server answers 200, so a failure here can only come from writing the body locally.
    EXPECT_EQ(connection.request(server.url("/file"), HttpMethod::GET, "", &full),
              HttpRequestStatus::RequestFailed);
    // The stream was closed at the end of the request.
    EXPECT_EQ(full.write("a", 1), -1);
}

// With a proxy for the address the request goes through it (Qt's transport), with the
// configured credentials.
TEST(HttpConnectionTest, RequestsGoThroughTheProxy)
{
    TestConfig config;
    // The proxy is given the base64 form of user:password, which is how HTTP Basic credentials
    // travel.
    httptest::LoopbackProxy proxy(base64Encode(config.proxyUser + ":" + config.proxyPassword));
    ASSERT_TRUE(proxy.start());
    HttpConnection connection(&config);
    StringOutputStream out;
    // Names under .invalid are reserved and do not resolve, so an answer can only have come from
    // the proxy.
    EXPECT_EQ(connection.request("http://origin.invalid/file", HttpMethod::GET, "", &out), HttpRequestStatus::Ok);
    EXPECT_EQ(out.getString(), "via proxy");
}

// A full cycle against the stand-in service: login, an authenticated read, an upload from a file
// and a ranged download into a file, then a stale session; no secret may reach the log.
TEST(HttpConnectionStandinTest, SessionUploadAndRangedDownload)
{
    standin::StandinService service;
    ASSERT_TRUE(service.start()) << service.error();
    const std::string password = "Pw-Quartz-8812";
    service.addUser("alice", password);
    const int64_t root = service.rootId("alice");
    // Taken before the login, so the search for secrets at the end also covers the request that
    // carries the password.
    const std::size_t logStart = TestEnvironment::readLog().size();

    TestConfig config;
    HttpConnection connection(&config);
    const std::string base = service.baseUrl();

    StringOutputStream loginReply;
    connection.setRequestHeader("Accept", "*/*");
    connection.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    // The password goes into the form body without escaping, which works because it has only
    // letters, digits and hyphens. A password with & or + would need encoding here.
    ASSERT_EQ(connection.request(base + "/sapi/login?action=login&responsetime=true", HttpMethod::POST,
                                 "login=alice&password=" + password, &loginReply),
              HttpRequestStatus::Ok);
    const QJsonObject data = jsonOf(loginReply.getString()).value("data").toObject();
    const std::string session = data.value("jsessionid").toString().toStdString();
    const std::string key = data.value("validationkey").toString().toStdString();
    // Neither value may be empty: the loop at the end would then search for an empty string, which
    // is found in any log.
    ASSERT_FALSE(session.empty());
    ASSERT_FALSE(key.empty());
    connection.reset();

    // Starts a request from a clean state: the reset drops the previous headers, so the session
    // cookie has to be set again. An empty content type leaves that header out, as the downloads
    // need. The validation key is not set here; it travels in the URL.
    auto authenticated = [&](const std::string &contentType) {
        connection.reset();
        connection.setRequestHeader("Cookie", "JSESSIONID=" + session);
        connection.setRequestHeader("Accept", "*/*");
        if (!contentType.empty())
            connection.setRequestHeader("Content-Type", contentType);
    };

    // Metadata, then the content from a file.
    QTemporaryDir dir;
    std::string content(300 * 1024, '\0');
    // Since 251 is prime, the pattern repeats every 251 bytes, which does not line up with
    // power-of-two block sizes. A block lost, doubled or swapped in transit therefore changes the
    // content.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    const std::string size = std::to_string(content.size());
    authenticated("application/octet-stream");
    StringOutputStream meta;
    // The first of two steps: this one sends only the name, size and folder as JSON, and the
    // service answers with an id. The content follows under that id, so the order cannot be
    // changed.
    ASSERT_EQ(connection.request(base + "/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true&validationkey=" + key,
                                 HttpMethod::POST,
                                 R"({"data":{"name":"notes.bin","size":)" + size + R"(,"folderid":)" + std::to_string(root) + "}}",
                                 &meta),
              HttpRequestStatus::Ok);
    const std::string id = jsonOf(meta.getString()).value("id").toString().toStdString();
    ASSERT_FALSE(id.empty()) << meta.getString();

    authenticated("application/octet-stream");
    // The id and the size link this body of raw bytes to the metadata saved before.
    connection.setRequestHeader("X-nembrik-id", id);
    connection.setRequestHeader("X-nembrik-file-size", size);
    FileInputStream in(writeFile(dir, "notes.bin", content));
    StringOutputStream uploaded;
    ASSERT_EQ(connection.request(base + "/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true&validationkey=" + key,
                                 HttpMethod::POST, &in, &uploaded),
              HttpRequestStatus::Ok);
    const QJsonArray files = jsonOf(uploaded.getString()).value("metadata").toObject().value("files").toArray();
    ASSERT_EQ(files.size(), 1) << uploaded.getString();
    const std::string url = files[0].toObject().value("url").toString().toStdString();

    // Resume a download at byte 1000.
    const std::string spool = dir.filePath("spool.bin").toStdString();
    // Plays the part of an interrupted download: the first 1000 bytes are already in the file.
    writeFile(dir, "spool.bin", content.substr(0, 1000));
    authenticated("");
    // The last byte of a range is inclusive, hence the - 1: for 307200 bytes this reads
    // bytes=1000-307199, which leaves 306200 to fetch.
    connection.setRequestHeader("Range", "bytes=1000-" + std::to_string(content.size() - 1));
    {
        // The stream must add to the 1000 bytes already there, as the whole file is compared
        // below. The block ends its life before the file is read back.
        FileOutputStream file(spool);
        // PartialContent shows that the range was honoured; a plain Ok would mean the whole file
        // came and was appended to the first 1000 bytes.
        EXPECT_EQ(connection.request(url, HttpMethod::GET, "", &file), HttpRequestStatus::PartialContent);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print 300 KiB of binary data twice.
    EXPECT_TRUE(readFile(spool) == content);

    // A session the service no longer knows.
    service.expireSessions("alice");
    // Sends the same cookie and key as before, so the only thing that changed is the service's
    // view of the session.
    authenticated("");
    StringOutputStream stale;
    EXPECT_EQ(connection.request(base + "/sapi/media/folder/root?action=get&validationkey=" + key,
                                 HttpMethod::GET, "", &stale),
              HttpRequestStatus::Unauthorized);

    const std::string log = TestEnvironment::readLog().substr(logStart);
    EXPECT_NE(log.find("Performing request ["), std::string::npos);
    // The newline right after the last harmless parameter shows that the validation key was cut
    // from the logged URL, while the rest stays readable.
    EXPECT_NE(log.find("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true\n"), std::string::npos);
    for (const std::string &secret : {password, session, key}) {
        // No run of 6 characters of a secret (its whole text when shorter).
        const std::size_t run = std::min<std::size_t>(6, secret.size());
        // Slides a window over the secret, so a shortened or partly masked copy is found too. The
        // 14-character password gives 9 windows, at positions 0 to 8.
        for (std::size_t at = 0; at + run <= secret.size(); ++at)
            ASSERT_EQ(log.find(secret.substr(at, run)), std::string::npos) << "part of a secret in the log";
    }
}
