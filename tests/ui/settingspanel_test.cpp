// The settings panel against the stand-in service: tabs, account and autostart, moving the root
// folder (refusals, confirmation, the controller's answer), selective sync after a real pass,
// and logout.

#include "widgets/settings/SettingsPanel.h"

#include "components/refreshcontroller/RefreshState.h"
#include "components/rootfolder/FileSystemRootFolderManager.h"
#include "components/rootfolder/MoveToDrive.h"
#include "components/selectiveSyncManager/SelectiveSyncManager.h"
#include "core/CoreFactory.h"
#include "core/selectiveSync/SelectiveSyncDataHandler.h"
#include "sync/pass/FileSystemSync.h"
#include "outlook/OutlookFixture.h"
#include "utils/PathUtils.h"

#include "standin/LoggedInStandinFixture.h"

#include "TestEnvironment.h"
#include "modules/brandLoader/StyleSheet.h"
#include "TestFiles.h"
#include "ui/ModalDriver.h"

#include <QCheckBox>
#include <QTreeWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QApplication>
#include <QWindow>
#include <QToolButton>
#include <QTreeView>

#include <deque>

#include <gtest/gtest.h>

namespace {

/// The panel with the folder chooser answered by the test.
class TestPanel : public SettingsPanel
{
public:
    using SettingsPanel::SettingsPanel;
    // Answers for the folder chooser, used front first, one per call. Once the queue is empty the
    // chooser returns a null string.
    std::deque<QString> choices;

protected:
    // Overrides the panel's own chooser, so a test decides the answer without driving a folder
    // dialog.
    QString chooseRootFolderLocation() override
    {
        if (choices.empty())
            return QString();
        // Copied before the pop, because front() returns a reference into the element that
        // pop_front() destroys.
        const QString choice = choices.front();
        choices.pop_front();
        return choice;
    }
};

/// Reads as the store does; writes always fail.
class FailingWrites : public SelectiveSyncDataHandler
{
public:
    // Takes ownership of the real handler, which then lives exactly as long as this wrapper.
    explicit FailingWrites(std::unique_ptr<SelectiveSyncDataHandler> inner) : m_inner(std::move(inner)) {}
    // Reads are forwarded unchanged, so the dialog can still fill its folder tree and the failure
    // shows only when the selection is saved.
    bool getItems(std::vector<SelectiveSyncItemInfo> &rows, bool override) override
    {
        return m_inner->getItems(rows, override);
    }
    // Returns false without calling the inner handler, so the stored selection stays as it was.
    bool updateItems(const std::vector<SelectiveSyncItemInfo> &, bool) override { return false; }

private:
    std::unique_ptr<SelectiveSyncDataHandler> m_inner;
};

class SettingsPanelTest : public LoggedInStandinFixture
{
protected:
    void SetUp() override
    {
        LoggedInStandinFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this check is needed to
        // stop here too. The panel and the spies then stay null, which TearDown's resets accept.
        if (HasFatalFailure())
            return;
        // The root folder is named after the application, as the first-run wizard makes it.
        base = root;
        // With a base of /tmp/x the root becomes /tmp/x/Box. The tests can then create possible
        // destinations beside the root folder instead of inside it.
        root = base + "/Box";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root)));
        config->setRootFolderPath(root + "/");
        // Set before the panel is built. The sample-brand test clears it again and builds a second
        // panel, which then has no contacts tab.
        qputenv("ACME_BRAND_CONTACTS", "1"); // the variant of the brand that offers contacts
        // The logout action captures the fixture and reads logoutResult when it is called, so a
        // test can choose the result after SetUp.
        panel = std::make_unique<TestPanel>(TestEnvironment::brand(), refreshState, config,
                                            [this] { ++logouts; return logoutResult; });
        // The spies are attached before the panel is shown or loaded, so a signal sent at any
        // later point in the test is counted.
        refreshes = std::make_unique<QSignalSpy>(panel.get(), &SettingsPanel::refreshRequest);
        moves = std::make_unique<QSignalSpy>(panel.get(), &SettingsPanel::moveRootFolder);
        panel->show();
    }
    void TearDown() override
    {
        // Taken down in order: the spies, the panel they watch, the environment variable, and last
        // the base fixture with the configuration the panel was built on.
        refreshes.reset();
        moves.reset();
        panel.reset();
        qunsetenv("ACME_BRAND_CONTACTS");
        LoggedInStandinFixture::TearDown();
    }

    // Finds a widget of the panel by object name and type. The result is null unless both match,
    // so renaming a widget in the panel means renaming it here.
    template <typename W>
    W *child(const char *name)
    {
        return panel->findChild<W *>(name);
    }
    // Each call makes a new manager over a new handler from the factory. A manager made after a
    // save therefore has to read the selection back instead of remembering it.
    std::unique_ptr<SelectiveSyncManager> manager(bool failingWrites = false)
    {
        auto handler = KEP::CoreFactory(*config).getSelectiveSyncDataHandler();
        if (failingWrites)
            handler = std::make_unique<FailingWrites>(std::move(handler));
        return std::make_unique<SelectiveSyncManager>(std::move(handler));
    }
    // Runs one whole sync of the root folder in this thread. A failing ASSERT here leaves only
    // this helper, so callers check what they need from the pass themselves.
    void syncPass()
    {
        auto engine = KEP::CoreFactory(*config).getFileSystemSync();
        ASSERT_TRUE(engine);
        ASSERT_EQ(engine->sync(root + "/"), Nembrik::DVSyncStatus::Success);
    }
    /// Starts the move with the folder chooser answering choice.
    void chooseFolder(const std::string &choice)
    {
        // Queued before the click, because the click handler asks for the folder while click() is
        // still running.
        panel->choices.push_back(QString::fromStdString(choice));
        child<QPushButton>("m_moveRootFolderButton")->click();
    }

    std::string base; // holds the root folder "Box"
    // Starts as not refreshing. Setting it to true makes a confirmed move or a logout ask first
    // whether the running refresh may be cancelled.
    RefreshState refreshState{false};
    KEP::RequestResult logoutResult = KEP::RequestResult::Success;
    // Number of times the logout action ran, kept apart from the loggedOut signal so that a test
    // can check both.
    int logouts = 0;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<QSignalSpy> refreshes;
    std::unique_ptr<QSignalSpy> moves;
};

