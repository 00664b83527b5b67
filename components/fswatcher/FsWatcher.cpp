/*
 * Forwards to the private part and, on destruction, ends its worker thread before the signals'
 * owner is gone.
 */
#include "components/fswatcher/FsWatcher.h"

#include "components/fswatcher/FsWatcherPrivate.h"

FsWatcher::FsWatcher(QObject *parent, Nembrik::InotifyCalls calls)
    : QObject(parent), d(std::make_unique<FsWatcherPrivate>(this, std::move(calls)))
{
}

FsWatcher::~FsWatcher()
{
    d->stop();
}

void FsWatcher::addDirectory(const QString &path)
{
    d->addDirectory(path);
}
