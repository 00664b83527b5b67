// Outlook contacts: the watcher on a real local socket fed by a second process, the folder
// picker and the contacts settings tab over the in-memory Outlook.

#include "app/common/AppConfig.h"
#include "components/contactsWatcher/ContactsWatcher.h"
#include "components/outlook/ContactsTab.h"
#include "components/outlook/OutlookPickerDialog.h"
#include "components/refreshcontroller/RefreshState.h"
#include "platform/localsocket/LocalSocket.h"

#include "TestClientConfig.h"
#include "TestEnvironment.h"
#include "outlook/OutlookFixture.h"
#include "ui/ModalDriver.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <atomic>

#include <gtest/gtest.h>

using namespace OutlookTest;

namespace {

// --- Contacts watcher --------------------------------------------------------------------------

class ContactsWatcherTest : public ::testing::Test
{
protected:
    // Connects both counters before start(), so a notice that arrives as soon as the pipe listens
    // is counted. The lambdas have no receiver object, so Qt runs each one directly in the thread
    // that emits the signal.
    void SetUp() override
    {
        // Static, so it goes on counting across the tests of this process: the first gets
        // WatcherTest1.Contacts, the next WatcherTest2.Contacts. No test listens on a name that an
        // earlier one used.
        static int serial = 0;
        pipeName = "\\\\.\\pipe\\WatcherTest" + std::to_string(++serial) + ".Contacts";
        watcher = std::make_unique<ContactsWatcher>(pipeName);
        QObject::connect(watcher.get(), &ContactsWatcher::changeDetected, [this] { ++notices; });
        QObject::connect(watcher.get(), &ContactsWatcher::refreshRequest, [this] { ++requests; });
        watcher->start();
    }

    /// Sends count notices from a second process, then lets the queued handling run.
    void sendNotices(int count)
    {
        // In a raw string literal the \0 stays two characters, a backslash and a zero. That lets
        // the frames travel as a program argument, which a real NUL would cut short after the
        // first one.
        std::string frames;
        for (int i = 0; i < count; ++i)
            frames += R"({"x-category":"CONTACT_CHANGED"}\0)";
        // The wait below compares with this starting value, so the helper can be called repeatedly
        // in one test: after sendNotices(1), sendNotices(2) waits for 1 + 2 = 3.
        const int before = notices;
        QProcess client;
        client.setStandardErrorFile(QProcess::nullDevice());
        client.start(QStringLiteral(TEST_BIN_DIR "/relay_client"),
                     {"raw", QString::fromStdString(pipeName), QString::fromStdString(frames)});
        // ASSERT_TRUE leaves only this helper, not the calling test, which then goes on to its own
        // expectations. The same holds for the wait on the counter below.
        ASSERT_TRUE(UiTest::waitFor([&] { return client.state() == QProcess::NotRunning; }));
        EXPECT_EQ(client.exitCode(), 0);
        // The exit of the client does not prove that the watcher has read the frames, so the
        // counter is awaited separately.
        ASSERT_TRUE(UiTest::waitFor([&] { return notices == before + count; }));
        // Each notice posted its handling to this thread before the counter moved.
        QCoreApplication::sendPostedEvents(watcher.get(), QEvent::MetaCall);
    }

