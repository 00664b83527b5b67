// The password login window against the stand-in service under Xvfb: the login outcomes, what is
// stored, the post-login steps and the form itself.

#include "standin/StandinClientFixture.h"

#include "components/accountchecks/ProfileFieldsHelper.h"
#include "core/auth/SapiAuthenticationHandler.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"
#include "widgets/login/LoginDialog.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"
#include "ui/UrlRecorder.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

using Nembrik::DVMediaRequestManager;

namespace {

/// Reaches the scan step on its own.
class TestLoginDialog : public LoginDialog
{
public:
    using LoginDialog::LoginDialog;
    using LoginWidget::performRemoteScan;
};

class LoginTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Needs the config that the base SetUp() prepares, hence the early return above when that
        // failed.
        handler = std::make_unique<KEP::SapiAuthenticationHandler>(config, newManager());
    }

    void TearDown() override
    {
        // Released before the base class takes down what the handler was built on.
        handler.reset();
        StandinClientFixture::TearDown();
    }

    // Each caller gets a manager of its own, built from the config as it is at that moment.
    std::unique_ptr<DVMediaRequestManager> newManager() { return std::make_unique<DVMediaRequestManager>(*config); }

    std::unique_ptr<TestLoginDialog> makeDialog(const Nembrik::UserCredentials &stored = {})
    {
        // The handler is lent as a plain pointer and stays with the fixture, while both managers
        // are handed over: one for the window, one for the profile requests.
        return std::make_unique<TestLoginDialog>(
            TestEnvironment::brand(), stored, handler.get(), config, newManager(),
            std::make_unique<ProfileFieldsHelper>(std::make_unique<Sapi::ProfileRequestManager>(newManager())));
    }

    /// Types the credentials and clicks Login as a user would; returns once the attempt is over.
    static void typeAndLogin(LoginDialog &dialog, const QString &user, const QString &password)
    {
        auto *userEdit = dialog.findChild<QLineEdit *>("m_usernameLineEdit");
        auto *passwordEdit = dialog.findChild<QLineEdit *>("m_passwordLineEdit");
        // Clearing first lets a test log in twice through the same window without the new text
        // being added to the old.
        userEdit->clear();
        passwordEdit->clear();
        // Key presses count as edits by the user (QLineEdit::textEdited), which setText() does
        // not; the Login button depends on edits.
        QTest::keyClicks(userEdit, user);
        QTest::keyClicks(passwordEdit, password);
        auto *button = dialog.findChild<QPushButton *>("m_loginButton");
        // In a helper a fatal assertion only leaves the helper, so callers still check the status
        // or result themselves.
        ASSERT_TRUE(button->isEnabled());
        // The click is handled before mouseClick() returns, and the login runs within it. A modal
        // box opened on the way therefore needs a driver that was set up beforehand.
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QString status(LoginDialog &dialog) { return dialog.findChild<QLabel *>("m_statusLabel")->text(); }

    std::unique_ptr<KEP::SapiAuthenticationHandler> handler;
};

TEST_F(LoginTest, FailedLoginsShowTheirTextAndStoreNothing)
{
    // The fault is applied to the service before the window is built; "wrong password" needs none,
    // because the password itself is refused.
    struct Case {
        const char *name;
        std::function<void(standin::StandinService &)> fault;
        const char *password;
        QString text;
    };
    const std::vector<Case> cases = {
        {"wrong password", [](standin::StandinService &) {}, "wrong",
         "Authentication failed\nPlease check your username and password"},
        {"forbidden", [](standin::StandinService &s) { s.injectStatus("/sapi/login", "login", 403); }, kPassword,
         "Your account is not currently authorized to access the service\nPlease contact the Customer Support"},
        {"payment required", [](standin::StandinService &s) { s.injectStatus("/sapi/login", "login", 402); },
         kPassword, "You are not currently authorized to access the service.\nPlease contact Customer Support"},
        {"server error", [](standin::StandinService &s) { s.injectStatus("/sapi/login", "login", 500); },
         kPassword, "An error occured\nPlease try again later"},
        // Last: the service is gone afterwards.
        {"network", [](standin::StandinService &s) { s.stop(); }, kPassword,
         "Network error\nPlease check your connection"},
    };
    // Taken before the loop, as the last case stops the service.
    const std::string url = service.baseUrl();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(service);
        auto dialog = makeDialog();
        dialog->show();
        typeAndLogin(*dialog, "alice", c.password);
        EXPECT_EQ(status(*dialog), c.text);
        EXPECT_TRUE(dialog->isVisible());
        // Checked twice: here in the config in use, and below after reopening it, to see that
        // nothing was saved either.
        EXPECT_EQ(config->getUsername(), "");
        reopenConfig();
        EXPECT_EQ(config->getSyncUrl(), url);
        EXPECT_EQ(config->getUsername(), "");
        EXPECT_EQ(config->getPassword(), "");
        EXPECT_EQ(config->getUserId(), "");
        if (service.isRunning())
            service.clearFaults();
        // The config was reopened above, so the next case needs a handler built on the current
        // one.
        handler = std::make_unique<KEP::SapiAuthenticationHandler>(config, newManager());
    }
}

