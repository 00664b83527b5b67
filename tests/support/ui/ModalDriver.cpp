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
    m_steps.push_back({std::move(match), std::move(act)});
}

void ModalDriver::clickWhen(Match match, const char *buttonObjectName, const QString &screenshotName)
{
    const std::string button = buttonObjectName;
    when(std::move(match), [button, screenshotName](QWidget *w) {
        if (!screenshotName.isEmpty())
            UiTest::saveScreenshot(w, screenshotName);
        clickButton(w, button.c_str());
    });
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
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible() && match(modal))
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && match(w))
            return w;
    return nullptr;
}

bool ModalDriver::clickButton(QWidget *window, const char *buttonObjectName)
{
    auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(buttonObjectName));
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void ModalDriver::poll()
{
    if (m_steps.empty() || m_actionPending)
        return;
    QWidget *window = findWindow(m_steps.front().match);
    if (!window)
        return;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // Act from a fresh event: the click may start a nested event loop of its own.
    QPointer<QWidget> guard(window);
    m_actionPending = true;
    QTimer::singleShot(0, this, [this, guard, act = std::move(step.act)] {
        m_actionPending = false;
        if (guard)
            act(guard);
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