TEST_F(SettingsPanelTest, TabsAccountAndAutostart)
{
    // The names are set before loadSettings, which copies the configuration into the widgets; the
    // panel itself was already built in SetUp.
    config->setUserFirstName("Alice");
    config->setUserLastName("Liddell");
    panel->loadSettings(nullptr);
    auto *pages = child<QStackedWidget>("m_stackedWidget");
    // General is page 1 of the stack and advanced is page 0, so the panel has to select general
    // explicitly rather than rest on the first page.
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(child<QToolButton>("m_generalButton")->isChecked());
    EXPECT_FALSE(child<QToolButton>("m_contactsButton")->isHidden()) << "the brand has contacts";
    EXPECT_EQ(child<QLabel>("m_accountName")->text(), "Alice Liddell");
    EXPECT_EQ(child<QLineEdit>("m_moveRootFolderPathLineEdit")->text().toStdString(), root + "/");
    EXPECT_EQ(child<QLabel>("m_autoStartLabel")->text(), "Autostart Box when system starts");
    EXPECT_FALSE(child<QPushButton>("m_selectiveSyncButton")->isEnabled()) << "no manager";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // lay out the new texts
    UiTest::saveScreenshot(panel.get(), "settings-general");

    QTest::mouseClick(child<QToolButton>("m_advancedButton"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(child<QPushButton>("m_sendLogsButton")->text(), "View log...");
    UiTest::saveScreenshot(panel.get(), "settings-advanced");
    {
        // The driver is armed before the click, since click() returns only after the modal dialog
        // has been closed.
        ModalDriver driver;
        driver.clickWhen(ModalDriver::byClass("SendLogDialog"), "m_cancelButton", "settings-send-log");
        child<QPushButton>("m_sendLogsButton")->click();
        EXPECT_TRUE(driver.done());
    }
    QTest::mouseClick(child<QToolButton>("m_contactsButton"), Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "ContactsTab");
    QTest::mouseClick(child<QToolButton>("m_generalButton"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 1);

    // Autostart writes the XDG entry under the test's configuration home.
    auto *autostart = child<QCheckBox>("m_autoStartCheckBox");
    EXPECT_FALSE(autostart->isChecked());
    autostart->click();
    EXPECT_TRUE(config->isAutostartEnabled());
    // Loading again must take the tick from the stored autostart state, and the next click then
    // switches it off.
    panel->loadSettings(nullptr);
    EXPECT_TRUE(autostart->isChecked());
    autostart->click();
    EXPECT_FALSE(config->isAutostartEnabled());

    config->setSyncDisabled(true);
    // A manager is passed this time, so disabled syncing is the only reason left for the button to
    // be greyed out. Enabling sync with a manager present then enables it.
    panel->loadSettings(manager());
    EXPECT_FALSE(child<QPushButton>("m_selectiveSyncButton")->isEnabled()) << "sync disabled";
    config->setSyncDisabled(false);
    panel->loadSettings(manager());
    EXPECT_TRUE(child<QPushButton>("m_selectiveSyncButton")->isEnabled());
}

// The sample brand offers no contacts on Linux; under the program's style sheet every tab shows
// its whole name.
TEST_F(SettingsPanelTest, SampleBrandHasNoContactsTabAndTabNamesFit)
{
    // The fixture's panel already exists with its contacts tab; only the panel built below sees
    // the variable cleared.
    qunsetenv("ACME_BRAND_CONTACTS");
    // The style sheet belongs to the whole application, so the old one is kept and put back for
    // the tests that run later in this process.
    const QString before = qApp->styleSheet();
    loadStyleSheet(TestEnvironment::brand());
    {
        SettingsPanel plain(TestEnvironment::brand(), refreshState, config, nullptr);
        plain.loadSettings(nullptr);
        plain.show();
        // windowHandle() is null until the native window exists, hence the check before
        // isExposed(). The button widths are measured only after the window is on screen.
        ASSERT_TRUE(UiTest::waitFor([&] { return plain.windowHandle() && plain.windowHandle()->isExposed(); }));
        EXPECT_TRUE(plain.findChild<QToolButton *>("m_contactsButton")->isHidden());
        // The tab button still exists but is hidden, while the page behind it is not created at
        // all.
        EXPECT_EQ(plain.findChild<QWidget *>("ContactsTab"), nullptr);
        for (const char *name : {"m_generalButton", "m_advancedButton"}) {
            auto *button = plain.findChild<QToolButton *>(name);
            // Asks for 12 pixels beyond the text itself: a name 60 pixels wide needs a button at
            // least 72 wide.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 12)
                << name << ": \"" << button->text().toStdString() << "\" is elided";
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        UiTest::saveScreenshot(&plain, "settings-general-styled");
        QTest::mouseClick(plain.findChild<QToolButton *>("m_advancedButton"), Qt::LeftButton);
        UiTest::saveScreenshot(&plain, "settings-advanced-styled");
    }
    qApp->setStyleSheet(before);
}

TEST_F(SettingsPanelTest, RefusedRootFolderChoices)
{
    panel->loadSettings(nullptr);
    const std::string other = base + "/other";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(other + "/Box")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/inner")));
    struct Case {
        std::string choice;
        const char *message;
    };
    // The panel appends "Box" to the chosen folder. Choosing base, with or without the slash,
    // therefore gives the current root again, and other gives other/Box, which was created above.
    // The root itself and a folder inside it are refused as well.
    const std::vector<Case> cases = {
        {base, "This folder is already your Box folder"},
        {base + "/", "This folder is already your Box folder"},
        {root, "This folder is already your Box folder"},
        {root + "/inner", "Cannot move inside Box folder"},
        {other, "A Box folder is already present"},
    };
    for (const Case &c : cases) {
        QString text;
        ModalDriver driver;
        // Registered before the click on the default button, because that click closes the box
        // whose text is wanted.
        driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
        driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
        chooseFolder(c.choice);
        EXPECT_TRUE(driver.done()) << c.choice;
        EXPECT_EQ(text, c.message) << c.choice;
    }
    // A refusal ends in the message box: no move is announced and no pass is requested.
    EXPECT_EQ(moves->count(), 0);
    EXPECT_EQ(refreshes->count(), 0);
}

TEST_F(SettingsPanelTest, DeclinedMoveEmitsNothing)
{
    panel->loadSettings(nullptr);
    const std::string target = base + "/target";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(target)));
    {
        // First round, with no refresh running: the user says no to the move question itself. The
        // block ends this driver before the next one starts.
        ModalDriver driver;
        driver.clickWhen(ModalDriver::byClass("QuestionMessageBox"), "m_noDefaultButton");
        chooseFolder(target);
        EXPECT_TRUE(driver.done());
    }
    // Second round: the move is confirmed, but a refresh is running, so a second dialog asks about
    // cancelling it and is answered no.
    refreshState.setRefreshing(true);
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("QuestionMessageBox"), "m_defaultButton");
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_noButton");
    chooseFolder(target);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(moves->count(), 0);
    EXPECT_EQ(refreshes->count(), 0);
    // The panel must not create the destination before every question has been answered with yes.
    EXPECT_FALSE(QDir(QString::fromStdString(target + "/Box")).exists());
}

TEST_F(SettingsPanelTest, MovesRootFolderThroughTheController)
{
    // A file with known content, to show later that the content moved along with the folder.
    TestFiles::writeFile(root + "/notes.txt", "kept");
    panel->loadSettings(nullptr);
    const std::string target = base + "/target";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(target)));
    // The controller's part: move the content with the root-folder manager and the mover, answer.
    FileSystemRootFolderManager rootManager(config);
    bool movedOk = false;
    // The queued connection lets the panel finish emitting before the folder is moved, as the slot
    // runs only from an event loop. The panel is also the context object, so the connection ends
    // with it.
    QObject::connect(panel.get(), &SettingsPanel::moveRootFolder, panel.get(), [&](const QString &dest) {
        // Read first, while the configuration still holds the old path. The trailing slash is
        // removed so that joining "/" and a name gives exactly one slash.
        const std::string oldRoot = Nembrik::PathUtils::removeTrailingSlashes(config->getRootFolderPath());
        QStringList items;
        // Hidden entries are listed too, because rmdir below removes only an empty folder and a
        // dot file left behind would make it fail.
        for (const QString &name : QDir(QString::fromStdString(oldRoot)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            items << QString::fromStdString(oldRoot) + "/" + name;
        bool aborted = false;
        // The steps depend on each other and stop at the first failure: create the new root, move
        // the items into it, and only then remove the emptied old root.
        movedOk = rootManager.createRootFolder(dest.toStdString()) &&
                  moveItemsToFolder(items, dest.toStdString(), aborted, {}) && QDir().rmdir(QString::fromStdString(oldRoot));
        panel->rootFolderMoved(movedOk);
    }, Qt::QueuedConnection);

    ModalDriver driver;
    QString question;
    driver.readWhen(ModalDriver::byClass("QuestionMessageBox"), &question);
    driver.clickWhen(ModalDriver::byClass("QuestionMessageBox"), "m_defaultButton");
    // The choice ends in a slash, yet the question and the signal must name target/Box with a
    // single slash.
    chooseFolder(target + "/");
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(question.toStdString(), "Your Box folder and all its content will be moved from the current location to "
                                      + target + "/Box");
    // An ASSERT, since at(0) below needs a recorded signal; at(0).at(0) is the first argument of
    // the first emission.
    ASSERT_EQ(moves->count(), 1);
    EXPECT_EQ(moves->at(0).at(0).toString().toStdString(), target + "/Box");
    EXPECT_TRUE(movedOk);
    EXPECT_EQ(TestFiles::readFile(target + "/Box/notes.txt"), "kept");
    // The field shows the path with a trailing slash, although the signal carried it without one.
    EXPECT_EQ(child<QLineEdit>("m_moveRootFolderPathLineEdit")->text().toStdString(), target + "/Box/");
    EXPECT_EQ(refreshes->count(), 1);

    // A failed move keeps the field and says so; a pass is requested all the same.
    ModalDriver failure;
    QString text;
    failure.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
    failure.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
    // Called directly, with no move before it, to play a controller that reports failure. The
    // refresh count then goes from 1 to 2.
    panel->rootFolderMoved(false);
    EXPECT_TRUE(failure.done());
    EXPECT_EQ(text, "Error trying to move Box folder");
    EXPECT_EQ(child<QLineEdit>("m_moveRootFolderPathLineEdit")->text().toStdString(), target + "/Box/");
    EXPECT_EQ(refreshes->count(), 2);
}

// Searches all levels of the tree from its first row and stops at the first exact match. An empty
// model or an unknown name gives an invalid index, which callers have to check.
QModelIndex folderIndex(QAbstractItemModel *model, const QString &name)
{
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

/// Unchecks a folder in the panel's selective-sync dialog and presses OK.
void untickAndAccept(const QString &name)
{
    // The dialog must already be open, as nothing here waits for it. The ASSERTs leave only this
    // helper, so the tests check the outcome afterwards.
    QWidget *dialog = ModalDriver::findWindow(ModalDriver::byClass("SelectiveSyncDialog"));
    ASSERT_NE(dialog, nullptr);
    QAbstractItemModel *model = dialog->findChild<QTreeView *>("m_foldersTreeView")->model();
    const QModelIndex index = folderIndex(model, name);
    ASSERT_TRUE(index.isValid()) << name.toStdString();
    // Sets the check state through the model, which needs no mouse position and works for a folder
    // in a collapsed branch.
    model->setData(index, Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_TRUE(ModalDriver::clickButton(dialog, "m_okButton"));
}

TEST_F(SettingsPanelTest, SelectedFoldersChangeAfterAPass)
{
    service.addFolder("Photos");
    service.addFolder("Music");
    // The first pass brings both service folders to the disk, so there is something to deselect.
    syncPass();
    ASSERT_TRUE(QDir(QString::fromStdString(root + "/Music")).exists());
    panel->loadSettings(manager());
    child<QPushButton>("m_selectiveSyncButton")->click();
    // Unlike the message boxes, this dialog leaves click() free to return while it is open, so the
    // test waits for its window.
    ASSERT_TRUE(UiTest::waitFor([] { return ModalDriver::findWindow(ModalDriver::byClass("SelectiveSyncDialog")); }));
    untickAndAccept("Music");
    EXPECT_EQ(refreshes->count(), 1);

    // A new manager reads the saved selection from the store, independent of the one the panel
    // owns. Only Music may be listed, as a full local path without a trailing slash.
    auto check = manager();
    ASSERT_TRUE(check->readCache(false));
    EXPECT_EQ(check->getDisabledFolders(), std::vector<std::string>{root + "/Music"});
    // The next pass takes the folder off this computer.
    syncPass();
    EXPECT_FALSE(QDir(QString::fromStdString(root + "/Music")).exists());
    EXPECT_TRUE(QDir(QString::fromStdString(root + "/Photos")).exists());
}

TEST_F(SettingsPanelTest, FailedSelectiveSyncSaveIsReported)
{
    service.addFolder("Music");
    syncPass();
    // Reading still works with this manager, so the dialog opens and lists Music; only the save
    // behind OK fails.
    panel->loadSettings(manager(true));
    child<QPushButton>("m_selectiveSyncButton")->click();
    ASSERT_TRUE(UiTest::waitFor([] { return ModalDriver::findWindow(ModalDriver::byClass("SelectiveSyncDialog")); }));
    // Armed before OK is pressed, so the error box is answered whether it opens during that click
    // or later. This is why done() is waited for below.
    ModalDriver driver;
    QString text;
    driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
    driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
    untickAndAccept("Music");
    EXPECT_TRUE(UiTest::waitFor([&] { return driver.done(); }));
    EXPECT_EQ(text, "An error occured\nPlease try again later");
    EXPECT_EQ(refreshes->count(), 0) << "no pass with the old selection";
}

TEST_F(SettingsPanelTest, ContactsSwitchedOnWithAPickedFolderRequestAPass)
{
    using namespace OutlookTest;
    OutlookRegistry registry(OutlookRegistry::Configured32, false);
    ScopedOutlook outlook(sampleStores(), "\\\\Personal\\Contacts");
    panel->loadSettings(nullptr);
    QTest::mouseClick(child<QToolButton>("m_contactsButton"), Qt::LeftButton);
    auto *enable = child<QCheckBox>("m_enableContactsCheckBox");
    ASSERT_TRUE(enable->isEnabled());
    // Switching contacts on requests a pass at once, before a folder has been picked.
    enable->click();
    EXPECT_EQ(refreshes->count(), 1) << "forwarded from the contacts tab";
    ModalDriver driver;
    // Waits for the tree to have entries as well as for the dialog, because the action below
    // reaches into the first store by index.
    driver.when(
        [](QWidget *w) {
            auto *tree = w->findChild<QTreeWidget *>("m_foldersTreeWidget");
            return w->inherits("OutlookPickerDialog") && tree && tree->topLevelItemCount() > 0;
        },
        [](QWidget *picker) {
            auto *tree = picker->findChild<QTreeWidget *>("m_foldersTreeWidget");
            tree->topLevelItem(0)->child(0)->child(0)->setSelected(true); // Personal/Contacts/Family
            ModalDriver::clickButton(picker, "m_okButton");
        });
    child<QPushButton>("m_outlookSelectButton")->click();
    EXPECT_TRUE(driver.done());
    UiTest::saveScreenshot(panel.get(), "settings-contacts");
    EXPECT_TRUE(config->isContactsSyncEnabled());
    // With the C++ escapes resolved this is \\Personal\Contacts\Family, the default folder's path
    // extended by the picked child.
    EXPECT_EQ(config->getContactsFolderPath(), "\\\\Personal\\Contacts\\Family");
}

TEST_F(SettingsPanelTest, LogoutEndsInLoggedOutWhateverTheResult)
{
    QSignalSpy loggedOut(panel.get(), &SettingsPanel::loggedOut);
    // The action reports a network error, yet loggedOut must still be emitted once.
    logoutResult = KEP::RequestResult::NetworkError;
    child<QPushButton>("m_logoutButton")->click();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(loggedOut.count(), 1);

    // With a refresh running, answering no keeps the user logged in: the action is not run again
    // and both counts stay at 1.
    refreshState.setRefreshing(true);
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_noButton");
    child<QPushButton>("m_logoutButton")->click();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(loggedOut.count(), 1);

    // Without an action the button only logs.
    const std::size_t mark = TestEnvironment::logMark();
    SettingsPanel bare(TestEnvironment::brand(), refreshState, config, nullptr);
    EXPECT_EQ(TestEnvironment::logCount(mark, "Logout Action not set. Logout will not work"), 1u);
    QSignalSpy bareLoggedOut(&bare, &SettingsPanel::loggedOut);
    bare.findChild<QPushButton *>("m_logoutButton")->click();
    EXPECT_EQ(bareLoggedOut.count(), 0);
}

} // namespace
