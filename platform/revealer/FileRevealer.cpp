/*
 * Hands a reveal request to the installed handler or, when there is none, to the desktop's opener
 * through the application's event loop. The handler lives in a function-local static, and the code
 * that sets it and the code that reads it take the same mutex.
 */
#include "platform/revealer/FileRevealer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

#include <mutex>

namespace Nembrik {

namespace {

std::mutex &handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

FileRevealer::Handler &handler()
{
    static FileRevealer::Handler h;
    return h;
}

void openInFileManager(const QString &path, bool isFolder)
{
    const QString folder = isFolder ? path : QFileInfo(path).absolutePath();
    QCoreApplication *app = QCoreApplication::instance();
    // The opener is queued on the application object, so without one the request is dropped
    // silently.
    if (!app)
        return;
    // QDesktopServices belongs to the main thread; the opener it starts is detached.
    QMetaObject::invokeMethod(app, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); },
                              Qt::QueuedConnection);
}

} // namespace

void FileRevealer::reveal(const QString &path, bool isFolder)
{
    // Copied under the lock but called after its release, so a handler may call setHandler itself
    // without deadlock.
    Handler h;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        h = handler();
    }
    if (h)
        h(path, isFolder);
    else
        openInFileManager(path, isFolder);
}

void FileRevealer::setHandler(Handler h)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    handler() = std::move(h);
}

} // namespace Nembrik
