// The application's login and logout handlers against the stand-in service.

#include "standin/StandinClientFixture.h"

#include "core/auth/OAuth2AuthenticationHandler.h"
#include "core/auth/SapiAuthenticationHandler.h"
#include "dovaris/DVMediaRequestManager.h"

#include "TestEnvironment.h"

using namespace Nembrik;
using KEP::RequestResult;

namespace {

class SapiAuthenticationHandlerTest : public StandinClientFixture
{
protected:
    std::unique_ptr<KEP::SapiAuthenticationHandler> handler()
    {
        // Every call builds a new handler with a request manager of its own, so two
        // handler()->login() calls in one test have config in common but no handler state.
        return std::make_unique<KEP::SapiAuthenticationHandler>(
            config, std::make_unique<DVMediaRequestManager>(*config));
    }
    static UserCredentials alice(const std::string &password = kPassword)
    {
        UserCredentials credentials;
        credentials.username = "alice";
        credentials.password = password;
        return credentials;
    }
};

class OAuth2AuthenticationHandlerTest : public SapiAuthenticationHandlerTest
{
protected:
    const char *authType() const override { return "oauth2"; }
};

} // namespace

TEST_F(SapiAuthenticationHandlerTest, LoginReadsTheProfile)
{
    DVUserProfile profile;
    EXPECT_EQ(handler()->login(alice(), profile), RequestResult::Success);
    EXPECT_FALSE(profile.userId.empty());
    EXPECT_EQ(served("/sapi/profile", "get"), 1);
}

TEST_F(SapiAuthenticationHandlerTest, RefusedLoginAsksForNoProfile)
{
    DVUserProfile profile;
    EXPECT_EQ(handler()->login(alice("wrong"), profile), RequestResult::InvalidCredentials);
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(served("/sapi/profile", "get"), 0);
}

TEST_F(SapiAuthenticationHandlerTest, FailedProfileIsTheResult)
{
    // The password is right, so the login step passes and the injected status hits the profile
    // request. That failure becomes the result of the whole login: 504 counts as a network error,
    // while 503 gives GenericError.
    service.injectStatus("/sapi/profile", "get", 504);
    DVUserProfile profile;
    EXPECT_EQ(handler()->login(alice(), profile), RequestResult::NetworkError);
    service.injectStatus("/sapi/profile", "get", 503);
    EXPECT_EQ(handler()->login(alice(), profile), RequestResult::GenericError);
}

TEST_F(SapiAuthenticationHandlerTest, LogoutOnANetworkErrorStillClearsAndSaves)
{
    auto loggedIn = handler();
    DVUserProfile profile;
    ASSERT_EQ(loggedIn->login(alice(), profile), RequestResult::Success);
    // Saving first puts the logged-in values on disk. Without it the reopened config could be
    // empty even if logout() had saved nothing.
    ASSERT_TRUE(config->save());
    service.stop();

    EXPECT_EQ(loggedIn->logout(), RequestResult::NetworkError);
    loggedIn.reset();
    reopenConfig();
    EXPECT_TRUE(config->getUsername().empty());
    EXPECT_TRUE(config->getPassword().empty());
    EXPECT_TRUE(config->getSessionId().empty());
    EXPECT_TRUE(config->getValidationKey().empty());
}

TEST_F(SapiAuthenticationHandlerTest, StoreCredentialsDoesNotSave)
{
    auto sapi = handler();
    EXPECT_FALSE(sapi->isOAuth2());
    // The name is in config at once but gone after reopening: storing changes the values in memory
    // and leaves saving to the caller.
    sapi->storeCredentials(alice());
    EXPECT_EQ(config->getUsername(), "alice");
    reopenConfig();
    EXPECT_TRUE(config->getUsername().empty());
}

TEST_F(OAuth2AuthenticationHandlerTest, TokenLoginAndLogout)
{
    const auto tokens = service.control("oauth/token");
    UserCredentials credentials;
    credentials.accessToken = tokens["accesstoken"].get<std::string>();
    credentials.refreshToken = tokens["refreshtoken"].get<std::string>();
    credentials.expiresIn = std::to_string(tokens["expiresin"].get<int64_t>());
    credentials.lastRefreshDate = 1700000000000;

    KEP::OAuth2AuthenticationHandler oauth2(config, std::make_unique<DVMediaRequestManager>(*config));
    EXPECT_TRUE(oauth2.isOAuth2());
    DVUserProfile profile;
    ASSERT_EQ(oauth2.login(credentials, profile), RequestResult::Success);
    EXPECT_FALSE(profile.userId.empty());

    EXPECT_EQ(oauth2.logout(), RequestResult::Success);
    EXPECT_EQ(served("/sapi/login/oauth", "logout"), 1);
    EXPECT_TRUE(config->getOAuth2AccessToken().empty());
    EXPECT_EQ(config->getOAuth2RefreshToken(), credentials.refreshToken);

    // The server received the key intact: the token no longer logs in.
    EXPECT_EQ(oauth2.login(credentials, profile), RequestResult::InvalidCredentials);

    const std::string log = TestEnvironment::readLog();
    // Finding the logout request first proves that the log was written and read; on an empty log
    // the two token searches below would pass without meaning anything.
    ASSERT_NE(log.find("/sapi/login/oauth?action=logout"), std::string::npos);
    EXPECT_EQ(log.find(credentials.accessToken), std::string::npos);
    EXPECT_EQ(log.find(credentials.refreshToken), std::string::npos);
}

TEST_F(OAuth2AuthenticationHandlerTest, StoreCredentialsPrefersTheTokenText)
{
    KEP::OAuth2AuthenticationHandler oauth2(config, std::make_unique<DVMediaRequestManager>(*config));
    UserCredentials credentials;
    credentials.accessToken = "a";
    credentials.refreshToken = "r";
    credentials.expiresIn = "60";
    credentials.lastRefreshDate = 9;
    oauth2.storeCredentials(credentials);
    EXPECT_EQ(config->getOAuth2AccessToken(), "a");
    EXPECT_EQ(config->getOAuth2AccessTokenLastRefreshDate(), 9);
    // From here the credentials carry the whole token text too. It is stored as it is and the
    // access token field is passed over: the stored access token stays "a" from the first call,
    // becoming neither "c" from the field nor "b" from inside the text.
    credentials.token = "{\"data\":{\"accesstoken\":\"b\"}}";
    credentials.accessToken = "c";
    oauth2.storeCredentials(credentials);
    EXPECT_EQ(config->getOAuth2Token(), credentials.token);
    EXPECT_EQ(config->getOAuth2AccessToken(), "a");
}
