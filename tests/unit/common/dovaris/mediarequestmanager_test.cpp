// Request execution of the media request manager over a scripted connection: the repeat after
// a re-login, the login and logout replies, and the validation key.

#include "FakeHttpConnection.h"

#include "dovaris/DVMediaRequestManager.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/StringOutputStream.h"

#include "TestEnvironment.h"

#include <QFile>

using namespace Nembrik;

namespace {

// The response time is needed for success as much as the session id and the key: the
// "NoResponseTime" case below has both of these but not the time, and gives NotSupported.
const char *const kLoginReply =
    "{\"data\":{\"jsessionid\":\"new-session\",\"validationkey\":\"new-key\"},\"responsetime\":1700000000000}";

/// A manager over a scripted connection that the test keeps a pointer to.
class ScriptedManager : public DVMediaRequestManager
{
public:
    // The connection passes into the base class's unique_ptr, so a caller must not delete it and
    // may use its own pointer only as long as the manager lives.
    ScriptedManager(ClientConfig &config, FakeHttpConnection *connection)
        : DVMediaRequestManager("", "", nullptr, config,
                                std::unique_ptr<AbstractHttpConnection>(connection))
    {
    }
};

class MediaRequestManagerTest : public TempConfigFixture
{
protected:
    void SetUp() override
    {
        TempConfigFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the lines below would go on to use a config that may not be there.
        if (HasFatalFailure())
            return;
        // The "old" values differ from those in kLoginReply, so a test can tell whether a request
        // used the stored session or the one from a new login.
        config->setUsername("alice");
        config->setPassword("secret");
        config->setSessionId("old-session");
        config->setValidationKey("old-key");
        connection = new FakeHttpConnection;
        manager = std::make_unique<ScriptedManager>(*config, connection);
    }
    // Answers are used in the order they are queued, one for each request. The login that the
    // manager sends by itself needs one too.
    void answer(HttpRequestStatus status, const std::string &body = {}, HttpHeaderMap headers = {})
    {
        connection->answers.push_back({status, body, headers});
    }
    // The marker tells a header that was not sent from one sent empty. A request index that is too
    // high throws and so fails the test.
    std::string header(std::size_t request, const std::string &name) const
    {
        const auto &headers = connection->sent.at(request).headers;
        const auto it = headers.find(name);
        return it == headers.end() ? std::string("<none>") : it->second;
    }

    FakeHttpConnection *connection = nullptr; // owned by the manager
    std::unique_ptr<ScriptedManager> manager;
};

} // namespace

TEST_F(MediaRequestManagerTest, RepeatAfterReloginKeepsTheFirstAttemptsRequest)
{
    // Three answers serve a single call: the refused first attempt, the login it sets off, and the
    // repeat. The body and the header of the first are there to show that neither reaches the
    // caller.
    answer(HttpRequestStatus::Unauthorized, "unauthorized body", {{"X-first", "1"}});
    answer(HttpRequestStatus::Ok, kLoginReply);
    answer(HttpRequestStatus::Ok, "{\"done\":true}", {{"X-repeat", "1"}});

    // Set before the call, so it belongs to the first attempt. The login sends a form and needs
    // another content type, and the repeat has to bring this one back.
    connection->setRequestHeader("Content-Type", "application/json");
    StringOutputStream out;
    // The first flag asks for an authenticated request. The second, when true, forbids the
    // re-login and the repeat.
    EXPECT_EQ(manager->performRequest("http://h/x?a=1", HttpMethod::POST, "body", &out, true, false),
              HttpRequestStatus::Ok);
    ASSERT_EQ(connection->sent.size(), 3u);

    EXPECT_EQ(connection->sent[0].url, "http://h/x?a=1&validationkey=old-key");
    EXPECT_EQ(header(0, "Cookie"), "JSESSIONID=old-session");
    EXPECT_EQ(header(0, "Accept"), "*/*");

    EXPECT_EQ(connection->sent[1].url, "http://127.0.0.1:9/sapi/login?action=login&responsetime=true");
    EXPECT_EQ(connection->sent[1].body, "login=alice&password=secret");
    EXPECT_EQ(header(1, "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");

    // The repeat must start from the caller's URL. A URL that already has a key is left as it is
    // by addValidationKey, so reusing the first attempt's URL would send old-key again.
    EXPECT_EQ(connection->sent[2].url, "http://h/x?a=1&validationkey=new-key");
    EXPECT_EQ(connection->sent[2].body, "body");
    EXPECT_EQ(header(2, "Cookie"), "JSESSIONID=new-session");
    EXPECT_EQ(header(2, "Content-Type"), "application/json");
    // The body of the refused attempt must not have been written to the stream, or it would stand
    // in front of this text.
    EXPECT_EQ(out.getString(), "{\"done\":true}");
    EXPECT_EQ(manager->getResponseHeaders(), (HttpHeaderMap{{"X-repeat", "1"}}));
    EXPECT_EQ(config->getSessionId(), "new-session");
    EXPECT_EQ(config->getValidationKey(), "new-key");
}

TEST_F(MediaRequestManagerTest, RepeatSendsTheInputFromItsStartingPosition)
{
    const QString path = QString::fromStdString(TestEnvironment::homeDir()) + "/upload.bin";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'u'));
    // Closing flushes the buffered bytes, so the input stream below sees all 1000 of them.
    file.close();
    FileInputStream input(path.toStdString());
    // A start in the middle shows a return to the right place: a plain rewind would give 0 on the
    // repeat, not 400.
    ASSERT_EQ(input.seek(400), 0);

    answer(HttpRequestStatus::Unauthorized);
    answer(HttpRequestStatus::Ok, kLoginReply);
    answer(HttpRequestStatus::Ok);
    StringOutputStream out;
    EXPECT_EQ(manager->performRequest("http://h/up", HttpMethod::POST, &input, &out, true, false),
              HttpRequestStatus::Ok);
    ASSERT_EQ(connection->sent.size(), 3u);
    EXPECT_EQ(connection->sent[0].inputPosition, 400);
    EXPECT_EQ(connection->sent[2].inputPosition, 400);
    EXPECT_EQ(connection->sent[2].url, "http://h/up?validationkey=new-key");
}

