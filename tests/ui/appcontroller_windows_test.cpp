// The application controller's own windows, with the real dialogs driven by clicks and every
// other effect recorded: the proxy credentials at start-up (a real server poll through a loopback
// proxy that demands them) and the upgrade question.

#include "standin/StandinClientFixture.h"

#include "LoopbackProxy.h"
#include "TestEnvironment.h"
#include "appcontroller/RecordingController.h"
#include "ui/ModalDriver.h"

#include "app/common/BrandingInterface.h"
#include "base/oauth2/Base64Utils.h"
#include "event/SyncStatusEvent.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Effects = RecordingController::Effects;
using State = AppController::AppState;

// Runs a controller from a forced state, lets a ModalDriver answer the real dialogs, and compares
// the recorded effects with the expected list. The driver's steps must be queued before the call
// that opens a dialog, because that call may not return until the dialog is closed. What a dialog
// shows is copied out inside its step, and the state, effects, config and log are checked
// afterwards.
class AppControllerWindowsTest : public StandinClientFixture
{
protected:
    // The controller works on the fixture's own config, so a test can prepare settings there and
    // read back what a dialog stored.
    std::unique_ptr<RecordingController> make(State from)
    {
        auto controller = std::make_unique<RecordingController>(config, TestEnvironment::brand());
        controller->force(from);
        return controller;
    }
};

/// Records each question and how it was answered.
class RecordingUpgradeManager : public UpgradeManager
{
public:
    // The manager itself is handed over to the controller, so it writes to a vector that the test
    // keeps and can read afterwards.
    explicit RecordingUpgradeManager(std::vector<std::string> *packages) : m_packages(packages) {}
    // Reports failure every time: an accepted upgrade installs nothing and leads to the
    // controller's failure box.
    bool performUpgradeActions(const std::string &packagePath) override
    {
        m_packages->push_back(packagePath);
        return false;
    }

private:
    std::vector<std::string> *m_packages;
};

} // namespace

