// The request dialogs (terms, e-mail, make-private) and the send-log dialog against the stand-in
// service, clicked through as a user would under Xvfb.

#include "standin/StandinClientFixture.h"

#include "app/common/AppConfig.h"
#include "core/CoreUtils.h"
#include "dovaris/DVMediaRequestManager.h"
#include "widgets/dialogs/MakePrivateConfirmationDialog.h"
#include "widgets/dialogs/SendLogDialog.h"
#include "widgets/emailValidation/AddEmailDialog.h"
#include "widgets/emailValidation/VerifyEmailDialog.h"
#include "widgets/termsAndConditions/TermsAndConditionsDialog.h"

#include "app/common/BrandingInterface.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using Nembrik::DVMediaRequestManager;
using Nembrik::DVRequestStatus;

namespace {

// Each test builds a dialog around a fresh request manager, puts signal spies on it, clicks its
// buttons and then compares the error text, the signals, the dialog result and what the service
// was asked. The spies and the modal driver must exist before the click, because the click does
// not return until the request and its message box are over. The shared state is the fixture's
// config and service: a test that spoils the session has to log in again. The send-log tests build
// on the same logged-in fixture and add log files for the dialog to read.
class RequestDialogTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        // A fatal assertion in the base SetUp() leaves just that function, so it has to be tested
        // here before login() uses what the base set up.
        if (HasFatalFailure())
            return;
        login();
    }

    // Separate from SetUp() so that a test can renew the session after a fault. It returns void
    // because the ASSERT macros need that.
    void login()
    {
        ASSERT_NO_FATAL_FAILURE(logInAlice(nullptr, true));
    }

    // Ownership passes to the dialog, so each dialog needs a manager of its own, built from the
    // config as it stands at that moment.
    std::unique_ptr<DVMediaRequestManager> newManager() { return std::make_unique<DVMediaRequestManager>(*config); }
    const BrandingInterface *brand() const { return TestEnvironment::brand(); }

    /// Clicks the dialog's default button; an error box that comes up is read and closed.
    QString clickAcceptAndReadError(RequestDialog &dialog)
    {
        dialog.show();
        QString error;
        ModalDriver driver;
        // Both steps are armed before the click, since the box runs its own event loop inside it.
        // The text is read before the box is closed. If no box comes up the steps stay unused and
        // error stays empty, which is what callers compare with "" on success.
        driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &error);
        driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
        // The click returns once the request and any error box are over.
        QTest::mouseClick(dialog.findChild<QPushButton *>("m_defaultButton"), Qt::LeftButton);
        return error;
    }
};

// One row of the outcome table: a fault to apply and what the dialog must then show. If success
// and logout are both false, the dialog is expected to stay open behind an error box.
struct StatusCase {
    const char *name;
    std::function<void(standin::StandinService &)> fault;
    // Compared just for rows without an error text, so its value does not matter in the others.
    DVRequestStatus status;
    QString error;      // empty: no error box
    bool success;
    bool logout;
};

std::vector<StatusCase> statusCases(const char *path, const char *action, ClientConfig *config)
{
    // Copies, because the lambda that captures them runs after this function has returned.
    const std::string p = path, a = action;
    return {
        {"success", [](standin::StandinService &) {}, DVRequestStatus::Success, "", true, false},
        // The session ended and the stored password no longer works.
        {"expired login",
         [config](standin::StandinService &s) {
             // An expired session alone could be renewed with the stored password, so both are
             // spoiled. The row after this one depends on login() to bring a working session back.
             s.expireSessions();
             config->setPassword("changed elsewhere");
         },
         DVRequestStatus::AccessDenied, "", false, true},
        {"server error", [p, a](standin::StandinService &s) { s.injectStatus(p, a, 500); },
         DVRequestStatus::NetworkError /* ignored */, "An error occured\nPlease try again later", false, false},
        // Last: the service is gone afterwards.
        {"network", [](standin::StandinService &s) { s.stop(); }, DVRequestStatus::NetworkError,
         "Network error\nPlease check your connection", false, false},
    };
}

