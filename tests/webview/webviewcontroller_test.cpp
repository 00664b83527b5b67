// The web-login controllers without pages: the authorization response, the login URL, the
// redirect check, the token request as the endpoint receives it, and Mobile Connect's parsing
// and validation.

#include "WebLoginFixture.h"

#include "LoopbackServer.h"

#include "app/common/BrandingInterface.h"
#include "components/oauth2WebViewController/MobileConnectWebViewController.h"
#include "components/oauth2WebViewController/OAuth2WebViewController.h"
#include "core/oauth2/OAuth2NonceValidator.h"

#include "TestEnvironment.h"

#include <QUrlQuery>

#include <mutex>
#include <vector>

namespace {

using Status = OAuth2WebViewController::AuthStatus;

class OAuth2ControllerTest : public WebLoginFixture
{
protected:
    // Each call builds a separate controller with its own state. A test that needs the state of a
    // login URL must therefore keep one controller and use it throughout.
    std::unique_ptr<OAuth2WebViewController> controller()
    {
        return std::make_unique<OAuth2WebViewController>(nullptr, TestEnvironment::brand(), config);
    }
};

TEST_F(OAuth2ControllerTest, ParseAuthCode)
{
    struct Case {
        const char *name;
        QString response; // "{S}" stands for the state of the login URL
        Status status;
        QString code;
        const char *logged; // nullptr: nothing logged
    };
    // Only a single decoded parameter named state that equals the stored value counts. One extra
    // character, the right value buried inside x, or the right value given twice all end in
    // StateMismatch. A missing state gives AuthCodeNotFound without a log line, and the terms
    // answer is recognised even though it carries no state. The code comes back decoded:
    // a%2Bb%2Fc%3D becomes a+b/c=.
    const std::vector<Case> cases = {
        {"matching state", "state={S}&code=abc", Status::AuthCodeReceived, "abc", "Auth code received"},
        {"code decoded", "code=a%2Bb%2Fc%3D&state={S}", Status::AuthCodeReceived, "a+b/c=", "Auth code received"},
        {"longer state", "state={S}0&code=abc", Status::StateMismatch, "", "State param doesn't match"},
        {"state inside another value", "x=state%3D{S}&state=other&code=abc", Status::StateMismatch, "",
         "State param doesn't match"},
        {"two states", "state={S}&state={S}&code=abc", Status::StateMismatch, "", "State param doesn't match"},
        {"no state", "code=abc", Status::AuthCodeNotFound, "", nullptr},
        {"terms", "error=access_denied&error_description=ts_cs_disagreed", Status::TermsDisagreed, "",
         "T and C disagreed"},
        {"error", "error=access_denied&state={S}", Status::AuthError, "", "Auth response error:"},
        {"state without code", "state={S}&codex=abc", Status::AuthCodeNotFound, "", "Auth code not found"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto c = controller();
        // Must come before state(): making the login URL is what creates the state that the answer
        // is compared with.
        c->getLoginUrl();
        const QString state = c->state();
        QString response = k.response;
        response.replace("{S}", state);
        // Set after the login URL is made, so that nothing logged while building it can upset the
        // case that expects an empty log.
        const std::size_t mark = TestEnvironment::logMark();
        QString code;
        EXPECT_EQ(c->parseAuthCode(response, code), k.status);
        // For every status other than AuthCodeReceived the expected code is empty, so a rejected
        // answer must not hand its code to the caller.
        EXPECT_EQ(code, k.code);
        const std::string log = TestEnvironment::logSince(mark);
        if (k.logged)
            EXPECT_NE(log.find(k.logged), std::string::npos) << log;
        else
            EXPECT_TRUE(log.empty()) << log;
        // Holds for accepted and refused answers alike: a log line may say that the state was
        // wrong, but must not quote the real one.
        EXPECT_EQ(log.find(state.toStdString()), std::string::npos) << log;
    }
}

TEST_F(OAuth2ControllerTest, ReplayedRedirectIsNotRedeemedTwice)
{
    auto c = controller();
    c->getLoginUrl();
    const QString response = "state=" + c->state() + "&code=abc";
    QString code;
    ASSERT_EQ(c->parseAuthCode(response, code), Status::AuthCodeReceived);
    // The first successful parse uses up the state, so the identical response no longer matches
    // anything.
    EXPECT_EQ(c->parseAuthCode(response, code), Status::StateMismatch);
}

TEST_F(OAuth2ControllerTest, LoginUrl)
{
    const BrandingInterface *brand = TestEnvironment::brand();
    struct Case {
        const char *name;
        // An empty string is a third choice, different from nullptr: the variable is set but
        // blank, and the URL must then carry no redirect_uri.
        const char *redirect; // nullptr: the brand's own
        const char *extra;
        bool validation;
    };
    const std::vector<Case> cases = {
        {"default", nullptr, "", false},
        {"no redirect", "", "", false},
        {"extra and validation", nullptr, "&prompt=login&x=a%26b", true},
    };
    // Its content plays no part here: the test checks that a configured key leads to a nonce, and
    // no token is verified with it.
    const auto key = QByteArray("MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Restores the variables at the end of each round, so a blank redirect or an id token key
        // does not carry over to the next case.
        BrandEnvironment caseEnv;
        if (k.redirect)
            caseEnv.set("ACME_BRAND_OAUTH2_REDIRECT_URI", k.redirect);
        caseEnv.set("ACME_BRAND_OAUTH2_EXTRA_PARAMETERS", k.extra);
        if (k.validation) {
            caseEnv.set("ACME_BRAND_IDTOKEN_KIDS", "k1");
            caseEnv.set("ACME_BRAND_IDTOKEN_KEYS", key);
        }
        auto c = controller();
        const QUrl url = c->getLoginUrl();
        EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString(), brand->getOAuth2AuthorizationUrl());
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue("response_type"), "code");
        // Fully decoded, because the default form of queryItemValue() may leave escapes such as
        // %26 in place and the comparison with the plain value would fail.
        EXPECT_EQ(query.queryItemValue("client_id", QUrl::FullyDecoded), brand->getOAuth2ClientId());
        EXPECT_EQ(query.queryItemValue("state"), c->state());
        EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), brand->getOAuth2Scope());
        EXPECT_EQ(query.queryItemValue("access_type"), "offline");
        EXPECT_TRUE(query.hasQueryItem("lang"));
        // With nullptr the inner condition is false and the parameter is expected; with "" both
        // halves are true and it must be absent.
        EXPECT_EQ(query.hasQueryItem("redirect_uri"), !(k.redirect && !*k.redirect));
        if (query.hasQueryItem("redirect_uri"))
            EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), brand->getOAuth2RedirectUri());
        if (*k.extra) {
            EXPECT_EQ(query.queryItemValue("prompt"), "login");
            EXPECT_EQ(query.queryItemValue("x", QUrl::FullyDecoded), "a&b");
        }
        // An assertion rather than an expectation, since the validator is dereferenced next. The
        // nonce in the URL has to be the one the validator keeps; without a validator none is
        // sent.
        ASSERT_EQ(c->nonceValidator() != nullptr, k.validation);
        if (k.validation)
            EXPECT_EQ(query.queryItemValue("nonce"), c->nonceValidator()->getNonce());
        else
            EXPECT_FALSE(query.hasQueryItem("nonce"));
    }

    // Every login URL has a new state: 128 random bits, URL-safe.
    auto c = controller();
    c->getLoginUrl();
    const QString first = c->state();
    c->getLoginUrl();
    EXPECT_NE(c->state(), first);
    for (const QString &s : {first, c->state()}) {
        // At 6 bits per URL-safe character, 128 bits need 128 / 6 = 21.3, so at least 22
        // characters.
        EXPECT_GE(s.size(), 22);
        // Percent-encoding leaves the text unchanged only if it has no character that needs
        // escaping.
        EXPECT_EQ(QUrl::toPercentEncoding(s), s.toLatin1());
    }
}

