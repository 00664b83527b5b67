// The window driver of the window tests: it acts only on a window a user could act on, and a
// click step stays queued until the button took the click.

#include "widgets/dialogs/MsgBox.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace {

const BrandingInterface *brand()
{
    return TestEnvironment::brand();
}

// Without a window manager the window system may report a geometry for a box just shown that is
// older than its layout (the size it had when it was created): its buttons have no height until
// the next geometry arrives. A window asked to take a smaller size gets exactly such a report.
TEST(ModalDriverTest, ClickWaitsWhileAStaleGeometrySqueezesTheBox)
{
    InfoMessageBox box(brand(), "Done", "Ok");
    const ModalDriver::Match isBox = [&box](QWidget *w) { return w == &box; };
    box.show();
    ASSERT_TRUE(UiTest::waitFor([&] { return ModalDriver::findWindow(isBox) != nullptr; }));
    const QSize laidOut = box.size();
    box.windowHandle()->resize(100, 30);
    ASSERT_TRUE(UiTest::waitFor([&] { return box.height() < box.minimumHeight(); }));

    EXPECT_FALSE(ModalDriver::isReady(&box));
    EXPECT_EQ(ModalDriver::findWindow(isBox), nullptr);
    EXPECT_FALSE(ModalDriver::clickButton(&box, "m_defaultButton")) << "a squeezed button takes no click";
    EXPECT_TRUE(box.isVisible());

    ModalDriver driver;
    driver.clickWhen(isBox, "m_defaultButton");
    box.windowHandle()->resize(laidOut);
    EXPECT_TRUE(UiTest::waitFor([&] { return driver.done(); }));
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.isDefaultButtonClicked());
}

TEST(ModalDriverTest, AModalBoxUnderAnotherOneIsNotReady)
{
    QuestionMessageBox outer(brand(), "Move the root folder?", "Move", "Keep");
    ErrorMessageBox inner(brand(), "Failed", "Ok");
    bool outerReadyUnderInner = true;
    ModalDriver driver;
    driver.when(ModalDriver::byClass("QuestionMessageBox"), [&inner](QWidget *) { inner.exec(); });
    driver.when(ModalDriver::byClass("ErrorMessageBox"), [&](QWidget *w) {
        outerReadyUnderInner = ModalDriver::isReady(&outer);
        ModalDriver::clickButton(w, "m_defaultButton");
    });
    driver.clickWhen(ModalDriver::byClass("QuestionMessageBox"), "m_noDefaultButton");
    outer.exec();
    EXPECT_TRUE(driver.done());
    EXPECT_FALSE(outerReadyUnderInner);
    EXPECT_TRUE(inner.isDefaultButtonClicked());
    EXPECT_FALSE(outer.isDefaultButtonClicked());
}

} // namespace
