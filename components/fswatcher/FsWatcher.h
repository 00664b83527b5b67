#pragma once

#include "platform/watcher/InotifyTree.h"

#include <QObject>
#include <QString>

#include <memory>

class FsWatcherPrivate;

/// Watches one folder tree on a thread of its own and emits one signal per changed entry, from
/// that thread (connect queued). A full notification queue is reported as itemUpdated(root), so a
/// sync pass follows and its scan finds what was dropped.
class FsWatcher : public QObject
{
    Q_OBJECT
public:
    /// calls: the inotify system calls (tests inject events and failures through them).
    explicit FsWatcher(QObject *parent = nullptr,
                       Nembrik::InotifyCalls calls = Nembrik::InotifyCalls::system());
    /// Stops the watching thread and waits for it.
    ~FsWatcher() override;

    /// Starts watching the tree at path; one folder per watcher.
    void addDirectory(const QString &path);

signals:
    void itemAdded(QString path);
    void itemDeleted(QString path);
    void itemUpdated(QString path);

private:
    friend class FsWatcherPrivate;
    std::unique_ptr<FsWatcherPrivate> d;
};