TEST_F(OAuth2ControllerTest, RedirectMatching)
{
    struct Case {
        const char *redirect;
        const char *url;
        bool match;
    };
    // Scheme, host, port and path must all agree, while query and fragment are ignored. Port 80
    // equals no port for http. The /cbx and /cb/x addresses begin with the whole redirect URI, so
    // a plain prefix comparison would let them through; user information before the host also
    // rules an address out.
    const std::vector<Case> cases = {
        {"http://localhost/cb", "http://localhost/cb?code=1&state=2", true},
        {"http://localhost/cb", "http://localhost:80/cb?code=1", true},
        {"http://localhost/cb", "http://localhost.evil.example/cb?code=1", false},
        {"http://localhost/cb", "http://localhost:8080/cb?code=1", false},
        {"http://localhost/cb", "https://localhost/cb?code=1", false},
        {"http://localhost/cb", "http://localhost/cbx?code=1", false},
        {"http://localhost/cb", "http://localhost/cb/x?code=1", false},
        {"http://localhost/cb", "http://evil@localhost/cb?code=1", false},
        {"http://127.0.0.1:9000/oauth2/callback", "http://127.0.0.1:9000/oauth2/callback#x", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.redirect) + " " + k.url);
        BrandEnvironment caseEnv;
        caseEnv.set("ACME_BRAND_OAUTH2_REDIRECT_URI", k.redirect);
        EXPECT_EQ(controller()->isRedirect(QUrl(k.url)), k.match);
    }
    // Without a redirect URI only the authorization server's own pages count.
    BrandEnvironment caseEnv;
    // Set to blank, not removed: without the variable the brand's own redirect URI would apply.
    caseEnv.set("ACME_BRAND_OAUTH2_REDIRECT_URI", "");
    EXPECT_TRUE(controller()->isRedirect(QUrl(QString::fromStdString(service.baseUrl() + "/oauth2/authorize"))));
    EXPECT_FALSE(controller()->isRedirect(QUrl("http://evil.example/?code=1&state=2")));
}

