// Get-link actions and the secure-link dialog against the stand-in service, with a real item
// cache under a real root folder, driven as a user would under Xvfb.

#include "standin/LoggedInStandinFixture.h"

#include "app/common/BrandingInterface.h"
#include "components/accountchecks/FeatureHelper.h"
#include "core/CoreFactory.h"
#include "core/CoreUtils.h"
#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "widgets/sharingtools/GetLinkAction.h"
#include "widgets/sharingtools/SecureLinkDialog.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

using Nembrik::DVRequestStatus;

// QSignalSpy keeps signal arguments as QVariants, and value<DVRequestStatus>() needs this
// declaration to take the status out again. It specializes a Qt template, so it has to stand in
// the global namespace, outside the unnamed one below.
Q_DECLARE_METATYPE(Nembrik::DVRequestStatus)

namespace {

// Gives each test one folder, "Shared", that exists in three places: on disk, at the service and
// in the local item store. The store entry ties the local path to the service's id, which is how
// an action given only a path can ask for the right link.
class GetLinkTest : public LoggedInStandinFixture
{
protected:
    void SetUp() override
    {
        // Registered by name before any spy is created, so that the spies can record the status
        // argument.
        qRegisterMetaType<Nembrik::DVRequestStatus>();
        LoggedInStandinFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function; without this check
        // the code below would go on with an incomplete fixture.
        if (HasFatalFailure())
            return;
        factory = std::make_unique<KEP::CoreFactory>(*config);
        coreUtils = factory->getCoreUtils();
        ASSERT_TRUE(coreUtils);
        folderPath = QString::fromStdString(root) + "/Shared";
        ASSERT_TRUE(QDir().mkpath(folderPath));
        folderId = service.addFolder("Shared");
        auto entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        entry->setLocalItemPath(folderPath.toStdString());
        entry->setGuid(std::to_string(folderId));
        // -1 stands for "no link yet". Tests take a value above 0 as proof that a link was made
        // and written back.
        entry->setLinkId(-1);
        ASSERT_TRUE(store()->addFolder(entry.get()));
    }

    Nembrik::FileSystemStore *store() { return factory->getSourcePluginManager()->getFileSystemStore(); }
    // Reads the store anew on each call, so it sees what an action has just written. The folder
    // must be in the store, as the result is used without a null check.
    int64_t storedLinkId() { return store()->getFolderByPath(folderPath.toStdString())->getLinkId(); }
    // Each action or dialog takes over its request manager, so each one gets a new one.
    std::unique_ptr<Nembrik::DVMediaRequestManager> manager()
    {
        return std::make_unique<Nembrik::DVMediaRequestManager>(*config);
    }
    const BrandingInterface *brand() { return TestEnvironment::brand(); }
    std::unique_ptr<SecureLinkDialog> secureDialog()
    {
        return std::make_unique<SecureLinkDialog>(folderPath, coreUtils.get(), brand(), config, manager());
    }

    // Declared before coreUtils, which it creates, and therefore destroyed after it.
    std::unique_ptr<KEP::CoreFactory> factory;
    std::unique_ptr<KEP::CoreUtils> coreUtils;
    QString folderPath;
    int64_t folderId = 0;
};

TEST_F(GetLinkTest, FactoryPicksTheActionByItemKindAndFeature)
{
    // The file has to exist on disk: the factory tells a folder from anything else by looking at
    // the path. A path that does not exist gets the media action, as the last case shows.
    const QString file = QString::fromStdString(root) + "/a.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    FeatureHelper off, on;
    on.featuresChanged({{"securelinks", "active"}});
    // The entry in other letter case is active on purpose: feature names are compared exactly, so
    // "SecureLinks" must not switch on "securelinks".
    off.featuresChanged({{"securelinks", "inactive"}, {"SecureLinks", "active"}});
    const struct {
        const char *name;
        QString path;
        const FeatureHelper *features;
        const char *className;
    } cases[] = {
        {"folder, feature off", folderPath, &off, "FolderGetLinkAction"},
        {"folder, feature on", folderPath, &on, "FolderGetSecureLinkAction"},
        {"file", file, &on, "MediaGetLinkAction"},
        {"missing path", folderPath + "/gone", &on, "MediaGetLinkAction"},
    };
    for (const auto &c : cases) {
        auto action = createGetLinkAction(c.path, brand(), coreUtils.get(), config, manager(), c.features);
        EXPECT_STREQ(action->metaObject()->className(), c.className) << c.name;
    }
}

TEST_F(GetLinkTest, FolderLinkReachesTheSignalAndTheStore)
{
    FolderGetLinkAction action(folderPath, coreUtils.get(), manager());
    QSignalSpy completed(&action, &GetLinkActionInterface::getLinkRequestCompleted);
    action.close(); // nothing for a plain action
    action.execute();
    // Checked without waiting: execute() returns only after the request is done and the signal has
    // been emitted.
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<DVRequestStatus>(), DVRequestStatus::Success);
    EXPECT_EQ(completed.at(0).at(1).toString(), folderPath);
    EXPECT_FALSE(completed.at(0).at(2).toString().isEmpty());
    EXPECT_GT(storedLinkId(), 0);