TEST_F(RequestDialogTest, TermsDialogOutcomes)
{
    for (const StatusCase &c : statusCases("/sapi/profile/terms", "accept", config)) {
        SCOPED_TRACE(c.name);
        // Drops a fault that an earlier row injected but no request used up, which would otherwise
        // hit this row.
        service.clearFaults();
        login();
        // The fault follows the login: a login afterwards would undo the expired session, and with
        // the service stopped it would fail.
        c.fault(service);
        TermsAndConditionsDialog dialog(brand(), config, newManager());
        QSignalSpy accepted(&dialog, &TermsAndConditionsDialog::termsAndConditionsAccepted);
        QSignalSpy logout(&dialog, &RequestDialog::logoutRequest);
        if (std::string(c.name) == "success")
            UiTest::saveScreenshot(&dialog, "terms");
        const QString error = clickAcceptAndReadError(dialog);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(accepted.count(), c.success ? 1 : 0);
        EXPECT_EQ(logout.count(), c.logout ? 1 : 0);
        // Of the four rows, the two with an error box keep the dialog open. "server error" gives
        // !false && !false, so visible; "success" and "expired login" both give hidden.
        EXPECT_EQ(dialog.isVisible(), !c.success && !c.logout);
        if (c.success) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        if (c.logout) {
            // Rejected is also the result of a dialog that has not finished yet, so it is the
            // visibility check above that proves the dialog closed.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
        if (c.error.isEmpty()) {
            EXPECT_EQ(dialog.getLastRequestStatus(), c.status);
        }
    }
}

TEST_F(RequestDialogTest, TermsLinkIsEscapedAndDeclineRejects)
{
    // Set before the dialog is built, because the link text is read right after construction. The
    // ampersand and the quotes are characters that would break the label's HTML if they went in
    // raw.
    config->setSyncUrl(service.baseUrl() + "/?a=1&b=\"x\"");
    TermsAndConditionsDialog dialog(brand(), config, newManager());
    const QString link = dialog.findChild<QLabel *>("m_termsAndConditionsLinkLabel")->text();
    // The sync URL ends in b="x", and "/terms" is appended to it. In the label & has become &amp;
    // and each quote &quot;.
    EXPECT_TRUE(link.contains("&amp;b=&quot;x&quot;/terms")) << link.toStdString();
    QSignalSpy rejected(&dialog, &RequestDialog::requestRejected);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape); // does nothing
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.findChild<QPushButton *>("m_noDefaultButton"), Qt::LeftButton);
    // Declining emits requestRejected once, unlike the cancel button of the make-private dialog
    // tested below.
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(RequestDialogTest, AddEmailValidatorAndOutcomes)
{
    AddEmailDialog dialog(brand(), config, newManager());
    auto *edit = dialog.findChild<QLineEdit *>("m_emailAddressLineEdit");
    auto *add = dialog.findChild<QPushButton *>("m_defaultButton");
    // Each disabled address lacks one part: "a@b" the dot, "ab.c" the @ and "@b.c" the name before
    // it. One character for each part is enough to enable the button.
    const struct { const char *text; bool enabled; } addresses[] = {
        {"a@b.c", true}, {"a@b", false}, {"ab.c", false}, {"@b.c", false}};
    for (const auto &a : addresses) {
        edit->setText(a.text);
        EXPECT_EQ(add->isEnabled(), a.enabled) << a.text;
    }

    // An address another account holds.
    service.addUser("bob", "pw", {{"emails", {{{"address", "taken@example.org"}, {"status", "validated"}, {"principal", true}}}}});
    // The loop ended on "@b.c" with the button disabled, so a well-formed address is needed before
    // the click can do anything.
    edit->setText("taken@example.org");
    // One spy covers both attempts: 0 after the refused address and 1 after the accepted one.
    QSignalSpy added(&dialog, &AddEmailDialog::emailAddSuccess);
    EXPECT_EQ(clickAcceptAndReadError(dialog), "This email is already taken by another account");
    EXPECT_EQ(dialog.getLastRequestStatus(), DVRequestStatus::EmailAlreadyExisting);
    // The dialog has to stay open for another address, and the same object is used for the second
    // attempt.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(added.count(), 0);

    edit->setText("alice@example.org");
    UiTest::saveScreenshot(&dialog, "add-email");
    EXPECT_EQ(clickAcceptAndReadError(dialog), "");
    // Fatal, because at(0) on an empty spy would read past its end.
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toString(), "alice@example.org");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(RequestDialogTest, VerifyEmailSendsTheValidationMail)
{
    VerifyEmailDialog dialog(brand(), config, newManager());
    QSignalSpy verified(&dialog, &VerifyEmailDialog::verifyEmailSuccess);
    // The same dialog is switched between two modes, and the click further down acts in the mode
    // set last. The signal must therefore carry the plain address, not this one with tags.
    dialog.showResendEmail("<b>alice@example.org</b>");
    EXPECT_EQ(dialog.findChild<QPushButton *>("m_defaultButton")->text(), "Resend");
    dialog.showVerifyEmail("alice@example.org");
    EXPECT_EQ(dialog.findChild<QPushButton *>("m_defaultButton")->text(), "Verify");
    UiTest::saveScreenshot(&dialog, "verify-email");
    EXPECT_EQ(clickAcceptAndReadError(dialog), "");
    ASSERT_EQ(verified.count(), 1);
    EXPECT_EQ(verified.at(0).at(0).toString(), "alice@example.org");
    // Exactly one request shows that switching modes sent nothing by itself.
    EXPECT_EQ(served("/sapi/profile/email", "validate"), 1);
}