TEST_F(MediaRequestManagerTest, UnauthorizedWithoutRepeat)
{
    StringOutputStream out;
    answer(HttpRequestStatus::Unauthorized);
    // With the last flag true the refusal goes straight to the caller, without a login, so one
    // request is all that is sent.
    EXPECT_EQ(manager->performRequest("http://h/x", HttpMethod::GET, nullptr, &out, true, true),
              HttpRequestStatus::Unauthorized);
    EXPECT_EQ(connection->sent.size(), 1u);

    // A refused login: the session is dropped and the request reported unauthorized.
    answer(HttpRequestStatus::Unauthorized);
    answer(HttpRequestStatus::Unauthorized);
    EXPECT_EQ(manager->performRequest("http://h/x", HttpMethod::GET, nullptr, &out, true, false),
              HttpRequestStatus::Unauthorized);
    // The sent list keeps growing through the test: one request from before, this attempt and its
    // refused login make 3.
    EXPECT_EQ(connection->sent.size(), 3u);

    answer(HttpRequestStatus::Unauthorized);
    // The login did not get through, which says nothing about the credentials, so the result is a
    // network error and not Unauthorized.
    answer(HttpRequestStatus::Timeout);
    EXPECT_EQ(manager->performRequest("http://h/x", HttpMethod::GET, nullptr, &out, true, false),
              HttpRequestStatus::NetworkError);

    // Unauthenticated requests carry no validation key.
    answer(HttpRequestStatus::Ok);
    EXPECT_EQ(manager->performRequest("http://h/x", HttpMethod::GET, nullptr, &out, false, true),
              HttpRequestStatus::Ok);
    EXPECT_EQ(connection->sent.back().url, "http://h/x");
    EXPECT_EQ(manager->performRequest("", HttpMethod::GET, nullptr, &out, true, true),
              HttpRequestStatus::InvalidArgument);
}

TEST_F(MediaRequestManagerTest, AddValidationKey)
{
    StringOutputStream out;
    // The result is ignored: the call is made for its side effect, which happens even with
    // authentication switched off.
    manager->performRequest("http://h/x", HttpMethod::GET, nullptr, &out, false, true); // loads the key
    struct Case { std::string url; std::string expected; bool result; };
    // The key is joined with "&" when the URL has a query and with "?" when it has none. A URL
    // that has a key already is left alone and still counts as success; an empty one fails.
    for (const Case &c : {Case{"http://h/a?b=1", "http://h/a?b=1&validationkey=old-key", true},
                          Case{"http://h/features", "http://h/features?validationkey=old-key", true},
                          Case{"http://h/a?b=1&validationkey=k", "http://h/a?b=1&validationkey=k", true},
                          Case{"", "", false}}) {
        // A copy, because addValidationKey changes its argument in place.
        std::string url = c.url;
        EXPECT_EQ(manager->addValidationKey(url), c.result) << c.url;
        EXPECT_EQ(url, c.expected);
    }
    // Clears the key in the manager and in the config. Adding one then fails and leaves the URL as
    // it was, so a caller has to check the result before sending.
    manager->resetValidationKey();
    std::string url = "http://h/a?b=1";
    EXPECT_FALSE(manager->addValidationKey(url));
    EXPECT_EQ(url, "http://h/a?b=1");
    EXPECT_TRUE(config->getValidationKey().empty());
}