    std::string pipeName;
    std::unique_ptr<ContactsWatcher> watcher;
    // Atomic because changeDetected may be emitted outside the test's thread while sendNotices
    // polls the value. requests can be a plain int: it moves when the handling posted to this
    // thread runs.
    std::atomic<int> notices{0};
    int requests = 0;
};

// Unblocked, notices are not merged: two in a row add two requests, taking the total from 1 to 3.
TEST_F(ContactsWatcherTest, NoticeRequestsRefreshAtOnce)
{
    sendNotices(1);
    EXPECT_EQ(requests, 1);
    sendNotices(2);
    EXPECT_EQ(requests, 3);
}

// Blocking holds requests back and merges them: three notices leave one request, emitted within
// the unblock call itself. The second block and unblock pair shows that the pending mark was
// cleared by the first.
TEST_F(ContactsWatcherTest, NoticesWhileBlockedGiveOneRequestAtUnblock)
{
    watcher->blockRefreshRequests();
    sendNotices(3);
    EXPECT_EQ(requests, 0);
    watcher->unblockRefreshRequests();
    EXPECT_EQ(requests, 1);
    watcher->blockRefreshRequests();
    watcher->unblockRefreshRequests();
    EXPECT_EQ(requests, 1) << "nothing pending any more";
}

TEST_F(ContactsWatcherTest, DiscardedNoticesGiveNoRequest)
{
    watcher->blockRefreshRequests();
    sendNotices(2);
    // Must come before the unblock, which would otherwise emit the one request held for the two
    // notices.
    watcher->discardPendingChanges();
    watcher->unblockRefreshRequests();
    EXPECT_EQ(requests, 0);
}

TEST_F(ContactsWatcherTest, NameInUseIsLogged)
{
    // Taken before the second start, so that only log lines written from here on are counted.
    const std::size_t mark = TestEnvironment::logMark();
    // Takes the name the fixture's watcher already listens on. The failure shows only in the log,
    // and it must not remove or take over the first one's socket, which the notice sent below
    // proves.
    ContactsWatcher second(pipeName);
    second.start();
    EXPECT_EQ(TestEnvironment::logCount(mark, "Unable to start contacts watcher"), 1u);
    sendNotices(1);
    EXPECT_EQ(requests, 1) << "the first listener goes on";
}

// Needs no fixture: it checks how the brand's Windows-style pipe name is mapped to a socket file.
// With the C++ escapes resolved, \\.\pipe\BoxApp.Contacts becomes a path ending in
// /BoxApp.Contacts.
TEST(ContactsPipeTest, BrandPipeNameIsARuntimeSocket)
{
    const std::string name = AppConfig::getContactsPipeName(TestEnvironment::brand());
    EXPECT_EQ(name, "\\\\.\\pipe\\BoxApp.Contacts");
    ContactsWatcher watcher(name);
    watcher.start();
    const QString socket = Nembrik::LocalSocket::localServerPath(QString::fromStdString(name));
    EXPECT_TRUE(socket.endsWith("/BoxApp.Contacts")) << socket.toStdString();
    // Checked between start() and stop(), while the watcher is listening and its socket file has
    // to be there.
    EXPECT_TRUE(QFileInfo(socket).exists()) << socket.toStdString();
    watcher.stop();
}

// --- Folder picker -----------------------------------------------------------------------------

QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &path)
{
    // Walks the items of all levels and compares the tooltip, which holds the full path. The item
    // text would not do: it is only the last part, such as "Family", and a store root shows its
    // name through a label widget. Returns null when no item matches, so callers check it before
    // use or rely on a folder known to be in the sample.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->toolTip(0) == path)
            return *it;
    return nullptr;
}

/// A picker on screen whose folders are loaded.
ModalDriver::Match loadedPicker()
{
    // The tree is tested for null because the matcher may be asked about windows that have none.
    // Requiring a top-level item matters as the folders arrive only after the dialog is shown; a
    // match on the class alone could act on an empty tree.
    return [](QWidget *w) {
        auto *tree = w->findChild<QTreeWidget *>("m_foldersTreeWidget");
        return w->inherits("OutlookPickerDialog") && tree && tree->topLevelItemCount() > 0;
    };
}

TEST(OutlookPickerTest, OnlyContactFoldersCanBeChosen)
{
    ScopedOutlook outlook(sampleStores(), "");
    OutlookPickerDialog picker(TestEnvironment::brand());
    auto *tree = picker.findChild<QTreeWidget *>("m_foldersTreeWidget");
    auto *ok = picker.findChild<QPushButton *>("m_okButton");
    EXPECT_EQ(picker.findChild<QLabel *>("m_warningLabel")->text(),
              "<b>NOTE:</b> Please restart Outlook in order to apply any change");
    // Nothing is loaded or selected yet, so there is no folder that OK could return.
    EXPECT_FALSE(ok->isEnabled());
    picker.show();
    // Loading goes on after show() returns, so the test waits for both sample stores before it
    // takes items by index.
    ASSERT_TRUE(UiTest::waitFor([&] { return tree->topLevelItemCount() == 2; }));
    EXPECT_TRUE(tree->isHeaderHidden());

    QTreeWidgetItem *archive = tree->topLevelItem(1);
    ASSERT_EQ(archive->toolTip(0), "\\\\Archive");
    EXPECT_EQ(archive->childCount(), 0) << "a store without contacts is still listed";
    // The root's bold name is drawn by a label set on the item, hence itemWidget() and not
    // text(0).
    auto *label = qobject_cast<QLabel *>(tree->itemWidget(archive, 0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "<b>Archive</b>");
    EXPECT_EQ(archive->data(0, OutlookPickerDialog::kRootRole), QVariant(true));
    // Null here means the picker leaves this folder out of the tree altogether, rather than
    // listing it as not selectable.
    EXPECT_EQ(findItem(tree, "\\\\Personal\\Inbox\\Hidden contacts"), nullptr);
    UiTest::saveScreenshot(&picker, "outlook-picker");

    archive->setSelected(true);
    EXPECT_FALSE(ok->isEnabled()) << "a store root cannot be chosen";
    QTreeWidgetItem *family = findItem(tree, "\\\\Personal\\Contacts\\Family");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->text(0), "Family");
    // Selection is emptied before each new choice, so that exactly one item is selected whatever
    // the tree's selection mode is.
    tree->clearSelection();
    family->setSelected(true);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(picker.getSelectedFolder(), "\\\\Personal\\Contacts\\Family") << "the path, not the name";
    tree->clearSelection();
    // Goes from a valid choice to an invalid one: OK has to be worked out anew on each change, not
    // just switched on once.
    tree->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(ok->isEnabled()) << "a root after a contact folder disables OK again";
    tree->clearSelection();
    EXPECT_EQ(picker.getSelectedFolder(), "");
}

