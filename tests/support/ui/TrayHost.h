// A system tray host (trayer) on the test's display, for tray icons and the tray program.
#pragma once

#include "ui/ModalDriver.h"

#include <QProcess>
#include <QSystemTrayIcon>

class TrayHost
{
public:
    /// True once the tray is there for this process's display.
    bool start()
    {
        m_process.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request"});
        return m_process.waitForStarted() && UiTest::waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }
    ~TrayHost()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};
