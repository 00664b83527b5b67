// Connections of the transport against the stand-in service, over HTTP and (with STANDIN_TLS=1,
// a second CTest registration) over HTTPS; and the refusal of certificates the client must not
// trust.

#include "standin/StandinClientFixture.h"
#include "standin/TestAuthority.h"

#include "http/HttpConnection.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/StringOutputStream.h"
#include "qt/http/QNetworkHttpRequestManager.h"

#include <QPointer>
#include <QTemporaryDir>

#include <fstream>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace Nembrik;

namespace {

/// The client ports ("conn=") of the logged requests whose path starts with prefix.
std::vector<std::string> connectionsOf(const std::string &log, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The space in front anchors the prefix to the start of a field in the log line. A prefix
        // that itself ends in a space, such as "/sapi/login ", also requires the path to end
        // there.
        if (line.find(" " + prefix) == std::string::npos)
            continue;
        const auto at = line.find(" conn=");
        // The value starts 6 characters after the match, the length of " conn=", and runs to the
        // next space. If the field is the last on the line, find() gives npos, the count stays
        // larger than what remains, and substr() stops at the end of the line.
        if (at != std::string::npos)
            found.push_back(line.substr(at + 6, line.find(' ', at + 6) - at - 6));
    }
    return found;
}

class StandinConnectionTest : public StandinClientFixture
{
};

} // namespace

TEST_F(StandinConnectionTest, SequentialRequestsOfOneThreadShareOneConnection)
{
    for (int i = 0; i < 3; ++i) {
        // Each pass builds a new HttpConnection, so a shared connection cannot come from reusing
        // the object; it has to outlive it within the thread.
        HttpConnection connection(nullptr);
        StringOutputStream out;
        ASSERT_EQ(connection.request(service.baseUrl() + "/sapi/system/information?action=get", HttpMethod::GET, "",
                                     &out),
                  HttpRequestStatus::Ok);
    }
    const std::vector<std::string> connections = connectionsOf(service.requestLog(), "/sapi/system/");
    // The count is checked first: a set of one port proves sharing only if all three requests were
    // logged with a port.
    ASSERT_EQ(connections.size(), 3u) << service.requestLog();
    EXPECT_EQ(std::set<std::string>(connections.begin(), connections.end()).size(), 1u) << service.requestLog();
}

// Requests with a body share the thread's kept-alive connection with the reads: a GET then
// POSTs with a text body and with a file body.
TEST_F(StandinConnectionTest, RequestsWithABodyShareTheThreadsConnection)
{
    const std::string url = service.baseUrl() + "/sapi/login?action=login";
    // The escapes keep '&', the space and '=' inside the password value; unescaped, the '&' would
    // start another form field.
    const std::string form = "login=alice&password=s3cret%26pa%20ss%3Dword";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string formFile = dir.filePath("form").toStdString();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before FileInputStream opens it.
    std::ofstream(formFile, std::ios::binary) << form;

    HttpConnection first(nullptr);
    StringOutputStream out;
    ASSERT_EQ(first.request(service.baseUrl() + "/sapi/system/information?action=get", HttpMethod::GET, "", &out),
              HttpRequestStatus::Ok);
    // Two rounds of one text body and one file body give the four posts counted below. Text and
    // file alternate, so each kind also follows the other on the connection.
    for (int i = 0; i < 2; ++i) {
        HttpConnection text(nullptr);
        text.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
        StringOutputStream textOut;
        text.request(url, HttpMethod::POST, form, &textOut);
        HttpConnection file(nullptr);
        file.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
        FileInputStream in(formFile);
        StringOutputStream fileOut;
        file.request(url, HttpMethod::POST, &in, &fileOut);
    }
    const std::string log = service.requestLog();
    std::vector<std::string> connections = connectionsOf(log, "/sapi/system/");
    // The trailing space limits the match to log lines where the path is exactly "/sapi/login".
    const std::vector<std::string> posts = connectionsOf(log, "/sapi/login ");
    ASSERT_EQ(connections.size(), 1u) << log;
    ASSERT_EQ(posts.size(), 4u) << log;
    // One read and four posts are merged into five entries, and a single distinct port among them
    // shows that no body caused a second connection.
    connections.insert(connections.end(), posts.begin(), posts.end());
    EXPECT_EQ(std::set<std::string>(connections.begin(), connections.end()).size(), 1u) << log;
}

TEST_F(StandinConnectionTest, AThreadThatEndsReleasesItsAccessManager)
{
    QPointer<QNetworkAccessManager> manager;
    // Starts as a failure, so the check after the join passes only if the worker really stored Ok.
    HttpRequestStatus status = HttpRequestStatus::RequestFailed;
    std::thread worker([&] {
        // Must be called inside the worker, because the manager belongs to the calling thread. The
        // QPointer does not own it and turns null once the manager is destroyed.
        manager = &QNetworkHttpRequestManager::threadAccessManager();
        HttpConnection connection(nullptr);
        StringOutputStream out;
        status = connection.request(service.baseUrl() + "/standin/state", HttpMethod::GET, "", &out);
    });
    // The join makes the worker's writes to status and manager visible here, and it returns only
    // after the thread's thread-local objects are destroyed.
    worker.join();
    EXPECT_EQ(status, HttpRequestStatus::Ok);
    EXPECT_TRUE(manager.isNull());
}

// A certificate the client must not trust fails the request before anything of it is sent.
TEST(TlsRefusalTest, UntrustedCertificatesFailBeforeAnythingIsSent)
{
    const auto &authority = standin::TestAuthority::instance();
    // The test authority is trusted before the refusals are tried, so the expired certificate and
    // the one for another host are refused for those defects and not for an unknown issuer.
    standin::TestAuthority::trust();
    const struct {
        const char *what;
        standin::TlsFiles files;
    } cases[] = {
        {"another authority", authority.otherAuthority()},
        {"expired", authority.expired()},
        {"another host", authority.otherHost()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new service per case keeps the log of one case out of the next one's check for an
        // empty log.
        standin::StandinService service;
        service.useTls(c.files);
        ASSERT_TRUE(service.start()) << service.error();
        HttpConnection connection(nullptr);
        // Both the header and the body carry credentials, so the empty request log below shows
        // that neither arrived as part of a request.
        connection.setRequestHeader("Authorization", "Basic YWxpY2U6c2VjcmV0");
        StringOutputStream out;
        const HttpRequestStatus status = connection.request(service.baseUrl() + "/sapi/login?action=login",
                                                            HttpMethod::POST, "login=alice&password=secret", &out);
        EXPECT_EQ(status, HttpRequestStatus::NetworkError);
        EXPECT_EQ(service.requestLog(), "");
        EXPECT_EQ(out.getString(), "");
    }
    // The same client trusts the test authority's own server certificate.
    standin::StandinService service;
    // The counterpart to the refusals: if every TLS request failed, the three cases above would
    // pass as well.
    service.useTls(authority.server());
    ASSERT_TRUE(service.start()) << service.error();
    HttpConnection connection(nullptr);
    StringOutputStream out;
    EXPECT_EQ(connection.request(service.baseUrl() + "/standin/state", HttpMethod::GET, "", &out),
              HttpRequestStatus::Ok);
}