TEST_F(LoginTest, TypedServerIsKeptOnlyWhenTheLoginSucceeds)
{
    auto dialog = makeDialog();
    dialog->show();
    auto *logo = dialog->findChild<QLabel *>("m_logoLabel");
    // Ten clicks on the logo bring up the server field.
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(logo, Qt::LeftButton);
    auto *server = dialog->findChild<QLineEdit *>("m_serverLineEdit");
    ASSERT_TRUE(server->isVisible());
    server->setText("http://127.0.0.1:1"); // nothing listens there
    typeAndLogin(*dialog, "alice", kPassword);
    EXPECT_EQ(status(*dialog), "Network error\nPlease check your connection");
    // The failed attempt must not leave the typed address behind in the config.
    EXPECT_EQ(config->getSyncUrl(), service.baseUrl());

    // The same window is used again, which also shows that a failed login leaves it ready for
    // another try.
    server->setText(QString::fromStdString(service.baseUrl()));
    typeAndLogin(*dialog, "alice", kPassword);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(LoginTest, RightPasswordLogsInAndStoresTheLoginForBothPrograms)
{
    service.setAccount({{"firstname", "Alice"}, {"lastname", "Liddell"}}, "alice");
    service.addFolder("Photos");
    service.addFolder("Music");
    auto dialog = makeDialog();
    dialog->show();
    UiTest::saveScreenshot(dialog.get(), "login-form");
    typeAndLogin(*dialog, "alice", kPassword);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << status(*dialog).toStdString();
    EXPECT_FALSE(dialog->isVisible());
    // No login came before this one, so there is no last user to match.
    EXPECT_TRUE(dialog->isNewUser());
    std::vector<std::string> folders = dialog->getRemoteFolders();
    // Sorted because the order of the folders is not part of what is checked. The root itself is
    // in the list as "./".
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"./", "./Music", "./Photos"}));
    // One request for the root folder serves the whole login.
    EXPECT_EQ(served("/sapi/media/folder/root", "get"), 1) << service.requestLog();

    // The names are kept for this process only.
    EXPECT_EQ(config->getUserFirstName(), "Alice");
    EXPECT_EQ(config->getUserLastName(), "Liddell");
    // Read before the config is reopened, because setUpUser() needs the id to select whose stored
    // login is loaded.
    const std::string userId = config->getUserId();
    ASSERT_FALSE(userId.empty());
    reopenConfig(); // as the tray app or the sync program reads it
    config->setUpUser(userId);
    EXPECT_EQ(config->getSyncUrl(), service.baseUrl());
    EXPECT_EQ(config->getUsername(), "alice");
    EXPECT_EQ(config->getPassword(), kPassword);
}