// Regression: an item the cache does not know used to be reported as made private.
TEST_F(RequestDialogTest, MakePrivateOfAnUnknownItemIsAFailure)
{
    // Declared before the dialog that receives its address, so that it is destroyed after it.
    KEP::CoreUtils coreUtils(nullptr);
    MakePrivateConfirmationDialog dialog("/home/u/Box/Unknown", &coreUtils, brand(), config, newManager());
    QSignalSpy removed(&dialog, &MakePrivateConfirmationDialog::deleteFolderLinkSuccess);
    UiTest::saveScreenshot(&dialog, "make-private");
    EXPECT_EQ(clickAcceptAndReadError(dialog), "An error occured\nPlease try again later");
    EXPECT_EQ(removed.count(), 0);
    // No delete request reached the service, so the failure was decided on the client.
    EXPECT_EQ(served("/sapi/link", "delete"), 0);
    EXPECT_TRUE(dialog.isVisible());

    QSignalSpy rejected(&dialog, &RequestDialog::requestRejected);
    QTest::mouseClick(dialog.findChild<QPushButton *>("m_noDefaultButton"), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 0); // cancelling make-private emits nothing
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

class SendLogDialogTest : public RequestDialogTest
{
protected:
    void SetUp() override
    {
        RequestDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        // Derived from the same brand that the dialog receives, so both mean the same folder.
        logs = QString::fromStdString(AppConfig::getLogsFolder(brand()));
        QDir().mkpath(logs);
        writeFile(logs + "/applog.txt", "current line\n");
        writeFile(logs + "/applog_1.txt", "rotated line\n");
    }
    // WriteOnly truncates, so text left by an earlier test is replaced. The destructor of f
    // flushes and closes the file.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString logs;
};

TEST_F(SendLogDialogTest, ShowsCurrentLogsAndSendsThem)
{
    SendLogDialog dialog(brand(), config);
    auto *send = dialog.findChild<QPushButton *>("m_sendButton");
    dialog.loadLogs();
    EXPECT_FALSE(send->isEnabled());
    dialog.show();
    // The logs arrive after loadLogs() has returned, so the event loop must run until the button
    // is enabled.
    ASSERT_TRUE(UiTest::waitFor([&] { return send->isEnabled(); }));
    const QString text = dialog.findChild<QPlainTextEdit *>("m_logTextEdit")->toPlainText();
    EXPECT_TRUE(text.contains("**** applog.txt****\ncurrent line")) << text.toStdString();
    EXPECT_FALSE(text.contains("rotated line"));
    UiTest::saveScreenshot(&dialog, "send-log");

    // A refused upload keeps the dialog open; the next one closes it.
    service.injectStatus("/client-log", "", 500);
    QString message;
    {
        // Each upload has a driver of its own scope, so no leftover step can act on the next box.
        // Here done() is checked, because a box is required in both attempts.
        ModalDriver driver;
        driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &message);
        driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
        QTest::mouseClick(send, Qt::LeftButton);
        EXPECT_TRUE(driver.done());
    }
    EXPECT_EQ(message, "Oops! An error occurred sending the log. Please try again later");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(send->isEnabled());
    {
        ModalDriver driver;
        driver.readWhen(ModalDriver::byClass("InfoMessageBox"), &message);
        driver.clickWhen(ModalDriver::byClass("InfoMessageBox"), "m_defaultButton");
        // Works without clearFaults(), as the injected 500 was used up by the first upload.
        QTest::mouseClick(send, Qt::LeftButton);
        EXPECT_TRUE(driver.done());
    }
    EXPECT_EQ(message, "Log succesfully sent");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(service.folder()) + "/data/client-log-1.zip"));
}

TEST_F(SendLogDialogTest, TenthPromptClickRevealsSwitchesThatPersist)
{
    config->setObfuscateFileNames(false);
    config->setDebugMode(false);
    // Both switches are stored as off first, so a debug mode found on after reopening must come
    // from the click.
    ASSERT_TRUE(config->save());
    auto dialog = std::make_unique<SendLogDialog>(brand(), config);
    dialog->show();
    auto *prompt = dialog->findChild<QLabel *>("m_promptLabel");
    auto *debug = dialog->findChild<QCheckBox *>("m_debugModeCheckBox");
    auto *obfuscate = dialog->findChild<QCheckBox *>("m_obfuscateCheckBox");
    EXPECT_FALSE(obfuscate->isChecked()); // from the configuration, not the form
    // Nine clicks must still hide the switches and the tenth must show them, which pins the count
    // from both sides.
    for (int i = 0; i < 9; ++i)
        QTest::mouseClick(prompt, Qt::LeftButton);
    EXPECT_FALSE(debug->isVisible());
    QTest::mouseClick(prompt, Qt::LeftButton);
    EXPECT_TRUE(debug->isVisible());
    EXPECT_TRUE(obfuscate->isVisible());
    QTest::mouseClick(debug, Qt::LeftButton);
    // The dialog was given the config, so it is destroyed before the config is reopened. The
    // values read afterwards show what was stored.
    dialog.reset();
    reopenConfig();
    EXPECT_TRUE(config->isDebugMode());
    EXPECT_FALSE(config->isObfuscateFileNames());
}

} // namespace