    // A refused request leaves the store alone.
    const int64_t linkId = storedLinkId();
    // Makes the service answer the next link request with status 500. The signal must still come,
    // with a failure status and an empty link, and the link id stored by the first request must
    // stay.
    service.injectStatus("/sapi/link/folder", "save", 500);
    action.execute();
    ASSERT_EQ(completed.count(), 2);
    EXPECT_NE(completed.at(1).at(0).value<DVRequestStatus>(), DVRequestStatus::Success);
    EXPECT_TRUE(completed.at(1).at(2).toString().isEmpty());
    EXPECT_EQ(storedLinkId(), linkId);
}

TEST_F(GetLinkTest, AccessDeniedOnlyAsksForLogout)
{
    // Ending the sessions alone could be mended by a new login, so the stored password is made
    // wrong as well. The action must then emit logoutRequest in place of the completed signal, not
    // both.
    service.expireSessions();
    config->setPassword("changed elsewhere");
    MediaGetLinkAction action(folderPath + "/x", coreUtils.get(), manager());
    QSignalSpy completed(&action, &GetLinkActionInterface::getLinkRequestCompleted);
    QSignalSpy logout(&action, &GetLinkActionInterface::logoutRequest);
    action.execute();
    EXPECT_EQ(logout.count(), 1);
    EXPECT_EQ(completed.count(), 0);
}

TEST_F(GetLinkTest, SecureLinkButtonStateTable)
{
    auto dialog = secureDialog();
    auto *required = dialog->findChild<QCheckBox *>("m_passwdCheckBox");
    auto *edit = dialog->findChild<QLineEdit *>("m_passwdLineEdit");
    auto *getLink = dialog->findChild<QPushButton *>("m_defaultButton");
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), brand()->getApplicationName() + " - Link permissions");
    // Without an existing password: a required but empty password disables "Get link".
    EXPECT_TRUE(getLink->isEnabled());
    // Clicks 5 pixels from the left at half height, on the box itself; the middle of a wide check
    // box may lie beside its text.
    QTest::mouseClick(required, Qt::LeftButton, {}, QPoint(5, required->height() / 2));
    ASSERT_TRUE(required->isChecked());
    EXPECT_FALSE(getLink->isEnabled());
    QTest::keyClicks(edit, "Abcdefg1");
    EXPECT_TRUE(getLink->isEnabled());
    edit->clear();
    EXPECT_FALSE(getLink->isEnabled());
    // The field is still empty here, so it is the cleared check mark alone that enables the button
    // again.
    QTest::mouseClick(required, Qt::LeftButton, {}, QPoint(5, required->height() / 2));
    EXPECT_TRUE(getLink->isEnabled());
}

TEST_F(GetLinkTest, PasswordRuleTable)
{
    // Each refused entry breaks one rule: no digit, no capital, no small letter, 7 characters
    // where 8 pass, 33 characters, and a space inside. The accepted one has no special character,
    // so none is required.
    const struct { const char *password; bool accepted; } cases[] = {
        {"Abcdefg1", true}, {"Abcdefgh", false}, {"abcdefg1", false}, {"ABCDEFG1", false},
        {"Abcdef1", false}, {"Abcdefg1Abcdefg1Abcdefg1Abcdefg12", false}, {"Abcd efg1", false},
    };
    for (const auto &c : cases) {
        // A new dialog for each case, since an accepted password closes it.
        auto dialog = secureDialog();
        dialog->show();
        dialog->findChild<QCheckBox *>("m_passwdCheckBox")->setChecked(true);
        dialog->findChild<QLineEdit *>("m_passwdLineEdit")->setText(c.password);
        QSignalSpy completed(dialog.get(), &SecureLinkDialog::getLinkRequestCompleted);
        QString error;
        // Set up for accepted passwords too: no error box appears then, and the empty error text
        // proves it.
        ModalDriver driver;
        driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &error);
        driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
        // The button is enabled for weak passwords as well, because its state depends only on the
        // field being filled; the strength is judged on this click.
        QTest::mouseClick(dialog->findChild<QPushButton *>("m_defaultButton"), Qt::LeftButton);
        if (c.accepted) {
            EXPECT_EQ(completed.count(), 1) << c.password;
            EXPECT_TRUE(error.isEmpty()) << c.password;
        } else {
            EXPECT_EQ(error, "Password too weak. Please try again") << c.password;
            EXPECT_EQ(completed.count(), 0) << c.password;
            EXPECT_TRUE(dialog->isVisible()) << c.password;
        }
    }
}

