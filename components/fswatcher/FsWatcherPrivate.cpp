/*
 * Runs one inotify tree on a worker thread and translates its changes into the owner's signals.
 * addDirectory builds the tree and then starts the thread, which opens the tree and stays in its
 * run loop. stop sets the flag, wakes the tree, joins the thread and only then frees the tree, so
 * the worker never uses a destroyed one.
 */
#include "components/fswatcher/FsWatcherPrivate.h"

#include "components/fswatcher/FsWatcher.h"

#include "utils/LogUtils.h"
#include "utils/Logging.h"

using Nembrik::InotifyTree;
using Nembrik::LogUtils;

FsWatcherPrivate::FsWatcherPrivate(FsWatcher *owner, Nembrik::InotifyCalls calls)
    : m_owner(owner), m_calls(std::move(calls))
{
}

FsWatcherPrivate::~FsWatcherPrivate()
{
    stop();
}

void FsWatcherPrivate::addDirectory(const QString &path)
{
    // A worker whose open failed stays joinable after it returns, so another folder is refused
    // until stop has been called.
    if (m_worker.joinable()) {
        LOG(WARNING) << "Could not add " << LogUtils::obfuscatePath(path.toStdString())
                     << "to watch directories. "
                     << "Currently FsWatcherWin don't support more than one watch directory";
        return;
    }
    m_stopRequested = false;
    FsWatcher *owner = m_owner;
    m_tree = std::make_unique<InotifyTree>(
        [owner](InotifyTree::Change change, const std::string &changed) {
            const QString item = QString::fromStdString(changed);
            switch (change) {
            case InotifyTree::Change::Added: emit owner->itemAdded(item); break;
            case InotifyTree::Change::Deleted: emit owner->itemDeleted(item); break;
            case InotifyTree::Change::Updated:
            case InotifyTree::Change::Overflow: emit owner->itemUpdated(item); break;
            }
        },
        m_calls);
    // The path is captured by value because the thread outlives this call.
    m_worker = std::thread([this, path] { watchDirectory(path); });
}

void FsWatcherPrivate::stop()
{
    if (!m_worker.joinable())
        return;
    m_stopRequested = true;
    m_tree->stop();
    m_worker.join();
    m_stopRequested = false;
    m_worker = std::thread();
    m_tree.reset();
}

void FsWatcherPrivate::watchDirectory(const QString &path)
{
    // Catches a stop that came before the thread got going.
    if (m_stopRequested)
        return;
    if (!m_tree->open(path.toStdString())) {
        LOG(ERROR) << "FSWatcher: could not open directory " << LogUtils::obfuscatePath(path.toStdString())
                   << " to read";
        return;
    }
    m_tree->run();
    if (m_stopRequested)
        LOG(DEBUG) << "File System watcher stopped";
    LOG(DEBUG) << "FSWatcher finished monitoring";
}
