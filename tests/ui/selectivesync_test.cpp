// The selective-sync model and dialog, and the first-run wizard against the stand-in service.

#include "standin/StandinClientFixture.h"

#include "components/accountchecks/ProfileFieldsHelper.h"
#include "components/refreshcontroller/RefreshState.h"
#include "components/rootfolder/FileSystemRootFolderManager.h"
#include "core/CoreFactory.h"
#include "core/auth/SapiAuthenticationHandler.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"
#include "sync/scan/LocalScanner.h"
#include "widgets/login/LoginDialog.h"
#include "widgets/selectiveSync/SelectiveSyncDialog.h"
#include "widgets/selectiveSync/SelectiveSyncModel.h"
#include "widgets/wizards/FirstRunWizard.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>

namespace {

// Selective sync is checked at three levels: the model alone, the dialog with real clicks on its
// check boxes, and the wizard that a new user passes after logging in. Folders go in as lists of
// full paths, appear as a tree without the root and come back as lists, so the tests compare what
// was checked with what is returned. The lookup here joins the two views: it follows displayed
// names one level at a time and gives an invalid index if a name is missing. Dialog and wizard
// hand out their answer after the closing click, and the wizard test then stores it in the config
// and reads it back.
QModelIndex find(const QAbstractItemModel &model, const QString &path, QModelIndex parent = {})
{
    QModelIndex index = parent;
    // Empty parts are skipped, so an empty path returns the parent and a leading slash makes no
    // difference.
    for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
        QModelIndex found;
        for (int row = 0; row < model.rowCount(index); ++row)
            if (model.index(row, 0, index).data().toString() == part)
                found = model.index(row, 0, index);
        if (!found.isValid())
            return {};
        index = found;
    }
    return index;
}