TEST_F(GetLinkTest, SecureLinkSendsWhatTheUserSet)
{
    // Expiry of 3 days and a new password.
    {
        auto dialog = secureDialog();
        dialog->show();
        dialog->loadLinkPermissions();
        dialog->findChild<QCheckBox *>("m_expireCheckBox")->setChecked(true);
        dialog->findChild<QSpinBox *>("m_expireSpinBox")->setValue(3);
        dialog->findChild<QCheckBox *>("m_passwdCheckBox")->setChecked(true);
        dialog->findChild<QLineEdit *>("m_passwdLineEdit")->setText("Secret123");
        const auto p = dialog->permissions();
        // The spin box counts days and the request minutes: 3 * 24 * 60 = 4320.
        EXPECT_EQ(p.expires, 4320u);
        EXPECT_TRUE(p.hasPassword);
        EXPECT_EQ(p.password, "Secret123");
        QSignalSpy completed(dialog.get(), &SecureLinkDialog::getLinkRequestCompleted);
        QTest::mouseClick(dialog->findChild<QPushButton *>("m_defaultButton"), Qt::LeftButton);
        ASSERT_EQ(completed.count(), 1);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_GT(storedLinkId(), 0);
    }
    // Reopened: the link is protected and expires; leaving everything as it is keeps both.
    {
        auto dialog = secureDialog();
        dialog->show();
        dialog->loadLinkPermissions();
        EXPECT_TRUE(dialog->findChild<QCheckBox *>("m_expireCheckBox")->isChecked());
        // The way back from the service: 4320 minutes are shown as 3 days again.
        EXPECT_EQ(dialog->findChild<QSpinBox *>("m_expireSpinBox")->value(), 3);
        EXPECT_TRUE(dialog->findChild<QCheckBox *>("m_passwdCheckBox")->isChecked());
        auto *edit = dialog->findChild<QLineEdit *>("m_passwdLineEdit");
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_FALSE(edit->placeholderText().contains("Password")); // mask characters
        // Password required and field empty, yet enabled, unlike in the button table: the link
        // already has a password that can stay.
        EXPECT_TRUE(dialog->findChild<QPushButton *>("m_defaultButton")->isEnabled());
        UiTest::saveScreenshot(dialog.get(), "secure-link-protected");
        auto p = dialog->permissions();
        EXPECT_EQ(p.expires, 4320u);
        EXPECT_FALSE(p.hasPassword); // the existing password stays
        // Unchecking removes the password.
        dialog->findChild<QCheckBox *>("m_passwdCheckBox")->setChecked(false);
        dialog->findChild<QCheckBox *>("m_expireCheckBox")->setChecked(false);
        p = dialog->permissions();
        // hasPassword means "change the password", not "there is one". True with an empty password
        // removes it, while false, as above, leaves the existing one alone. An unchecked expiry is
        // sent as 0.
        EXPECT_TRUE(p.hasPassword);
        EXPECT_EQ(p.password, "");
        EXPECT_EQ(p.expires, 0u);
    }
}

TEST_F(GetLinkTest, SecureLinkOfAnUnknownFolderClosesWithAnError)
{
    // This path was never added to the store, so there is no service id to ask for. The dialog has
    // to give up by itself, and the request count of 0 at the end shows that the service was not
    // contacted.
    SecureLinkDialog dialog(QString::fromStdString(root) + "/Unknown", coreUtils.get(), brand(), config, manager());
    dialog.show();
    QString error;
    // Must be ready before loadLinkPermissions(), which shows the error box and waits in it.
    ModalDriver driver;
    driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &error);
    driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
    dialog.loadLinkPermissions();
    EXPECT_EQ(error, "Error while getting link information. Try again later");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(served("/sapi/link/folder", "get"), 0);
}

// A request that arrives while the secure dialog waits for the server must not delete it.
TEST_F(GetLinkTest, BusySecureActionIsNotReplacedWhileItWaits)
{
    FeatureHelper on;
    on.featuresChanged({{"securelinks", "active"}});
    std::unique_ptr<GetLinkActionInterface> current =
        createGetLinkAction(folderPath, brand(), coreUtils.get(), config, manager(), &on);
    // Holds the answer back for 300 ms, so the load is still waiting when the zero timer fires.
    service.injectDelay("/sapi/link/folder", "get", 300);
    bool sawBusy = false;
    // What the application controller does with a second request: replace only an idle action.
    QTimer::singleShot(0, [&] {
        sawBusy = current->isBusy();
        // Releasing the pointer would leave current null, so the assertion after execute() fails
        // if the action ever reports itself idle during the load.
        if (!sawBusy)
            current.release()->deleteLater();
    });
    current->execute(); // the load waits in its own event loop, where the timer fires
    ASSERT_TRUE(current);
    EXPECT_TRUE(sawBusy);
    // Once the load has returned the action is idle, and from then on it may be replaced.
    EXPECT_FALSE(current->isBusy());
    current->close();
    // The cast holds because a folder with the feature on gets this class from the factory, as the
    // factory test checks.
    EXPECT_FALSE(static_cast<FolderGetSecureLinkAction *>(current.get())->dialog()->isVisible());
}

} // namespace
