// The web login window under Xvfb against the stand-in's identity pages: OAuth2 and Mobile
// Connect logins end to end, and the answers that must not log in.

#include "WebLoginFixture.h"

#include "components/accountchecks/ProfileFieldsHelper.h"
#include "components/oauth2WebViewController/OAuth2WebViewController.h"
#include "sapi/profile/ProfileRequestManager.h"
#include "widgets/login/LoginWebView.h"

#include "LoopbackServer.h"
#include "TestEnvironment.h"
#include "ui/ModalDriver.h"
#include "ui/UrlRecorder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The browser engine starts its processes on first use: generous bounds, never a timing claim.
constexpr int kPatienceMs = 120000;

class LoginWebViewTest : public WebLoginFixture
{
protected:
    std::unique_ptr<LoginWebView> makeView()
    {
        auto view = std::make_unique<LoginWebView>(
            TestEnvironment::brand(), handler.get(), config, newManager(),
            std::make_unique<ProfileFieldsHelper>(std::make_unique<Sapi::ProfileRequestManager>(newManager())));
        // The first load is under way but not finished: no event has been processed yet.
        QObject::connect(view->webView()->page(), &QWebEnginePage::loadFinished, view.get(),
                         [this, v = view.get()](bool) { finished << v->webView()->url(); });
        return view;
    }

    /// Waits until a load of a page with this path has finished (counting from the last wait).
    bool waitForPage(const QString &path)
    {
        const bool ok = UiTest::waitFor([&] {
            for (int i = m_seen; i < finished.size(); ++i)
                if (finished[i].path() == path) {
                    m_seen = i + 1;
                    return true;
                }
            return false;
        }, kPatienceMs);
        QCoreApplication::processEvents(); // what the page queued before it finished
        return ok;
    }

    static void run(LoginWebView &view, const QString &script) { view.webView()->page()->runJavaScript(script); }

    static void signIn(LoginWebView &view, const char *password = kPassword)
    {
        run(view, QString("document.querySelector('input[name=login]').value='alice';"
                          "document.querySelector('input[name=password]').value='%1';"
                          "document.forms[0].submit();")
                      .arg(password));
    }

    static void go(LoginWebView &view, const QString &url) { run(view, "location.href='" + url + "';"); }

    QString base() const { return QString::fromStdString(service.baseUrl()); }

    /// Key id and public key as the service announced them on its second output line (written
    /// after the "listening" line that start() waits for).
    static std::pair<std::string, std::string> announcedIdTokenKey(const standin::StandinService &s)
    {
        std::string line;
        UiTest::waitFor([&] {
            std::ifstream in(s.folder() + "/stdout.txt");
            std::getline(in, line);
            line.clear();
            std::getline(in, line); // id token key "KID": KEY
            return !line.empty() && in.good();
        }, kPatienceMs);
        const auto open = line.find('"'), close = line.find('"', open + 1), colon = line.find(": ", close);
        if (open == std::string::npos || close == std::string::npos || colon == std::string::npos)
            throw std::runtime_error("no id token key announced: " + line);
        return {line.substr(open + 1, close - open - 1), line.substr(colon + 2)};
    }

    /// For a new view.
    void forgetPages()
    {
        finished.clear();
        m_seen = 0;
    }

    QList<QUrl> finished; // every finished load, in order

private:
    int m_seen = 0;
};

TEST_F(LoginWebViewTest, OAuth2LoginEndToEnd)
{
    auto view = makeView();
    ASSERT_TRUE(waitForPage("/oauth2/authorize"));
    EXPECT_TRUE(view->isVisible());
    UiTest::saveScreenshot(view.get(), "web-login-oauth2");
    const std::size_t mark = TestEnvironment::logMark();

    signIn(*view);
    ASSERT_TRUE(UiTest::waitFor([&] { return view->result() == QDialog::Accepted; }, kPatienceMs))
        << TestEnvironment::logSince(mark);
    EXPECT_EQ(served("/oauth2/token", ""), 1) << service.requestLog();
    EXPECT_FALSE(config->getOAuth2AccessToken().empty());
    EXPECT_FALSE(config->getOAuth2RefreshToken().empty());
    // Regression: the accepted window does not come back with a fresh login page.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isVisible());
    // Nothing serves the redirect page: its load error is logged without the code.
    const std::string log = TestEnvironment::logSince(mark);
    const std::size_t loadError = log.find("Load error: ");
    if (loadError != std::string::npos)
        EXPECT_EQ(log.substr(loadError, log.find('\n', loadError) - loadError),
                  "Load error: http://127.0.0.1/oauth2/callback");
    EXPECT_EQ(log.find("code="), std::string::npos) << log;
}

