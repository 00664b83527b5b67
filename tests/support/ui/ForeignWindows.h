// The windows of another process on this display, seen through the X server: a test finds the
// boxes a child program shows and closes them the way a window manager's close button does.
#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

class ForeignWindows
{
public:
    struct Window
    {
        uint32_t id = 0;
        QString title;
    };

    ForeignWindows();
    ~ForeignWindows();
    ForeignWindows(const ForeignWindows &) = delete;
    ForeignWindows &operator=(const ForeignWindows &) = delete;

    /// False when the display ($DISPLAY) cannot be reached.
    bool isConnected() const;
    /// The mapped top-level windows that the process pid owns (_NET_WM_PID).
    std::vector<Window> visibleWindowsOf(qint64 pid);
    /// The window's content as it is on the screen; null when it cannot be read.
    QImage grab(uint32_t window);
    /// Asks the window to close (WM_DELETE_WINDOW), as a window manager would.
    bool requestClose(uint32_t window);

private:
    uint32_t atom(const char *name);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
};
