// The login handlers' requests and what they keep in the configuration.

#include "FakeHttpConnection.h"

#include "auth/OAuth2LoginHandler.h"
#include "auth/SapiLoginHandler.h"
#include "base/oauth2/OAuth2JsonParser.h"
#include "http/HttpConnection.h"

#include "TestEnvironment.h"

using namespace Nembrik;

namespace {

// Each test gets its own fake connection, which records requests in sent and replies from answers.
// With no answer scripted, a request gives Ok.
class LoginHandlersTest : public TempConfigFixture
{
protected:
    FakeHttpConnection connection;
    std::string response;
};

// The body is the expected form text; an empty one means that no form can be built from the two
// fields.
struct EncodingCase
{
    const char *name;
    const char *user;
    const char *password;
    const char *body;
};

class PrepareAuthToken : public ::testing::TestWithParam<EncodingCase>
{
};

} // namespace

TEST_P(PrepareAuthToken, EncodesBothFields)
{
    // The password is passed first although login comes first in the body; swapped arguments would
    // still compile.
    EXPECT_EQ(SapiLoginHandler::prepareAuthToken(GetParam().password, GetParam().user), GetParam().body);
}

// Everything outside the unreserved characters is percent-encoded byte by byte: the two bytes C3
// BC become %C3%BC, and a blank becomes %20. A plus must become %2B, since form decoding would
// read a bare one as a blank. If either field is empty, the whole result is empty rather than half
// a form.
INSTANTIATE_TEST_SUITE_P(
    Sapi, PrepareAuthToken,
    ::testing::Values(
        EncodingCase{"Plain", "alice", "secret", "login=alice&password=secret"},
        // Separators of the form cannot split the fields.
        EncodingCase{"BlankAmpersandEquals", "al ice", "a&b=c", "login=al%20ice&password=a%26b%3Dc"},
        EncodingCase{"Unreserved", "a-b.c_d~e", "+/%", "login=a-b.c_d~e&password=%2B%2F%25"},
        EncodingCase{"Utf8", "j\xC3\xBC", "x", "login=j%C3%BC&password=x"},
        EncodingCase{"EmptyPassword", "alice", "", ""},
        EncodingCase{"EmptyUser", "", "secret", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoginHandlersTest, PasswordLoginPostsTheFormAndLogsNoPassword)
{
    SapiLoginHandler handler(config);
    UserCredentials credentials;
    credentials.username = "al ice";
    credentials.password = "pw&x=1";
    handler.setCredentials(credentials);
    // Serves the login only; the logout further down finds no scripted answer left and gets Ok.
    connection.answers.push_back({HttpRequestStatus::Forbidden, "refused", {}});

    // The server's refusal comes back unchanged, both the status and the response text.
    EXPECT_EQ(handler.performLogin("http://host", &connection, response), HttpRequestStatus::Forbidden);
    EXPECT_EQ(response, "refused");
    ASSERT_EQ(connection.sent.size(), 1u);
    EXPECT_EQ(connection.sent[0].url, "http://host/sapi/login?action=login&responsetime=true");
    EXPECT_EQ(connection.sent[0].method, HttpMethod::POST);
    EXPECT_EQ(connection.sent[0].body, "login=al%20ice&password=pw%26x%3D1");
    EXPECT_EQ(TestEnvironment::readLog().find("pw&x=1"), std::string::npos);

    EXPECT_EQ(handler.performLogout("http://host", &connection, response), HttpRequestStatus::Ok);
    EXPECT_EQ(connection.sent[1].url, "http://host/sapi/login?action=logout&responsetime=true");
    EXPECT_EQ(connection.sent[1].method, HttpMethod::GET);

    handler.clearCredentials();
    EXPECT_TRUE(config->getUsername().empty());
    EXPECT_TRUE(config->getPassword().empty());
}

TEST_F(LoginHandlersTest, RequestsThatCannotBeMadeSendNothing)
{
    SapiLoginHandler sapi(config);
    UserCredentials credentials;
    // No password is set, so the form text stays empty and the login ends with InvalidArgument
    // before it reaches the connection.
    credentials.username = "alice";
    sapi.setCredentials(credentials);
    EXPECT_EQ(sapi.performLogin("http://host", &connection, response), HttpRequestStatus::InvalidArgument);
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::SapiLoginHandler::prepareAuthToken: error encoding authentication parameters"),
              std::string::npos);
    EXPECT_EQ(sapi.performLogin("http://host", nullptr, response), HttpRequestStatus::InvalidArgument);

    OAuth2LoginHandler oauth2(config);
    EXPECT_EQ(oauth2.performLogin("http://host", nullptr, response), HttpRequestStatus::InvalidArgument);
    // A stored token text that cannot be parsed makes the logout fail, instead of sending a
    // request with an empty key.
    config->setOAuth2Token("not json");
    EXPECT_EQ(oauth2.performLogout("http://host", &connection, response), HttpRequestStatus::InvalidArgument);
    // Holds for both handlers, as they share this connection.
    EXPECT_TRUE(connection.sent.empty());
}

TEST_F(LoginHandlersTest, OAuth2LogoutSendsTheEncodedAccessTokenOfTheTokenText)
{
    OAuth2LoginHandler handler(config);
    // Two sources for the token are filled with different values, so the URL shows which one was
    // used: the token text wins over the separate access token.
    config->setOAuth2AccessToken("separate");
    config->setOAuth2Token(OAuth2JsonParser().formatOAuth2CredentialData("a+b/c=", "r", "windows", "3600", 7));
    EXPECT_EQ(handler.performLogout("http://host", &connection, response), HttpRequestStatus::Ok);
    ASSERT_EQ(connection.sent.size(), 1u);
    const std::string url = connection.sent[0].url;
    // The token a+b/c= holds three characters with a meaning in URLs; they become %2B, %2F and
    // %3D, giving a%2Bb%2Fc%3D.
    EXPECT_EQ(url, "http://host/sapi/login/oauth?action=logout&platform=windows&keytype=accesstoken"
                   "&key=a%2Bb%2Fc%3D");
    EXPECT_EQ(connection.sent[0].method, HttpMethod::POST);
    // The connection logs it so: no character of the token.
    EXPECT_EQ(HttpConnection::loggableUrl(url).find("a%2B"), std::string::npos);
    EXPECT_NE(HttpConnection::loggableUrl(url).find("&key=XXXXXXXXXXXX"), std::string::npos);

    // With the token text empty, the logout falls back to the separately stored access token.
    config->setOAuth2Token("");
    EXPECT_EQ(handler.performLogout("http://host", &connection, response), HttpRequestStatus::Ok);
    EXPECT_NE(connection.sent[1].url.find("&key=separate"), std::string::npos);
}

TEST_F(LoginHandlersTest, OAuth2CredentialsAreStoredAndCleared)
{
    OAuth2LoginHandler handler(config);
    UserCredentials credentials;
    credentials.accessToken = "access";
    credentials.refreshToken = "refresh";
    credentials.expiresIn = "3600";
    credentials.lastRefreshDate = 42;
    handler.setCredentials(credentials);
    EXPECT_EQ(config->getOAuth2AccessToken(), "access");
    EXPECT_EQ(config->getOAuth2RefreshToken(), "refresh");
    EXPECT_EQ(config->getOAuth2ExpiresIn(), "3600");
    EXPECT_EQ(config->getOAuth2AccessTokenLastRefreshDate(), 42);

    // A token text is stored alone.
    UserCredentials text;
    text.token = "{\"data\":{}}";
    text.accessToken = "other";
    // When the token text is present, the other fields are ignored: "other" is not written, and
    // the access token from the first call stays.
    handler.setCredentials(text);
    EXPECT_EQ(config->getOAuth2Token(), text.token);
    EXPECT_EQ(config->getOAuth2AccessToken(), "access");

    // Clears the access token and the token text and sets the expiry to "0", not to an empty
    // string. The refresh token and the last refresh date survive, so code that needs them gone
    // must remove them itself.
    handler.clearCredentials();
    EXPECT_TRUE(config->getOAuth2AccessToken().empty());
    EXPECT_TRUE(config->getOAuth2Token().empty());
    EXPECT_EQ(config->getOAuth2ExpiresIn(), "0");
    EXPECT_EQ(config->getOAuth2RefreshToken(), "refresh");
    EXPECT_EQ(config->getOAuth2AccessTokenLastRefreshDate(), 42);
    EXPECT_EQ(config->getOAuth2ClientType(), "windows");

    // Unlike the password login, this one goes out even after the credentials were cleared, and
    // its body is empty.
    EXPECT_EQ(handler.performLogin("http://host", &connection, response), HttpRequestStatus::Ok);
    EXPECT_EQ(connection.sent[0].url, "http://host/sapi/login?action=login&responsetime=true");
    EXPECT_TRUE(connection.sent[0].body.empty());
}

TEST_F(LoginHandlersTest, UpdateConfigStoresAndSavesTheSession)
{
    SapiLoginHandler handler(config);
    handler.updateConfig("session-1", "key-1");
    // The old instance has to go before getInstance() is called, so that the values read below
    // come from storage and not from memory. The handler was built on the deleted object and must
    // not be used after this.
    delete config;
    PlatformAdapter::reset();
    // Assigned to the fixture's own member, which would otherwise keep pointing to the deleted
    // object. The context name must be the one the session was saved under, or the new instance
    // would not find it.
    config = ClientConfig::getInstance("Acme/AuthUnit", "sapi");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getSessionId(), "session-1");
    EXPECT_EQ(config->getValidationKey(), "key-1");
}