TEST(OutlookPickerTest, NoFoldersShowsErrorAndRejects)
{
    ScopedOutlook outlook({}, "");
    OutlookPickerDialog picker(TestEnvironment::brand());
    QString text;
    // Set up before exec(), which does not return until the dialog ends; the error box is read and
    // closed from inside that nested event loop. The read is registered ahead of the click,
    // because the text is gone once the box is closed.
    ModalDriver driver;
    driver.readWhen(ModalDriver::byClass("ErrorMessageBox"), &text);
    driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
    EXPECT_EQ(picker.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(text, "Error connecting to Outlook. Please try again and consider to restart Outlook");
}

// --- Contacts tab ------------------------------------------------------------------------------

class ContactsTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The settings go to a file in the temporary folder, so that stored() can open them a
        // second time and see what was really written.
        config = m_config.open(m_dir.path().toStdString() + "/registry", "Acme/ContactsTab", "sapi");
        ASSERT_NE(config, nullptr);
        config->setUpUser("carol"); // contact settings are the user's
        registry = std::make_unique<OutlookRegistry>(OutlookRegistry::Configured32, false);
        outlook = std::make_unique<ScopedOutlook>(sampleStores(), "\\\\Personal\\Contacts");
    }
    // Members are destroyed in reverse order of declaration, which would end m_config, the source
    // of the config pointer, before the tab that was given that pointer. Dropping the tab here
    // keeps the order right.
    void TearDown() override { tab.reset(); }

    // Replaces both the tab and its spy, so the refresh count starts at 0 again and widget
    // pointers taken from the former tab are no longer valid. The spy is attached before setup(),
    // so a request emitted during setup would be counted too.
    void makeTab()
    {
        tab = std::make_unique<ContactsTab>(TestEnvironment::brand(), &refreshState, config);
        spy = std::make_unique<QSignalSpy>(tab.get(), &ContactsTabInterface::refreshRequest);
        tab->setup();
        tab->show();
    }
    template <typename W>
    W *child(const char *name)
    {
        // Looks in the current tab on each call, which is why tests fetch widgets anew instead of
        // keeping them across stored().
        return tab->findChild<W *>(name);
    }
    QCheckBox *enableBox() { return child<QCheckBox>("m_enableContactsCheckBox"); }
    /// What another process reads now; the tab is made anew over it.
    ClientConfig *stored()
    {
        // The pointer is replaced before the tab is rebuilt, because the tab keeps working on the
        // config it was constructed with. The user has to be set again on the reopened config, or
        // the contact settings would not be carol's.
        config = m_config.reopen();
        config->setUpUser("carol");
        if (tab)
            makeTab();
        return config;
    }

    RefreshState refreshState{false};
    ClientConfig *config = nullptr;
    std::unique_ptr<OutlookRegistry> registry;
    std::unique_ptr<ScopedOutlook> outlook;
    std::unique_ptr<ContactsTab> tab;
    std::unique_ptr<QSignalSpy> spy;

private:
    QTemporaryDir m_dir;
    TestClientConfig m_config;
};

