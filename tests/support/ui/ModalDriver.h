// Drives the windows that code under test opens while it waits in a nested event loop (modal
// boxes, busy boxes), the way a user would: each queued step waits until a visible top-level
// window matches and is ready for a user, then acts on it (a click with QTest, a screenshot).
// Steps run in order; a click step stays queued until the button has taken the click.
//
//   ModalDriver driver;
//   driver.clickWhen(ModalDriver::byClass("ErrorMessageBox"), "m_defaultButton");
//   dialog.acceptButtonPressed();          // runs the request and the error box
//   EXPECT_TRUE(driver.done());
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

class ModalDriver : public QObject
{
    Q_OBJECT
public:
    using Match = std::function<bool(QWidget *)>;
    using Action = std::function<void(QWidget *)>;

    ModalDriver();
    ~ModalDriver() override;

    /// A visible top-level window whose class (or a base class) has this name.
    static Match byClass(const char *className);

    /// When a window matches, run act on it.
    void when(Match match, Action act);
    /// When a window matches, save its screenshot as name, then click its child button; tried
    /// again at the next poll while the button does not take the click.
    void clickWhen(Match match, const char *buttonObjectName, const QString &screenshotName = {});
    /// When a window matches, record its text (QMessageBox::text, or the window title) into *text.
    void readWhen(Match match, QString *text);

    /// True when every queued step has run.
    bool done() const { return m_steps.empty() && !m_actionPending; }

    /// The top-level window that matches and is ready (isReady), or null.
    static QWidget *findWindow(const Match &match);
    /// True when a user could act on window now: it is visible, it is the active modal widget
    /// if it is modal, and it has the size its layout asks for. Without a window manager the
    /// window system may report a stale geometry for a window just shown (the size it had
    /// before its layout ran); until the next one arrives its buttons are squeezed to nothing
    /// and a click on them is lost.
    static bool isReady(QWidget *window);
    /// Clicks the child button of window with that object name. False when there is none or it
    /// did not take the press (disabled, hidden, or squeezed by a stale geometry).
    static bool clickButton(QWidget *window, const char *buttonObjectName);

private:
    void poll();

    struct Step {
        Match match;
        std::function<bool(QWidget *)> act; // false: not carried out, try again
    };
    std::deque<Step> m_steps;
    QTimer m_timer;
    bool m_actionPending = false;
};

namespace UiTest {
/// Saves window as <build>/test-artifacts/<name>.png for a person to look over; returns the path.
std::string saveScreenshot(QWidget *window, const QString &name);
/// Processes events until condition holds (at most timeoutMs, generous: never a timing claim).
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000);
} // namespace UiTest