TEST_F(LoginWebViewTest, WrongStateFailsTheLogin)
{
    auto view = makeView();
    ASSERT_TRUE(waitForPage("/oauth2/authorize"));
    QString text;
    ModalDriver driver;
    driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
    driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton", "web-login-wrong-state");
    go(*view, "http://127.0.0.1/oauth2/callback?state=forged&code=abc");
    ASSERT_TRUE(UiTest::waitFor([&] { return driver.done(); }, kPatienceMs));
    EXPECT_EQ(text, "An error occured\nPlease try again later");
    EXPECT_NE(view->result(), QDialog::Accepted);
    EXPECT_EQ(served("/oauth2/token", ""), 0) << service.requestLog();
    // A fresh login page with a new state.
    EXPECT_TRUE(waitForPage("/oauth2/authorize"));
}

TEST_F(LoginWebViewTest, ForeignRedirectIsNotTaken)
{
    UiTest::UrlRecorder recorder;
    auto view = makeView();
    ASSERT_TRUE(waitForPage("/oauth2/authorize"));
    auto *controller = qobject_cast<OAuth2WebViewController *>(view->controller());
    ASSERT_NE(controller, nullptr);
    const QString state = controller->state();
    const QString query = "?state=" + state + "&code=abc";

    // Same origin as the redirect, another path: loaded, but not an answer.
    go(*view, "http://127.0.0.1/oauth2/callbackx" + query);
    ASSERT_TRUE(waitForPage("/oauth2/callbackx"));
    // A look-alike host is no page of the login: the system browser gets it.
    go(*view, "http://127.0.0.1.nip.invalid/oauth2/callback" + query);
    ASSERT_TRUE(UiTest::waitFor([&] { return !recorder.urls.isEmpty(); }, kPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.urls.front(), "http://127.0.0.1.nip.invalid/oauth2/callback" + query);
    // Local content and script addresses are refused outright.
    for (const char *url : {"file:///etc/passwd", "data:text/html,<p>x</p>"}) {
        SCOPED_TRACE(url);
        const std::size_t mark = TestEnvironment::logMark();
        view->webView()->load(QUrl(url));
        const std::string refused = "Navigation refused: " + QUrl(url).scheme().toStdString() + " address";
        EXPECT_TRUE(UiTest::waitFor(
            [&] { return TestEnvironment::logSince(mark).find(refused) != std::string::npos; }, kPatienceMs));
        EXPECT_NE(view->webView()->url().scheme(), QUrl(url).scheme());
    }

    EXPECT_EQ(controller->state(), state); // not spent
    EXPECT_NE(view->result(), QDialog::Accepted);
    EXPECT_EQ(served("/oauth2/token", ""), 0) << service.requestLog();
    EXPECT_EQ(recorder.urls.size(), 1);
}

/// The service signs id tokens with a key of its own.
class IdTokenWebViewTest : public LoginWebViewTest
{
protected:
    void SetUp() override
    {
        // Started here, the fixture's own start finds it running.
        ASSERT_TRUE(service.start({"--idtoken-key", service.createIdTokenKey()})) << service.error();
        LoginWebViewTest::SetUp();
    }
};

TEST_F(IdTokenWebViewTest, IdTokenIsValidatedInTheLogin)
{
    // Another service's key: a token that its signature cannot match.
    standin::StandinService other;
    ASSERT_TRUE(other.start({"--idtoken-key", other.createIdTokenKey()})) << other.error();
    const std::string otherKey = announcedIdTokenKey(other).second;
    other.stop();
    const auto own = announcedIdTokenKey(service);
    const std::string kid = own.first;

    struct Case {
        const char *name;
        std::string key;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"signed by another key", otherKey, false},
        {"valid", own.second, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        BrandEnvironment caseEnv;
        caseEnv.set("ACME_BRAND_IDTOKEN_KIDS", QByteArray::fromStdString(kid));
        caseEnv.set("ACME_BRAND_IDTOKEN_KEYS", QByteArray::fromStdString(k.key));
        forgetPages();
        auto view = makeView();
        ASSERT_TRUE(waitForPage("/oauth2/authorize"));
        QString text;
        ModalDriver driver;
        if (!k.accepted) {
            driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
            driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
        }
        const std::size_t mark = TestEnvironment::logMark();
        signIn(*view);
        if (k.accepted) {
            ASSERT_TRUE(UiTest::waitFor([&] { return view->result() == QDialog::Accepted; }, kPatienceMs))
                << TestEnvironment::logSince(mark);
        } else {
            ASSERT_TRUE(UiTest::waitFor([&] { return driver.done(); }, kPatienceMs)) << TestEnvironment::logSince(mark);
            EXPECT_EQ(text, "An error occured\nPlease try again later");
            EXPECT_NE(view->result(), QDialog::Accepted);
            EXPECT_EQ(logins(), 0) << service.requestLog();
        }
    }
}

TEST_F(LoginWebViewTest, EmptyStatusChangesNothingAndClosingEmitsClosed)
{
    auto view = makeView();
    ASSERT_TRUE(waitForPage("/oauth2/authorize"));
    auto *controller = qobject_cast<OAuth2WebViewController *>(view->controller());
    ASSERT_NE(controller, nullptr);
    const QString state = controller->state();
    view->showStatus(""); // a box would block here
    EXPECT_EQ(controller->state(), state); // no fresh login page either

    QSignalSpy closed(view.get(), &LoginWebView::closed);
    view->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(LoginWebViewTest, CertificateErrorIsNeverAccepted)
{
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "1", "-subj", "/CN=127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(-1));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    auto tls = std::make_unique<httplib::SSLServer>(cert.toUtf8().constData(), key.toUtf8().constData());
    ASSERT_TRUE(tls->is_valid());
    std::atomic<int> hits{0};
    tls->Get("/oauth2/authorize", [&](const httplib::Request &, httplib::Response &res) {
        ++hits;
        res.set_content("<html><body>login</body></html>", "text/html");
    });
    httptest::LoopbackServer server(std::move(tls));
    ASSERT_TRUE(server.start());
    // The identity pages are behind a certificate nobody vouches for.
    env.set("ACME_BRAND_SERVER_URL", QByteArray::fromStdString(server.url("", "https")));

    QString text;
    QStringList buttons;
    ModalDriver driver;
    driver.readWhen(ModalDriver::byClass("QMessageBox"), &text);
    driver.when(ModalDriver::byClass("QMessageBox"), [&](QWidget *box) {
        for (auto *button : box->findChildren<QPushButton *>())
            buttons << button->text();
    });
    driver.clickWhen(ModalDriver::byClass("QMessageBox"), "m_cancelButton", "web-login-certificate");
    auto view = makeView();
    QSignalSpy closed(view.get(), &LoginWebView::closed);
    ASSERT_TRUE(UiTest::waitFor([&] { return driver.done() && closed.count() == 1; }, kPatienceMs));
    EXPECT_TRUE(text.startsWith("Your connection is not secure\n")) << text.toStdString();
    EXPECT_EQ(buttons, QStringList{"Cancel"}); // no way to accept the certificate
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(hits.load(), 0);
    EXPECT_NE(view->result(), QDialog::Accepted);
}

class MobileConnectWebViewTest : public LoginWebViewTest
{
protected:
    void SetUp() override
    {
        LoginWebViewTest::SetUp();
        if (HasFatalFailure())
            return;
        env.set("ACME_BRAND_MOBILE_CONNECT", "1");
        // Page and validation both use the configured server, not the brand's default.
        env.set("ACME_BRAND_SERVER_URL", "http://127.0.0.1:9");
    }
};

TEST_F(MobileConnectWebViewTest, LoginEndToEnd)
{
    auto view = makeView();
    ASSERT_TRUE(waitForPage("/ui/html/mobileconnect.html"));
    EXPECT_EQ(view->webView()->url().query(), "embedded=true");
    const std::size_t mark = TestEnvironment::logMark();
    signIn(*view);
    ASSERT_TRUE(UiTest::waitFor([&] { return view->result() == QDialog::Accepted; }, kPatienceMs))
        << TestEnvironment::logSince(mark);
    EXPECT_EQ(served("/sapi/credential/mobileconnect", "validate"), 1) << service.requestLog();
    const std::string token = config->getOAuth2Token();
    EXPECT_NE(token.find("\"msisdn\""), std::string::npos) << token;
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isVisible());
}

TEST_F(MobileConnectWebViewTest, ErrorAnswerShowsTheErrorAndReloads)
{
    auto view = makeView();
    ASSERT_TRUE(waitForPage("/ui/html/mobileconnect.html"));
    QString text;
    ModalDriver driver;
    driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
    driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
    const std::size_t mark = TestEnvironment::logMark();
    go(*view, base() + "/ui/html/clientoauth.html?error=denied");
    ASSERT_TRUE(UiTest::waitFor([&] { return driver.done(); }, kPatienceMs));
    EXPECT_EQ(text, "An error occured\nPlease try again later");
    const std::string log = TestEnvironment::logSince(mark);
    EXPECT_NE(log.find("Error: denied: \n"), std::string::npos) << log;
    EXPECT_EQ(served("/sapi/credential/mobileconnect", "validate"), 0);
    EXPECT_TRUE(waitForPage("/ui/html/mobileconnect.html"));
}

} // namespace