/// A token endpoint that records what it received and answers with a token set.
class TokenEndpoint
{
public:
    // The handler runs on a server thread while the test reads from its own, so everything it
    // records is written under the mutex. Bodies are kept raw to show the encoding, whereas the
    // code is stored as the server decoded it.
    TokenEndpoint()
    {
        m_server.server().Post("/oauth2/token", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bodies.push_back(req.body);
            m_authorization.push_back(req.get_header_value("Authorization"));
            m_code = req.get_param_value("code");
            res.set_content(R"({"access_token":"at","refresh_token":"rt","expires_in":3600})", "application/json");
        });
    }
    bool start() { return m_server.start(); }
    std::string baseUrl() const { return m_server.url(""); }
    // The getters return copies made under the lock, so the caller can go on using them while
    // another request is being recorded.
    std::vector<std::string> bodies() const { std::lock_guard<std::mutex> lock(m_mutex); return m_bodies; }
    std::vector<std::string> authorization() const { std::lock_guard<std::mutex> lock(m_mutex); return m_authorization; }
    std::string code() const { std::lock_guard<std::mutex> lock(m_mutex); return m_code; }

private:
    httptest::LoopbackServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_bodies, m_authorization;
    std::string m_code;
};

TEST_F(OAuth2ControllerTest, AccessTokenRequestEncodesEveryValue)
{
    TokenEndpoint endpoint;
    ASSERT_TRUE(endpoint.start());
    env.set("ACME_BRAND_SERVER_URL", QByteArray::fromStdString(endpoint.baseUrl()));
    const BrandingInterface *brand = TestEnvironment::brand();
    // Holds characters that change a form body if sent as they are: + would be read as a space, &
    // would end the value and % would start an escape.
    const QString rawCode = "a+b/c=d&e%f g";
    const std::string basic =
        "Basic " + (brand->getOAuth2ClientId() + ":" + brand->getOAuth2ClientSecret()).toUtf8().toBase64().toStdString();

    // The client id and secret travel in exactly one place: in the Authorization header with Basic
    // authentication, otherwise in the form body with no such header.
    for (const bool basicAuth : {true, false}) {
        SCOPED_TRACE(basicAuth ? "Basic" : "form");
        BrandEnvironment caseEnv;
        caseEnv.set("ACME_BRAND_OAUTH2_BASIC_AUTH", basicAuth ? "1" : "0");
        const std::size_t mark = TestEnvironment::logMark();
        Nembrik::UserCredentials credentials;
        // Starts at a value other than zero so that the reset to 0 can be seen.
        credentials.lastRefreshDate = 5;
        ASSERT_TRUE(controller()->requestAccessToken(rawCode, credentials));
        EXPECT_EQ(credentials.accessToken, "at");
        EXPECT_EQ(credentials.refreshToken, "rt");
        EXPECT_EQ(credentials.expiresIn, "3600");
        EXPECT_EQ(credentials.lastRefreshDate, 0);

        EXPECT_EQ(endpoint.code(), rawCode.toStdString()); // arrived intact
        const QUrlQuery body(QString::fromStdString(endpoint.bodies().back()));
        EXPECT_EQ(body.queryItemValue("grant_type"), "authorization_code");
        EXPECT_EQ(body.queryItemValue("redirect_uri", QUrl::FullyDecoded), brand->getOAuth2RedirectUri());
        EXPECT_EQ(body.hasQueryItem("client_id"), !basicAuth);
        EXPECT_EQ(body.hasQueryItem("client_secret"), !basicAuth);
        EXPECT_EQ(endpoint.authorization().back(), basicAuth ? basic : std::string());
        if (!basicAuth)
            EXPECT_EQ(body.queryItemValue("client_secret", QUrl::FullyDecoded), brand->getOAuth2ClientSecret());

        const std::string log = TestEnvironment::logSince(mark);
        // This is how the code begins once encoded; finding it would mean that the request body
        // had been logged.
        EXPECT_EQ(log.find("a%2Bb"), std::string::npos) << log;
        EXPECT_EQ(log.find(brand->getOAuth2ClientSecret().toStdString()), std::string::npos) << log;
    }

    // Without a code nothing is sent.
    Nembrik::UserCredentials credentials;
    // The endpoint has already recorded the two requests of the loop, so the count is compared
    // with this one and not with zero.
    const std::size_t sent = endpoint.bodies().size();
    EXPECT_FALSE(controller()->requestAccessToken("", credentials));
    EXPECT_EQ(endpoint.bodies().size(), sent);
}