TEST_F(AppControllerWindowsTest, ProxyCredentialsAtStartUpAreAskedForOnceAndCarriedByTheNextPoll)
{
    // The part after "Basic " that the proxy accepts, in the HTTP form user:password encoded as
    // Base64.
    const std::string accepted = Nembrik::base64Encode("proxyuser:proxypass");
    struct Case
    {
        const char *name;
        bool answered;
        const char *user, *password;
        Effects effects;
    } cases[] = {
        {"credentials the proxy accepts", true, "proxyuser", "proxypass",
         {"poll", "poll", "setup", "net.start(1)", "notify:Offline"}},
        {"credentials the proxy refuses", true, "proxyuser", "wrong",
         {"poll", "poll", "setup", "net.start(1)", "notify:Offline", "proxyNotice"}},
        {"dialog closed", false, "", "", {"poll", "setup", "net.start(1)", "notify:Offline", "proxyNotice"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        httptest::LoopbackProxy proxy(accepted, service.port());
        ASSERT_TRUE(proxy.start());
        // A name under .invalid never resolves, so a request can reach the service only by way of
        // the proxy.
        config->setSyncUrl("http://standin.invalid"); // Qt proxies no loopback host
        // The config lives through all the cases. Without this reset the second case would start
        // with the credentials that the first one stored.
        config->setProxyUsername("");
        config->setProxyPassword("");
        config->setLoggedIn(true);
        config->setLoggedInEnd(true);
        std::unique_ptr<RecordingController> controller = make(State::Startup);
        controller->realPoll = true;

        int dialogs = 0;
        size_t requestsBeforeDialog = 0;
        ModalDriver driver;
        // One step answers one dialog. Credentials that the proxy refuses must therefore not bring
        // up a second dialog, as no step would be left to close it.
        driver.when(ModalDriver::byClass("ProxyAuthDialog"), [&](QWidget *w) {
            ++dialogs;
            // Marks the point in the proxy's record that splits the requests sent before the
            // question from those sent after it.
            requestsBeforeDialog = proxy.authorizations().size();
            if (!c.answered) {
                static_cast<QDialog *>(w)->reject();
                return;
            }
            QTest::keyClicks(w->findChild<QLineEdit *>("m_usernameEdit"), c.user);
            QTest::keyClicks(w->findChild<QLineEdit *>("m_passwordEdit"), c.password);
            ModalDriver::clickButton(w, "m_okButton");
        });
        controller->run();

        EXPECT_TRUE(driver.done());
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(controller->state(), State::Offline);
        EXPECT_EQ(controller->effects, c.effects);
        EXPECT_EQ(config->getProxyUsername(), c.user);
        EXPECT_EQ(config->getProxyPassword(), c.password);
        const std::vector<std::string> seen = proxy.authorizations();
        // Without at least one request the loop below would check nothing. The requests before the
        // dialog must carry no credentials, since none were stored.
        ASSERT_GE(requestsBeforeDialog, 1u);
        for (size_t i = 0; i < requestsBeforeDialog; ++i)
            EXPECT_EQ(seen[i], "") << i;
        if (c.answered) {
            // Makes sure the last entry was sent after the dialog; the line below then shows that
            // it carries what was typed, which in the second case is proxyuser:wrong.
            ASSERT_GT(seen.size(), requestsBeforeDialog);
            EXPECT_EQ(seen.back(), "Basic " + Nembrik::base64Encode(std::string(c.user) + ":" + c.password));
        } else {
            // Closing the dialog must not send another request through the proxy.
            EXPECT_EQ(seen.size(), requestsBeforeDialog);
        }
    }
}

// An automatic logout opens the login window with the reason and the user name; one that the
// user asked for (here: the terms declined) shows no reason.
class LogoutLoginWindowTest : public AppControllerWindowsTest
{
protected:
    struct Seen
    {
        QString status, name;
    };
    /// Logs alice in, runs logout on an online controller and reads the login window it opens.
    Seen loginWindowAfter(const std::function<void(RecordingController &)> &logout, const QString &screenshot = {})
    {
        Seen seen;
        logInAlice(nullptr, true);
        config->setLoggedIn(true);
        std::unique_ptr<RecordingController> controller = make(State::Online);
        controller->useCoreFactory();
        controller->realLoginWindow = true;
        ModalDriver driver;
        driver.when(ModalDriver::byClass("LoginDialog"), [&](QWidget *w) {
            // The texts are read while the window is open, since it is closed at the end of this
            // step.
            seen.status = w->findChild<QLabel *>("m_statusLabel")->text();
            seen.name = w->findChild<QLineEdit *>("m_usernameLineEdit")->text();
            if (!screenshot.isEmpty())
                UiTest::saveScreenshot(w, screenshot);
            // Leaves the window without logging in, which is why the controller is still in the
            // Logout state below.
            static_cast<QDialog *>(w)->reject();
        });
        logout(*controller);
        // Waits because the login window may open only after the logout call has returned. If it
        // never opens, this check fails and seen stays empty.
        EXPECT_TRUE(UiTest::waitFor([&] { return driver.done(); }));
        EXPECT_EQ(controller->state(), State::Logout);
        return seen;
    }
};

TEST_F(LogoutLoginWindowTest, RefusedSessionSaysWhyWithTheUserName)
{
    // A refresh that ends with InvalidCredential stands for the automatic logout; the user did
    // nothing to cause it.
    const Seen seen = loginWindowAfter(
        [](RecordingController &c) { c.refreshCompleted(Nembrik::SyncStatusEvent::InvalidCredential); },
        "login-after-refused-session");
    EXPECT_EQ(seen.name, "alice");
    EXPECT_TRUE(seen.status.contains("no longer accepts your login")) << seen.status.toStdString();
}

TEST_F(LogoutLoginWindowTest, LogoutAskedForShowsNoReason)
{
    // An empty status would also come back if no window had opened, but then the helper's own
    // check of the driver fails.
    EXPECT_EQ(loginWindowAfter([](RecordingController &c) { c.performLogout(); }).status.trimmed(), "");
}

// Detection is held before the question is shown and released afterwards only when the controller
// is Online with no pass running. Declining and failing lead to the same effects; they differ in
// the log line, the recorded package and the extra failure box.
TEST_F(AppControllerWindowsTest, DeclinedOrFailedUpgradeResumesDetection)
{
    const Effects blocked{"local.block", "remote.stop"};
    // Begins with the same two entries as blocked, because the effects are recorded in one list
    // from before the question to the end.
    const Effects resumed{"local.block", "remote.stop", "local.unblock", "remote.start"};
    struct Case
    {
        const char *name;
        State state;
        bool passRunning;
        bool accepted;
        Effects effects;
        const char *logged;
    } cases[] = {
        {"declined", State::Online, false, false, resumed, "User discarded upgrade notification request"},
        {"accepted, the upgrade fails", State::Online, false, true, resumed, "Error performing upgrade action"},
        // What the pass's end or the next Online entry resumes stays held.
        {"declined during a pass", State::Online, true, false, blocked, "User discarded upgrade notification request"},
        {"declined while offline", State::Offline, false, false, blocked,
         "User discarded upgrade notification request"},
    };
    const QString productUrl = TestEnvironment::brand()->getProductUrl();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RecordingController> controller = make(c.state);
        controller->passRunning = c.passRunning;
        std::vector<std::string> packages;
        controller->useUpgradeManager(std::make_unique<RecordingUpgradeManager>(&packages));

        QString question, questionDetail, failureDetail;
        Effects duringQuestion;
        ModalDriver driver;
        driver.when(ModalDriver::byClass("MsgBox"), [&](QWidget *w) {
            question = static_cast<QMessageBox *>(w)->text();
            questionDetail = static_cast<QMessageBox *>(w)->informativeText();
            // A copy taken while the question is open, to show that detection is already held at
            // that moment and not only after the answer.
            duringQuestion = controller->effects;
            // The default button accepts the upgrade and the other one declines it.
            ModalDriver::clickButton(w, c.accepted ? "m_defaultButton" : "m_noDefaultButton");
        });
        // The failure box has the same class as the question, so only the order of the queue tells
        // them apart. The step is added just for the accepted case, as an unused step would keep
        // driver.done() false.
        if (c.accepted)
            driver.when(ModalDriver::byClass("MsgBox"), [&](QWidget *w) {
                failureDetail = static_cast<QMessageBox *>(w)->informativeText();
                ModalDriver::clickButton(w, "m_defaultButton");
            });
        // The cases log the same lines, so only the part written after this mark may count for the
        // current one.
        const size_t mark = TestEnvironment::logMark();
        UpdatePackageInfo info;
        info.version = "9.1.0";
        info.path = "/downloads/package-9.1.0.bin";
        controller->updatePackageAvailable(info);

        EXPECT_TRUE(driver.done());
        EXPECT_EQ(question, "A new software version is available");
        EXPECT_EQ(questionDetail, "Do you want to upgrade now?");
        EXPECT_EQ(duringQuestion, blocked);
        EXPECT_EQ(controller->effects, c.effects);
        const std::string log = TestEnvironment::logSince(mark);
        EXPECT_NE(log.find("Received update notification for app version: 9.1.0"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (c.accepted) {
            // The manager must be called exactly once, with the path from the update info
            // unchanged.
            EXPECT_EQ(packages, std::vector<std::string>{info.path});
            EXPECT_EQ(failureDetail, "<a href=\"" + productUrl + "\">" + productUrl + "</a>");
        } else {
            // A declined question must never reach the upgrade manager.
            EXPECT_TRUE(packages.empty());
        }
    }
}
