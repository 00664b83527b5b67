// The OAuth2 "Authorization" header of requests and the refreshed tokens of replies.

#include "FakeHttpConnection.h"

#include "base/oauth2/Base64Utils.h"
#include "base/oauth2/OAuth2JsonParser.h"
#include "http/OAuth2HttpAuthentication.h"
#include "http/SapiHttpAuthentication.h"

#include "TestEnvironment.h"

using namespace Nembrik;

namespace {

// The tests share one pattern: put tokens into the inherited config, ask authentication for the
// request header, hand it a header as the server's reply, then read config to see what was kept.
class OAuth2HttpAuthenticationTest : public TempConfigFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only returns from that function, so its outcome is
        // checked here before config is used to build the object.
        TempConfigFixture::SetUp();
        if (!HasFatalFailure())
            authentication = std::make_unique<OAuth2HttpAuthentication>(config);
    }
    static std::string credentialText(const std::string &access, const std::string &refresh,
                                      const std::string &expiresIn, int64_t date)
    {
        return OAuth2JsonParser().formatOAuth2CredentialData(access, refresh, "windows", expiresIn, date);
    }
    // The scheme word is lower case and followed by one space; the rest is the whole credential
    // JSON in Base64.
    static std::string header(const std::string &text) { return "oauth " + base64Encode(text); }

    std::unique_ptr<OAuth2HttpAuthentication> authentication;
};

} // namespace

TEST_F(OAuth2HttpAuthenticationTest, TokenTextRoundTrip)
{
    const std::string stored = credentialText("access-1", "refresh-1", "3600", 10);
    config->setOAuth2Token(stored);
    // With a token text set, the header carries exactly that text, including its date of 10.
    EXPECT_EQ(authentication->getRequestAuthentication("r1"), header(stored));

    const std::string refreshed = credentialText("access-2", "refresh-2", "3600", 20);
    authentication->processAuthenticationResponse(header(refreshed), "r1");
    // The reply replaces the whole text, not single fields of it.
    EXPECT_EQ(config->getOAuth2Token(), refreshed);

    const std::string log = TestEnvironment::readLog();
    // The log names the request id but masks the value, so neither the old nor the new access
    // token may turn up in it.
    EXPECT_NE(log.find("Setting OAuth2 tokens [r1] XXXX"), std::string::npos);
    EXPECT_EQ(log.find("access-1"), std::string::npos);
    EXPECT_EQ(log.find("access-2"), std::string::npos);
}

TEST_F(OAuth2HttpAuthenticationTest, SeparateTokensRoundTrip)
{
    config->setOAuth2AccessToken("access-1");
    config->setOAuth2RefreshToken("refresh-1");
    config->setOAuth2ExpiresIn("3600");
    config->setOAuth2AccessTokenLastRefreshDate(10);
    // Without a token text the JSON is put together from the four separate values.
    EXPECT_EQ(authentication->getRequestAuthentication("r2"),
              header(credentialText("access-1", "refresh-1", "3600", 10)));

    // All four values differ from the stored ones, so a field that was not taken over shows up
    // below.
    authentication->processAuthenticationResponse(header(credentialText("access-2", "refresh-2", "7200", 20)),
                                                  "r2");
    EXPECT_EQ(config->getOAuth2AccessToken(), "access-2");
    EXPECT_EQ(config->getOAuth2RefreshToken(), "refresh-2");
    EXPECT_EQ(config->getOAuth2ExpiresIn(), "7200");
    EXPECT_EQ(config->getOAuth2AccessTokenLastRefreshDate(), 20);
    // The reply is stored in the form already in use; separate values do not turn into a token
    // text.
    EXPECT_TRUE(config->getOAuth2Token().empty());
    EXPECT_EQ(TestEnvironment::readLog().find("refresh-2"), std::string::npos);
}

TEST_F(OAuth2HttpAuthenticationTest, IncompleteRefreshes)
{
    config->setOAuth2AccessToken("access-1");
    config->setOAuth2RefreshToken("refresh-1");
    config->setOAuth2ExpiresIn("3600");

    // No refresh token: the stored one stays with the new access token.
    authentication->processAuthenticationResponse(
        header("{\"data\":{\"accesstoken\":\"access-2\",\"expiresin\":\"60\",\"lastrefreshdate\":5}}"), "r");
    EXPECT_EQ(config->getOAuth2AccessToken(), "access-2");
    EXPECT_EQ(config->getOAuth2RefreshToken(), "refresh-1");

    // No expires-in: nothing is stored.
    authentication->processAuthenticationResponse(
        header("{\"data\":{\"accesstoken\":\"access-3\",\"refreshtoken\":\"refresh-3\"}}"), "r");
    // The refused reply did hold two usable tokens, so this also shows that nothing is half
    // stored: access-2 from the step before remains.
    EXPECT_EQ(config->getOAuth2AccessToken(), "access-2");
    EXPECT_EQ(config->getOAuth2RefreshToken(), "refresh-1");

    authentication->processAuthenticationResponse("oauth", "r");
    authentication->processAuthenticationResponse("Bearer abc", "r");
    authentication->processAuthenticationResponse(header("not json"), "r");
    authentication->processAuthenticationResponse("", "r");
    EXPECT_EQ(config->getOAuth2AccessToken(), "access-2");
    const std::string log = TestEnvironment::readLog();
    // The log is read once after all replies, so these checks prove that each message occurred,
    // not which reply caused it.
    EXPECT_NE(log.find("processAuthenticationResponse: can't find oauth2 token in server authorization "
                       "header response"),
              std::string::npos);
    EXPECT_NE(log.find("processAuthenticationResponse: invalid OAuth2 credentials in server response header"),
              std::string::npos);
}

TEST_F(OAuth2HttpAuthenticationTest, GarbledRefreshKeepsTheTokenText)
{
    const std::string stored = credentialText("access-1", "refresh-1", "3600", 10);
    config->setOAuth2Token(stored);
    // The list must consist of std::string only, or its type cannot be deduced; hence the explicit
    // std::string around the plain literal.
    for (const std::string &value :
         {"oauth " + base64Encode("garbage"), std::string("oauth !!!!"), header("{\"data\":{\"refreshtoken\":\"r\"}}"),
          header("{\"error\":\"invalid\"}")}) {
        authentication->processAuthenticationResponse(value, "r");
        EXPECT_EQ(config->getOAuth2Token(), stored) << value;
    }
}

TEST_F(OAuth2HttpAuthenticationTest, NoAccessTokenGivesNoHeader)
{
    // A refresh token alone is not enough for a header; the result is an empty string plus a log
    // entry.
    config->setOAuth2RefreshToken("refresh-1");
    EXPECT_TRUE(authentication->getRequestAuthentication("r").empty());
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::OAuth2HttpAuthentication::getRequestAuthentication: could not set oauth2 "
                  "session auth params for SAPI request"),
              std::string::npos);

    SapiHttpAuthentication sapi;
    EXPECT_TRUE(sapi.getRequestAuthentication("r").empty());
}
