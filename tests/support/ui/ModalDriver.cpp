#include "ui/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>

ModalDriver::ModalDriver()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

ModalDriver::~ModalDriver() = default;

ModalDriver::Match ModalDriver::byClass(const char *className)
{
    const std::string name = className;
    return [name](QWidget *w) { return w->inherits(name.c_str()); };
}

void ModalDriver::when(Match match, Action act)
{
    m_steps.push_back({std::move(match), [act = std::move(act)](QWidget *w) {
                           act(w);
                           return true;
                       }});
}

void ModalDriver::clickWhen(Match match, const char *buttonObjectName, const QString &screenshotName)
{
    const std::string button = buttonObjectName;
    m_steps.push_back({std::move(match), [button, screenshotName](QWidget *w) {
                           if (!screenshotName.isEmpty())
                               UiTest::saveScreenshot(w, screenshotName);
                           return clickButton(w, button.c_str());
                       }});
}

void ModalDriver::readWhen(Match match, QString *text)
{
    when(std::move(match), [text](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            *text = box->text();
        else
            *text = w->windowTitle();
    });
}

QWidget *ModalDriver::findWindow(const Match &match)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && isReady(modal) && match(modal))
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (isReady(w) && match(w))
            return w;
    return nullptr;
}

bool ModalDriver::isReady(QWidget *window)
{
    if (!window->isVisible())
        return false;
    if (window->isModal() && QApplication::activeModalWidget() != window)
        return false;
    return window->size().expandedTo(window->minimumSize()) == window->size();
}

bool ModalDriver::clickButton(QWidget *window, const char *buttonObjectName)
{
    auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(buttonObjectName));
    if (!button)
        return false;
    // A click is a press and a release; the release clicks only a button that took the press.
    QTest::mousePress(button, Qt::LeftButton);
    const bool taken = button->isDown();
    QTest::mouseRelease(button, Qt::LeftButton);
    return taken;
}

void ModalDriver::poll()
{
    if (m_steps.empty() || m_actionPending)
        return;
    QWidget *window = findWindow(m_steps.front().match);
    if (!window)
        return;
    // Act from a fresh event: the click may start a nested event loop of its own, in which the
    // next steps run. Until the act has been carried out its step stays first in the queue.
    QPointer<QWidget> guard(window);
    m_actionPending = true;
    QTimer::singleShot(0, this, [this, guard] {
        m_actionPending = false;
        // The window may have changed since the poll (a new geometry, closed, another modal).
        if (!guard || m_steps.empty() || !isReady(guard) || !m_steps.front().match(guard))
            return;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        if (!step.act(guard))
            m_steps.push_front(std::move(step));
    });
}

std::string UiTest::saveScreenshot(QWidget *window, const QString &name)
{
    QDir().mkpath(QStringLiteral(TEST_ARTIFACT_DIR));
    const QString path = QStringLiteral(TEST_ARTIFACT_DIR) + "/" + name + ".png";
    window->grab().save(path);
    return path.toStdString();
}

bool UiTest::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}