// A missing path gives an invalid index without data, which reads as 0 and so as not checked. A
// false result therefore does not prove that the folder is in the tree.
bool isChecked(const QAbstractItemModel &model, const QString &path)
{
    return find(model, path).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

TEST(SelectiveSyncModelTest, ChecksMoveFoldersBetweenTheLists)
{
    // The lists hold paths with the root "R", while the actions name folders below it, as the tree
    // shows them.
    struct Case {
        const char *name;
        QStringList enabled, disabled, invalid;
        std::function<void(SelectiveSyncModel &)> act;
        // Order and duplicates count, because string lists are equal just when they match entry by
        // entry.
        QStringList wantEnabled, wantDisabled;
    };
    // Builds an action without running it. The index is looked up when the action runs, as an
    // index belongs to the model it came from.
    const auto set = [](const char *path, Qt::CheckState state) {
        return [path, state](SelectiveSyncModel &m) { m.setData(find(m, path), state, Qt::CheckStateRole); };
    };
    // Changed folders go to the end of the other list. Checking C/D appends "R/C/D" and then its
    // ancestor "R/C". Unchecking A stops at the already disabled A/B, so "R/A/B/E" stays enabled.
    // Checking A/B while A is enabled lists "R/A" twice, so users of the list must accept
    // duplicates.
    const std::vector<Case> cases = {
        {"check moves the folder and its ancestors", {}, {"R/C", "R/C/D"}, {}, set("C/D", Qt::Checked),
         {"R/C/D", "R/C"}, {}},
        {"uncheck moves the enabled subtree", {"R/A", "R/A/B", "R/A/B/E"}, {}, {}, set("A", Qt::Unchecked),
         {}, {"R/A", "R/A/B", "R/A/B/E"}},
        {"a disabled descendant keeps its subtree", {"R/A", "R/A/B/E"}, {"R/A/B"}, {}, set("A", Qt::Unchecked),
         {"R/A/B/E"}, {"R/A/B", "R/A"}},
        {"uncheck then check appends at the end", {"R/A", "R/B"}, {}, {},
         [set](SelectiveSyncModel &m) { set("A", Qt::Unchecked)(m); set("A", Qt::Checked)(m); },
         {"R/B", "R/A"}, {}},
        {"checked ancestors are appended again", {"R/A"}, {"R/A/B"}, {}, set("A/B", Qt::Checked),
         {"R/A", "R/A/B", "R/A"}, {}},
        {"another role changes nothing", {"R/A"}, {}, {},
         [](SelectiveSyncModel &m) { EXPECT_FALSE(m.setData(find(m, "A"), "x", Qt::EditRole)); }, {"R/A"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row, since the order of the lists depends on earlier changes.
        SelectiveSyncModel model("R", c.enabled, c.disabled, c.invalid);
        c.act(model);
        EXPECT_EQ(model.getEnabledFolders(), c.wantEnabled);
        EXPECT_EQ(model.getDisabledFolders(), c.wantDisabled);
    }
}

TEST(SelectiveSyncModelTest, TreeAndFlags)
{
    // "R/A" is in none of the lists. It appears because "R/A/B" needs a parent, and it is shown
    // unchecked.
    SelectiveSyncModel model("R", {"R/A/B"}, {"R/C"}, {"R/bad:"});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 0).data().toString(), "A");
    // By character code "C" (67) would come before "b" (98).
    EXPECT_EQ(model.index(1, 0).data().toString(), "bad:"); // case-insensitive order
    EXPECT_EQ(model.index(2, 0).data().toString(), "C");
    EXPECT_FALSE(isChecked(model, "A"));
    EXPECT_TRUE(isChecked(model, "A/B"));
    EXPECT_FALSE(isChecked(model, "C"));
    EXPECT_EQ(model.parent(find(model, "A/B")), find(model, "A"));
    // A folder at the top has no parent index, because the root itself is not a row.
    EXPECT_FALSE(model.parent(find(model, "A")).isValid());
    // A folder from the invalid list is shown but cannot be used.
    EXPECT_FALSE(model.flags(find(model, "bad:")) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(find(model, "C")) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.index(5, 0).isValid());

    // Only the leading root is taken off a path.
    SelectiveSyncModel nested("/r/Box", {"/r/Box/x/r/Box"}, {}, {});
    // Taking "/r/Box" off the front of "/r/Box/x/r/Box" leaves "/x/r/Box". Removing each
    // occurrence would leave just "/x".
    EXPECT_TRUE(isChecked(nested, "x/r/Box"));
    EXPECT_EQ(nested.rowCount(), 1);
}

class SelectiveSyncDialogTest : public ::testing::Test
{
protected:
    // Declared before the dialog, which receives it when it is constructed; members are
    // initialised in the order of declaration.
    RefreshState refresh{false};
    SelectiveSyncDialog dialog{TestEnvironment::brand(), refresh};
    QPushButton *ok() { return dialog.findChild<QPushButton *>("m_okButton"); }
    // Looked up on each call, because setFolders() replaces the model and a kept pointer would go
    // stale.
    QAbstractItemModel *model() { return dialog.findChild<QTreeView *>("m_foldersTreeView")->model(); }

    void clickCheckBox(const QString &path)
    {
        auto *view = dialog.findChild<QTreeView *>("m_foldersTreeView");
        const QModelIndex index = find(*model(), path);
        // visualRect() is relative to the visible area, so the row is scrolled into view first.
        // Its parents must already be expanded, or the rectangle is empty.
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        // The check box sits at the left of the row.
        const QPoint point(rect.left() + view->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 3, rect.center().y());
        // Item views receive mouse events on their viewport, and the point is in its coordinates.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    }
};

TEST_F(SelectiveSyncDialogTest, OkFollowsRealChangesAndAppliesThem)
{
    dialog.setFolders("/r", {"/r/A", "/r/A/B", "/r/C"}, {"/r/D"}, {});
    dialog.show();
    auto *view = dialog.findChild<QTreeView *>("m_foldersTreeView");
    view->expandAll();
    UiTest::saveScreenshot(&dialog, "selective-sync");
    EXPECT_FALSE(ok()->isEnabled());
    clickCheckBox("C");
    EXPECT_FALSE(isChecked(*model(), "C"));
    // OK compares with the starting state instead of noting that something was touched: with C off
    // it is enabled, with C on again it is disabled.
    EXPECT_TRUE(ok()->isEnabled());
    clickCheckBox("C"); // back as it was
    EXPECT_FALSE(ok()->isEnabled());
    clickCheckBox("D");
    // Fatal, because clicking a disabled button does nothing and the checks below would fail
    // without telling why.
    ASSERT_TRUE(ok()->isEnabled());
    QSignalSpy changed(&dialog, &SelectiveSyncDialog::syncFoldersChanged);
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    // D was checked last and is therefore appended at the end. C was already the last enabled
    // folder, so switching it off and on did not change its place.
    EXPECT_EQ(dialog.getEnabledFolders(), (std::vector<std::string>{"/r/A", "/r/A/B", "/r/C", "/r/D"}));
    EXPECT_TRUE(dialog.getDisabledFolders().empty());

    // A new set of folders replaces the model and disables OK again.
    dialog.setFolders("/r", {"/r/X"}, {}, {});
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_TRUE(find(*model(), "X").isValid());
}

TEST_F(SelectiveSyncDialogTest, OkDuringAPassAsksAndNoKeepsTheDialog)
{
    dialog.setFolders("/r", {"/r/A"}, {}, {});
    dialog.show();
    // The change is needed to enable OK; without it the click below would not reach the question.
    model()->setData(find(*model(), "A"), Qt::Unchecked, Qt::CheckStateRole);
    refresh.setRefreshing(true);
    QSignalSpy changed(&dialog, &SelectiveSyncDialog::syncFoldersChanged);
    // Armed before the click, since the question is modal and the click does not return until it
    // is answered.
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_noButton");
    QTest::mouseClick(ok(), Qt::LeftButton);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    // The model has A unchecked by now, but the dialog still returns the old list. Its answer
    // changes when OK goes through, not with each check box.
    EXPECT_EQ(dialog.getEnabledFolders(), std::vector<std::string>{"/r/A"});
}

/// A new user logs in, then goes through the wizard as the application runs it.
class FirstRunTest : public StandinClientFixture
{
protected:
    std::vector<std::string> loginAndGetRemoteFolders()
    {
        // Declared before the login dialog, which receives its address, so it is destroyed after
        // it.
        KEP::SapiAuthenticationHandler handler(config, std::make_unique<Nembrik::DVMediaRequestManager>(*config));
        LoginDialog login(TestEnvironment::brand(), {}, &handler, config,
                          std::make_unique<Nembrik::DVMediaRequestManager>(*config),
                          std::make_unique<ProfileFieldsHelper>(std::make_unique<Sapi::ProfileRequestManager>(
                              std::make_unique<Nembrik::DVMediaRequestManager>(*config))));
        QTest::keyClicks(login.findChild<QLineEdit *>("m_usernameLineEdit"), "alice");
        QTest::keyClicks(login.findChild<QLineEdit *>("m_passwordLineEdit"), kPassword);
        QTest::mouseClick(login.findChild<QPushButton *>("m_loginButton"), Qt::LeftButton);
        EXPECT_EQ(login.result(), QDialog::Accepted);
        EXPECT_TRUE(login.isNewUser());
        // Returned by value, as the dialog ends with this function.
        return login.getRemoteFolders();
    }

    QTemporaryDir home;
};

TEST_F(FirstRunTest, NewUserPicksRootFolderAndTwoOfThreeFolders)
{
    // The folders are added before the login because the list comes from the login dialog.
    service.addFolder("Photos");
    service.addFolder("Music");
    service.addFolder("Work");
    const std::vector<std::string> remote = loginAndGetRemoteFolders();
    ASSERT_EQ(remote.size(), 4u); // the root and three folders

    FileSystemRootFolderManager manager(config);
    // "data" does not exist yet, so the wizard has to create it along with the root folder.
    const std::string base = home.path().toStdString() + "/data";
    FirstRunWizard wizard(TestEnvironment::brand(), config, base + "/", remote, &manager,
                          KEP::CoreFactory(*config).getLocalScanner());
    wizard.show();
    auto *pages = wizard.findChild<QStackedWidget *>("m_stackedWidget");
    auto *next = wizard.findChild<QPushButton *>("m_nextButton");
    // The wizard was given the base with a trailing slash and proposes "Box" below it, with a
    // single slash between them.
    EXPECT_EQ(wizard.findChild<QLineEdit *>("m_chooseFolderPathEdit")->text().toStdString(), base + "/Box");

    UiTest::saveScreenshot(&wizard, "wizard-welcome");
    QTest::keyClick(&wizard, Qt::Key_Escape); // cannot be cancelled
    wizard.close();
    // Neither Escape nor closing the window may end the wizard, and both must leave it on its
    // first page.
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(pages->currentIndex(), 0);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 1);
    UiTest::saveScreenshot(&wizard, "wizard-root-folder");
    QTest::mouseClick(next, Qt::LeftButton);
    // Leaving the second page creates the root folder, so the folder exists before any selection
    // is made.
    ASSERT_EQ(pages->currentIndex(), 2);
    EXPECT_TRUE(QDir(QString::fromStdString(base + "/Box")).exists());
    auto *view = wizard.findChild<QTreeView *>("m_foldersTreeView");
    // Fatal, because the model is dereferenced below.
    ASSERT_NE(view->model(), nullptr);
    UiTest::saveScreenshot(&wizard, "wizard-folders");
    // One of three folders is switched off, and nothing is done to the root or the other two.
    view->model()->setData(find(*view->model(), "Music"), Qt::Unchecked, Qt::CheckStateRole);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);

    // Stored as the application stores the wizard's answer; the sync program reads it back.
    const std::string root = base + "/Box";
    EXPECT_EQ(wizard.getRootFolderPath(), root);
    // The root folder stays selected with the chosen folders.
    std::vector<std::string> selected = wizard.getSelectedFolders();
    // The order is not under test here, so both lists are sorted before they are compared.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{root, root + "/Photos", root + "/Work"}));
    config->setRootFolderPath(wizard.getRootFolderPath());
    config->setSelectedFolders(wizard.getSelectedFolders());
    ASSERT_TRUE(config->save());
    const std::string userId = config->getUserId();
    reopenConfig();
    // The reopened config needs its user set again before that user's folders can be read.
    config->setUpUser(userId);
    // The config returns the path with a slash at the end, although the wizard gave it without
    // one.
    EXPECT_EQ(config->getRootFolderPath(), root + "/");
    selected = config->getSelectedFolders();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{root, root + "/Photos", root + "/Work"}));
}

TEST_F(FirstRunTest, OneRemoteFolderSkipsTheFolderPage)
{
    const std::vector<std::string> remote = loginAndGetRemoteFolders(); // only the root
    FileSystemRootFolderManager manager(config);
    const std::string base = home.path().toStdString() + "/one/Box";
    FirstRunWizard wizard(TestEnvironment::brand(), config, base + "//", remote, &manager,
                          KEP::CoreFactory(*config).getLocalScanner());
    auto *next = wizard.findChild<QPushButton *>("m_nextButton");
    // The given path already ends in "Box", so the slashes are dropped and no second "Box" is
    // added.
    EXPECT_EQ(wizard.findChild<QLineEdit *>("m_chooseFolderPathEdit")->text().toStdString(), base);
    QTest::mouseClick(next, Qt::LeftButton);
    // The second click already finishes the wizard; with several folders a third was needed for
    // the folder page.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.getRootFolderPath(), base);
    // Without a folder page the root alone counts as selected, so the list is not empty.
    EXPECT_EQ(wizard.getSelectedFolders(), std::vector<std::string>{base});
}

} // namespace