namespace {

struct LoginCase
{
    // Becomes part of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char *name;
    HttpRequestStatus transport;
    const char *reply;
    DVRequestStatus expected;
};

// The fixture is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class LoginReplies : public MediaRequestManagerTest, public ::testing::WithParamInterface<LoginCase>
{
};

} // namespace

TEST_P(LoginReplies, Map)
{
    answer(GetParam().transport, GetParam().reply);
    EXPECT_EQ(manager->login(), GetParam().expected);
    // The key is empty exactly when the login did not succeed. The fixture starts with "old-key",
    // so a failed login has to clear it, and a key in a rejected reply, such as "k" without a
    // response time, must not be kept.
    EXPECT_TRUE(config->getValidationKey().empty() == (GetParam().expected != DVRequestStatus::Success));
}

// A good HTTP status is not enough for success. The reply must have content, no error, no failing
// auth_status_code and a response time. Of the error codes here, SEC-1000 has a result of its own,
// while MED-1000 ends as InvalidResponse.
INSTANTIATE_TEST_SUITE_P(
    Login, LoginReplies,
    ::testing::Values(
        LoginCase{"Accepted", HttpRequestStatus::Ok, kLoginReply, DVRequestStatus::Success},
        LoginCase{"Refused", HttpRequestStatus::Unauthorized, "", DVRequestStatus::AccessDenied},
        LoginCase{"Empty", HttpRequestStatus::Ok, "", DVRequestStatus::InvalidResponse},
        LoginCase{"NoResponseTime", HttpRequestStatus::Ok,
                  "{\"data\":{\"jsessionid\":\"s\",\"validationkey\":\"k\"}}", DVRequestStatus::NotSupported},
        LoginCase{"AuthStatusCode", HttpRequestStatus::Ok,
                  "{\"data\":{\"jsessionid\":\"s\",\"validationkey\":\"k\",\"auth_status_code\":3},"
                  "\"responsetime\":1}",
                  DVRequestStatus::InvalidResponse},
        LoginCase{"SecurityException", HttpRequestStatus::Ok,
                  "{\"error\":{\"code\":\"SEC-1000\",\"message\":\"m\"}}", DVRequestStatus::SecurityException},
        LoginCase{"UnknownCode", HttpRequestStatus::Ok, "{\"error\":{\"code\":\"MED-1000\",\"message\":\"m\"}}",
                  DVRequestStatus::InvalidResponse}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MediaRequestManagerTest, LoginNeedsADeviceId)
{
    config->setDeviceId("");
    EXPECT_EQ(manager->login(), DVRequestStatus::InvalidParam);
    // The device id is checked before anything goes out, which is why no answer is queued here.
    EXPECT_TRUE(connection->sent.empty());
}

TEST_F(MediaRequestManagerTest, LogoutReplies)
{
    struct Case { HttpRequestStatus transport; const char *reply; DVRequestStatus expected; };
    // An empty reply counts as a successful logout, but an empty JSON object does not, and text
    // that is no JSON is an invalid response.
    for (const Case &c : {Case{HttpRequestStatus::Ok, "not json", DVRequestStatus::InvalidResponse},
                          Case{HttpRequestStatus::Ok, "", DVRequestStatus::Success},
                          Case{HttpRequestStatus::Ok, "{}", DVRequestStatus::GenericError},
                          Case{HttpRequestStatus::Ok, "{\"error\":{\"code\":\"SEC-1000\",\"message\":\"m\"}}",
                               DVRequestStatus::SecurityException},
                          Case{HttpRequestStatus::NetworkError, "", DVRequestStatus::NetworkError}}) {
        // Set again for each case, because the logout before has wiped all three. They must be
        // gone after a failed logout as well, even when the server was not reached.
        config->setSessionId("s");
        config->setValidationKey("k");
        config->setUsername("alice");
        answer(c.transport, c.reply);
        EXPECT_EQ(manager->logout(), c.expected) << c.reply;
        EXPECT_TRUE(config->getSessionId().empty());
        EXPECT_TRUE(config->getValidationKey().empty());
        EXPECT_TRUE(config->getUsername().empty());
    }
    EXPECT_EQ(connection->sent[0].url, "http://127.0.0.1:9/sapi/login?action=logout&responsetime=true");
}