TEST_F(ContactsTabTest, SetupFollowsAvailabilityAndSwitch)
{
    // install and enabled are the input, the stored switch included; the other fields are what the
    // tab must show. With Configured64 and a stored "on", the box is still unchecked and disabled:
    // availability wins over the stored value.
    struct Case {
        OutlookRegistry::Install install;
        bool enabled;
        bool checked, labelShown, boxEnabled, setupEnabled;
        const char *label;
        const char *shot;
    };
    const char *install32 = "To enable the contact sync, install Microsoft Outlook 32 bit";
    const std::vector<Case> cases = {
        {OutlookRegistry::Configured32, true, true, false, true, true, install32, "contacts-tab-available"},
        {OutlookRegistry::Configured32, false, false, false, true, false, install32, nullptr},
        {OutlookRegistry::Configured64, true, false, true, false, false,
         "Microsoft Outlook 64 bit version is not supported", "contacts-tab-64bit"},
        // No Outlook program at all: the install hint rather than the 64-bit refusal.
        {OutlookRegistry::None, true, false, true, false, false, install32, "contacts-tab-unavailable"},
    };
    for (const Case &c : cases) {
        registry->set(c.install);
        config->setContactsSyncEnabled(c.enabled);
        config->setContactsFolderPath("\\\\Personal\\Contacts\\Family");
        // Folder and subfolder values are shown as stored even when Outlook is not available, so
        // the expectation further down is c.enabled for each install state.
        config->setContactsUseSubfolders(c.enabled);
        makeTab();
        EXPECT_EQ(enableBox()->isChecked(), c.checked) << c.install;
        EXPECT_EQ(!child<QLabel>("m_contactAppUnavailableLabel")->isHidden(), c.labelShown) << c.install;
        // The text is compared even where the label is hidden: with a 32-bit Outlook it holds the
        // install hint unseen.
        EXPECT_EQ(child<QLabel>("m_contactAppUnavailableLabel")->text(), c.label) << c.install;
        EXPECT_EQ(enableBox()->isEnabled(), c.boxEnabled) << c.install;
        EXPECT_EQ(child<QLabel>("m_contactsDescriptionLabel")->isEnabled(), c.boxEnabled) << c.install;
        EXPECT_EQ(child<QWidget>("m_outlookSetupWidget")->isEnabled(), c.setupEnabled) << c.install;
        EXPECT_EQ(child<QLineEdit>("m_outlookFolderEdit")->text(), "\\\\Personal\\Contacts\\Family");
        EXPECT_EQ(child<QCheckBox>("m_outlookSubfolderCheckBox")->isChecked(), c.enabled);
        if (c.shot)
            UiTest::saveScreenshot(tab.get(), c.shot);
    }
}

TEST_F(ContactsTabTest, SwitchingOnWithStoredFolderAsksNoOutlook)
{
    // A folder is already known, so switching on has nothing to ask Outlook; connectCount() stays
    // 0 and no dialog is expected.
    config->setContactsFolderPath("\\\\Personal\\Contacts\\Family");
    makeTab();
    enableBox()->click();
    EXPECT_EQ((*outlook)->connectCount(), 0);
    EXPECT_EQ(spy->count(), 1);
    EXPECT_TRUE(child<QWidget>("m_outlookSetupWidget")->isEnabled());
    EXPECT_TRUE(stored()->isContactsSyncEnabled());

    enableBox()->click();
    // stored() above rebuilt the tab and its spy, so this counts only the second click: switching
    // off requests no refresh.
    EXPECT_EQ(spy->count(), 0);
    EXPECT_FALSE(stored()->isContactsSyncEnabled());
}

TEST_F(ContactsTabTest, FirstSwitchOnTakesOutlooksDefaultFolder)
{
    makeTab();
    enableBox()->click(); // the busy box runs while the pool asks Outlook
    EXPECT_EQ(spy->count(), 1);
    // The widgets are checked before stored() is called, since that replaces the tab; afterwards
    // they would show what was loaded, not what the click set.
    EXPECT_EQ(child<QLineEdit>("m_outlookFolderEdit")->text(), "\\\\Personal\\Contacts");
    EXPECT_TRUE(child<QCheckBox>("m_outlookSubfolderCheckBox")->isChecked());
    EXPECT_EQ((*outlook)->logoffCount(), 2) << "folders listed, then the default folder read";
    ClientConfig *saved = stored();
    EXPECT_TRUE(saved->isContactsSyncEnabled());
    EXPECT_EQ(saved->getContactsFolderPath(), "\\\\Personal\\Contacts");
    EXPECT_TRUE(saved->getContactsUseSubfolders());
}