TEST_F(LoginTest, NewUserFlag)
{
    service.addUser("bob", kPassword);
    struct Case {
        const char *name;
        std::string lastUser; // "alice": her id
        const char *login;
        bool newUser;
    };
    std::string aliceId;
    {
        // A first login, only to learn the id that the service gave alice. The block ends this
        // window before the cases start.
        auto dialog = makeDialog();
        typeAndLogin(*dialog, "alice", kPassword);
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
        aliceId = config->getUserId();
    }
    const std::vector<Case> cases = {
        {"same user, same server", aliceId, "alice", false},
        {"no last user", "", "alice", true},
        {"another user", aliceId, "bob", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each login may change the last user, so it is set anew for every case. With alice's id
        // stored, a login as alice is not new, while one as bob is.
        config->setLastLoggedInUser(c.lastUser);
        auto dialog = makeDialog();
        typeAndLogin(*dialog, c.login, kPassword);
        ASSERT_EQ(dialog->result(), QDialog::Accepted) << status(*dialog).toStdString();
        EXPECT_EQ(dialog->isNewUser(), c.newUser);
    }
}

TEST_F(LoginTest, FailedPostLoginStepLogsOutAndStaysOpen)
{
    // The login request itself is left alone, so the failure comes in a step after it.
    service.injectStatus("/sapi/media/folder/root", "", 500);
    auto dialog = makeDialog();
    dialog->show();
    typeAndLogin(*dialog, "alice", kPassword);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(status(*dialog), "An error occured\nPlease try again later");
    // The session was already open when the step failed, so it has to be closed again; the window
    // stays up with the general error text.
    EXPECT_EQ(served("/sapi/login", "logout"), 1) << service.requestLog();
}

TEST_F(LoginTest, EmptyPlanListAsksForNoSubscription)
{
    auto dialog = makeDialog();
    typeAndLogin(*dialog, "alice", kPassword);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(served("/sapi/subscription/plan", "get"), 1) << service.requestLog();
    // This test sets up no plans, and without one the subscription itself is not requested.
    EXPECT_EQ(served("/sapi/subscription", "get"), 0);
}

TEST_F(LoginTest, SecondScanAppends)
{
    service.addFolder("Docs");
    auto dialog = makeDialog();
    typeAndLogin(*dialog, "alice", kPassword);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const size_t first = dialog->getRemoteFolders().size();
    // The root "./" and "./Docs".
    EXPECT_EQ(first, 2u);
    ASSERT_TRUE(dialog->performRemoteScan());
    // A scan adds to the list without clearing it, so the second one leaves each folder in it
    // twice: 2 entries become 4. Whoever scans again has to expect the duplicates.
    EXPECT_EQ(dialog->getRemoteFolders().size(), 2 * first);
}

TEST_F(LoginTest, ProxyCredentialsAreAskedForAndLoginRunsAgain)
{
    // HTTP 407 means that a proxy wants credentials. The repeated login gets through, so the
    // injected status answers one request only.
    service.injectStatus("/sapi/login", "login", 407);
    auto dialog = makeDialog();
    dialog->show();
    ModalDriver driver;
    // Registered before the login, because the proxy box opens during the click and blocks until
    // it is answered.
    driver.when(ModalDriver::byClass("ProxyAuthDialog"), [](QWidget *w) {
        QTest::keyClicks(w->findChild<QLineEdit *>("m_usernameEdit"), "proxyuser");
        QTest::keyClicks(w->findChild<QLineEdit *>("m_passwordEdit"), "proxypass");
        ModalDriver::clickButton(w, "m_okButton");
    });
    typeAndLogin(*dialog, "alice", kPassword);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(config->getProxyUsername(), "proxyuser");
    EXPECT_EQ(config->getProxyPassword(), "proxypass");
    // The request answered with 407 and the one repeated with the proxy credentials.
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // The first fault is used up, so the second window needs its own.
    service.injectStatus("/sapi/login", "login", 407);
    auto second = makeDialog();
    second->show();
    ModalDriver cancel;
    cancel.when(ModalDriver::byClass("ProxyAuthDialog"), [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    typeAndLogin(*second, "alice", kPassword);
    EXPECT_TRUE(cancel.done());
    // Cancelling is no error: the status is two blank lines instead of a message.
    EXPECT_EQ(status(*second), " \n ");
    // 2 from the first window plus 1 here: after a cancel the login is not repeated.
    EXPECT_EQ(logins(), 3);
}

TEST_F(LoginTest, LoginButtonIsEnabledByEditsOnly)
{
    // With nothing stored, a typed password is not enough, as the user name is still empty. With
    // both stored, the button still waits for an edit, although the form is already complete.
    struct Case {
        const char *name;
        std::string user, password;
        const char *typeIntoPassword;
        bool enabledBefore, enabledAfter;
    };
    const std::vector<Case> cases = {
        {"nothing stored", "", "", "x", false, false},
        {"user stored", "alice", "", "x", false, true},
        {"both stored", "alice", "pw", "x", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Nembrik::UserCredentials stored;
        stored.username = c.user;
        stored.password = c.password;
        auto dialog = makeDialog(stored);
        auto *button = dialog->findChild<QPushButton *>("m_loginButton");
        EXPECT_EQ(button->isEnabled(), c.enabledBefore);
        QTest::keyClicks(dialog->findChild<QLineEdit *>("m_passwordLineEdit"), c.typeIntoPassword);
        EXPECT_EQ(button->isEnabled(), c.enabledAfter);
    }
}

TEST_F(LoginTest, TenthLogoClickRevealsTheServerFieldUsedByTheLinks)
{
    auto dialog = makeDialog();
    dialog->show();
    auto *logo = dialog->findChild<QLabel *>("m_logoLabel");
    auto *server = dialog->findChild<QLineEdit *>("m_serverLineEdit");
    // The field holds the configured address even while it is hidden.
    EXPECT_EQ(server->text().toStdString(), service.baseUrl());
    for (int i = 0; i < 9; ++i)
        QTest::mouseClick(logo, Qt::LeftButton);
    // isVisible() is also false for children of a window that is not shown, so this check needs
    // the show() above.
    EXPECT_FALSE(server->isVisible());
    QTest::mouseClick(logo, Qt::LeftButton);
    EXPECT_TRUE(server->isVisible());
    // An eleventh click must not hide the field again.
    QTest::mouseClick(logo, Qt::LeftButton);
    EXPECT_TRUE(server->isVisible());

    // No login follows, so the links below can have this address only from the field and not from
    // the config.
    server->setText("https://other.example");
    // Set up before the clicks so that it catches the addresses they open, in click order.
    UiTest::UrlRecorder recorder;
    QTest::mouseClick(dialog->findChild<QLabel *>("m_forgotLabel"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QLabel *>("m_addAccountLabel"), Qt::LeftButton);
    EXPECT_EQ(recorder.urls, (QStringList{"https://other.example/forgot", "https://other.example/register"}));
}

} // namespace

