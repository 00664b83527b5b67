// Drives the windows that code under test opens while it waits in a nested event loop (modal
// boxes, busy boxes), the way a user would: each queued step waits until a visible top-level
// window matches, then acts on it (a click with QTest, a screenshot). Steps run in order.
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
    /// When a window matches, save its screenshot as name, then click its child button.
    void clickWhen(Match match, const char *buttonObjectName, const QString &screenshotName = {});
    /// When a window matches, record its text (QMessageBox::text, or the window title) into *text.
    void readWhen(Match match, QString *text);

    /// True when every queued step has run.
    bool done() const { return m_steps.empty() && !m_actionPending; }

    /// The visible top-level window that matches, or null.
    static QWidget *findWindow(const Match &match);
    /// Clicks the child push button of window with that object name; false when there is none.
    static bool clickButton(QWidget *window, const char *buttonObjectName);

private:
    void poll();

    struct Step {
        Match match;
        Action act;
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