TEST_F(ContactsTabTest, OutlookWithoutDefaultFolderLeavesSyncOff)
{
    // Same stores, but no default folder to take. The config has no folder path either, so
    // switching on cannot succeed.
    outlook = std::make_unique<ScopedOutlook>(sampleStores(), "");
    makeTab();
    QString text;
    ModalDriver driver;
    driver.readWhen(ModalDriver::byClass("InfoMessageBox"), &text);
    driver.clickWhen(ModalDriver::byClass("InfoMessageBox"), "m_defaultButton");
    enableBox()->click();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(text, "Problem accessing Outlook: it is not possible to enable Contact sync. Please try to restart "
                    "Outlook");
    // After the message the box returns to unchecked, and neither a refresh request nor a stored
    // "on" is left behind.
    EXPECT_FALSE(enableBox()->isChecked());
    EXPECT_EQ(spy->count(), 0);
    EXPECT_FALSE(stored()->isContactsSyncEnabled());
}

TEST_F(ContactsTabTest, RunningPassAsksFirst)
{
    // With a folder stored, the click needs nothing from Outlook, and the only dialog to answer is
    // the one about the running pass.
    config->setContactsFolderPath("\\\\Personal\\Contacts");
    refreshState.setRefreshing(true);
    makeTab();
    {
        // Belongs to the tab of this block only. The stored() call at its end makes a new tab, so
        // the "yes" part below needs its own spy and its own connection.
        QSignalSpy cancels(tab.get(), &ContactsTabInterface::refreshCancelRequest);
        ModalDriver driver;
        driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_noButton");
        enableBox()->click();
        EXPECT_TRUE(driver.done());
        EXPECT_FALSE(enableBox()->isChecked()) << "the switch goes back";
        EXPECT_EQ(spy->count(), 0);
        EXPECT_EQ(cancels.count(), 0);
        EXPECT_FALSE(stored()->isContactsSyncEnabled());
    }
    // Answering yes must give one cancel request and, once the pass has ended, one refresh
    // request. The queued connection lets the signal's emission finish first; the pass then ends
    // from the event loop while the dialog is still waiting for it.
    QSignalSpy cancels(tab.get(), &ContactsTabInterface::refreshCancelRequest);
    // The controller ends the pass when asked to cancel it.
    QObject::connect(tab.get(), &ContactsTabInterface::refreshCancelRequest, &refreshState,
                     [this] { refreshState.setRefreshing(false); }, Qt::QueuedConnection);
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_yesButton");
    enableBox()->click();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_EQ(spy->count(), 1);
    EXPECT_TRUE(stored()->isContactsSyncEnabled());
}

// The subfolder box can be clicked and is saved without sync being on. Both checks reopen the
// settings, and the second shows that the click did not switch sync on as a side effect.
TEST_F(ContactsTabTest, SubfolderSwitchIsStoredAtOnceWhileSyncIsOff)
{
    config->setContactsUseSubfolders(true);
    makeTab();
    child<QCheckBox>("m_outlookSubfolderCheckBox")->click();
    EXPECT_FALSE(stored()->getContactsUseSubfolders());
    EXPECT_FALSE(stored()->isContactsSyncEnabled());
}

TEST_F(ContactsTabTest, PickedFolderIsStored)
{
    config->setContactsSyncEnabled(true);
    config->setContactsFolderPath("\\\\Personal\\Contacts");
    makeTab();
    ModalDriver driver;
    // Runs while click() below is still inside the picker's modal loop. findItem() is used without
    // a null check, which relies on the picker being loaded and on the sample stores holding this
    // folder.
    driver.when(loadedPicker(), [](QWidget *picker) {
        auto *tree = picker->findChild<QTreeWidget *>("m_foldersTreeWidget");
        findItem(tree, "\\\\Personal\\Contacts\\Family")->setSelected(true);
        ModalDriver::clickButton(picker, "m_okButton");
    });
    child<QPushButton>("m_outlookSelectButton")->click();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(child<QLineEdit>("m_outlookFolderEdit")->text(), "\\\\Personal\\Contacts\\Family");
    EXPECT_EQ(stored()->getContactsFolderPath(), "\\\\Personal\\Contacts\\Family");

    ModalDriver cancel;
    // A second, separate driver: cancelling must leave the folder from the first round, Family,
    // both in place and stored.
    cancel.clickWhen(loadedPicker(), "m_cancelButton");
    child<QPushButton>("m_outlookSelectButton")->click();
    EXPECT_TRUE(cancel.done());
    EXPECT_EQ(stored()->getContactsFolderPath(), "\\\\Personal\\Contacts\\Family");
}

} // namespace