class MobileConnectControllerTest : public WebLoginFixture
{
};

TEST_F(MobileConnectControllerTest, ValidationUsesTheConfiguredServer)
{
    // The brand's default server is elsewhere: only the configured one may be asked.
    env.set("ACME_BRAND_SERVER_URL", "http://127.0.0.1:9");
    service.addUser("bob", "pw");
    MobileConnectWebViewController c(nullptr, TestEnvironment::brand(), config);
    // Both addresses have the same path and query and differ only in the server, so the server
    // alone decides the two answers.
    EXPECT_TRUE(c.isLoginEnd(QUrl(QString::fromStdString(service.baseUrl() + "/ui/html/clientoauth.html?code=1"))));
    EXPECT_FALSE(c.isLoginEnd(QUrl("http://127.0.0.1:9/ui/html/clientoauth.html?code=1")));

    QString state, code;
    // The two values are found by name, not by position: here the code comes first, and c%2B1 is
    // decoded to c+1.
    ASSERT_TRUE(c.parseStateAndCode("code=c%2B1&state=s1", state, code));
    EXPECT_EQ(code, "c+1");
    EXPECT_EQ(state, "s1");

    // A code and state the service never issued are refused by it.
    Nembrik::UserCredentials credentials;
    EXPECT_FALSE(c.validateCredentials("s1", "c1", credentials));
    // One recorded request shows that the refusal came from the configured service and not from a
    // check made before asking it.
    EXPECT_EQ(served("/sapi/credential/mobileconnect", "validate"), 1) << service.requestLog();
    EXPECT_TRUE(credentials.token.empty());
}

} // namespace
