// Message boxes, busy boxes and the cancel-and-wait question, driven as a user would under Xvfb.

#include "components/refreshcontroller/RefreshState.h"
#include "widgets/dialogs/CancelRefreshWaitableDialog.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/dialogs/ProgressDialog.h"

#include "app/common/BrandingInterface.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives the message boxes, the busy box and the cancel question by their real buttons and keys. A
// box run with exec() blocks the test, so a ModalDriver is armed first and acts from within the
// box's event loop; done() tells afterwards whether it did. The cancel tests share a RefreshState
// that starts as running, and the dialog's wait ends when that state is switched off.
const BrandingInterface *brand()
{
    return TestEnvironment::brand();
}

TEST(MessageBoxTest, NoIconShowsTheLogoAt64Pixels)
{
    MsgBox box(QMessageBox::NoIcon, brand(), "Hello", "Ok");
    ASSERT_FALSE(box.iconPixmap().isNull());
    EXPECT_LE(box.iconPixmap().width(), 64);
    EXPECT_LE(box.iconPixmap().height(), 64);
    // Together with the limits above this means scaled to fit with the proportions kept: a 200x100
    // logo would become 64x32.
    EXPECT_TRUE(box.iconPixmap().width() == 64 || box.iconPixmap().height() == 64);
    EXPECT_EQ(box.windowTitle(), brand()->getApplicationName());
}

TEST(MessageBoxTest, OnlyTheDefaultButtonCountsAsAccepted)
{
    struct Case {
        const char *name;
        const char *button; // null: close with Escape
        bool accepted;
    } cases[] = {{"default", "m_defaultButton", true},
                 {"non-default", "m_noDefaultButton", false},
                 {"escape", nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuestionMessageBox box(brand(), "Move the root folder?", "Move", "Keep");
        ModalDriver driver;
        // Capturing the case by reference is fine, because exec() below returns within the same
        // round of the loop.
        driver.when(ModalDriver::byClass("QuestionMessageBox"), [&c](QWidget *w) {
            if (c.button) {
                UiTest::saveScreenshot(w, "question-box");
                ModalDriver::clickButton(w, c.button);
            } else {
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        box.exec();
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(box.isDefaultButtonClicked(), c.accepted);
    }
}

TEST(MessageBoxTest, ErrorAndInfoBoxesCarryTheirIconAndButton)
{
    ErrorMessageBox error(brand(), "Failed", "Ok");
    InfoMessageBox info(brand(), "Done", "Ok");
    EXPECT_EQ(error.icon(), QMessageBox::Critical);
    EXPECT_EQ(info.icon(), QMessageBox::Information);
    for (QMessageBox *box : {static_cast<QMessageBox *>(&error), static_cast<QMessageBox *>(&info)}) {
        ModalDriver driver;
        // Matched by address, so the driver can only act on the box of this round.
        driver.clickWhen([box](QWidget *w) { return w == box; }, "m_defaultButton",
                         box == &error ? "error-box" : "info-box");
        box->exec();
        EXPECT_TRUE(driver.done());
        // The question about the default button belongs to MsgBox, not to QMessageBox, hence the
        // cast back.
        EXPECT_TRUE(static_cast<MsgBox *>(box)->isDefaultButtonClicked());
    }
}

TEST(ProgressDialogTest, EscapeLeavesTheBusyBoxUp)
{
    ProgressDialog busy;
    busy.setLabelText("Please wait...");
    // open() returns at once, unlike exec(), so the test can press keys itself without a driver.
    busy.open();
    ASSERT_TRUE(UiTest::waitFor([&] { return busy.isVisible(); }));
    QTest::keyClick(&busy, Qt::Key_Escape);
    // Gives a close that was merely queued the chance to happen before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(busy.isVisible());
    UiTest::saveScreenshot(&busy, "busy-box");
    // Only Escape is ignored; closing from code still works.
    busy.close();
    EXPECT_FALSE(busy.isVisible());
}

class CancelRefreshTest : public ::testing::Test
{
protected:
    // The order of the members matters: the dialog is built on the state and the spy on the
    // dialog, and members are initialized in the order of declaration.
    RefreshState state{true};
    CancelRefreshWaitableDialog dialog{brand(), "An update is currently in progress. Cancel it?", state};
    QSignalSpy cancelRequests{&dialog, &CancelRefreshWaitableDialog::refreshCancelRequest};
};

TEST_F(CancelRefreshTest, NoEmitsNothingAndReturnsAtOnce)
{
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_noButton", "cancel-refresh-question");
    dialog.exec();
    EXPECT_TRUE(driver.done());
    EXPECT_FALSE(dialog.isCancelAccepted());
    EXPECT_EQ(cancelRequests.count(), 0);
}

TEST_F(CancelRefreshTest, YesWaitsUntilThePassEnds)
{
    ModalDriver driver;
    // Two boxes follow each other within one exec(): the question, then the busy box.
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_yesButton");
    // The busy box stays until the pass ends; the test ends it once the request arrived.
    driver.when(ModalDriver::byClass("ProgressDialog"), [this](QWidget *w) {
        UiTest::saveScreenshot(w, "cancel-refresh-waiting");
        // The request must already be out, and only once, when the busy box is up.
        EXPECT_EQ(cancelRequests.count(), 1);
        state.setRefreshing(false);
    });
    dialog.exec();
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(dialog.isCancelAccepted());
    EXPECT_EQ(cancelRequests.count(), 1);
}

// Regression: a receiver that ends the pass at once used to leave an endless busy box.
TEST_F(CancelRefreshTest, YesReturnsWhenThePassEndsAtTheRequest)
{
    // The slot runs directly inside the emit, so the pass is over before the dialog can begin to
    // wait. A dialog that waited only for a later change of the state would never return.
    QObject::connect(&dialog, &CancelRefreshWaitableDialog::refreshCancelRequest,
                     [this] { state.setRefreshing(false); });
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_yesButton");
    dialog.exec();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(cancelRequests.count(), 1);
}

TEST_F(CancelRefreshTest, YesAfterThePassEndedReturnsAtOnce)
{
    // The pass ends before the question is even answered. Yes still counts as accepted, but there
    // is nothing left to cancel, so no request goes out.
    state.setRefreshing(false);
    ModalDriver driver;
    driver.clickWhen(ModalDriver::byClass("CancelRefreshWaitableDialog"), "m_yesButton");
    dialog.exec();
    EXPECT_TRUE(dialog.isCancelAccepted());
    EXPECT_EQ(cancelRequests.count(), 0);
}

} // namespace
