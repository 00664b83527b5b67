#pragma once

#include "platform/watcher/InotifyTree.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class FsWatcher;

/// The platform part of FsWatcher: the inotify tree read on a worker thread.
class FsWatcherPrivate
{
public:
    FsWatcherPrivate(FsWatcher *owner, Nembrik::InotifyCalls calls);
    ~FsWatcherPrivate();

    void addDirectory(const QString &path);
    /// Asks the worker to end and joins it; nothing when no folder was added.
    void stop();

private:
    void watchDirectory(const QString &path);

    FsWatcher *m_owner;
    std::thread m_worker;
    std::atomic<bool> m_stopRequested{false};
    Nembrik::InotifyCalls m_calls;
    std::unique_ptr<Nembrik::InotifyTree> m_tree; // made before the worker starts, so stop can wake it
};
