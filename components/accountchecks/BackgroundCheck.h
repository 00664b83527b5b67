#pragma once

#include "utils/Logging.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <functional>

/// One server request at a time on the global thread pool, for the account checkers: a start
/// while one runs is dropped, and the owner waits for the running one before it goes away.
template <typename Result>
class BackgroundCheck
{
public:
    /// Runs completed(result) on the owner's thread when a started request ends.
    template <typename Receiver>
    BackgroundCheck(Receiver *owner, std::function<void(const Result &)> completed)
    {
        QObject::connect(&m_watcher, &QFutureWatcher<Result>::finished, owner,
                         [this, completed]() { completed(m_watcher.result()); });
    }

    /// False (with the log line) when a request is still running.
    bool start(std::function<Result()> task, const char *alreadyRunning, const char *performing)
    {
        if (m_watcher.isRunning()) {
            LOG(INFO) << alreadyRunning;
            return false;
        }
        LOG(INFO) << performing;
        m_watcher.setFuture(QtConcurrent::run(std::move(task)));
        return true;
    }

    void waitForFinished(const char *waiting)
    {
        if (m_watcher.isRunning()) {
            LOG(INFO) << waiting;
            m_watcher.waitForFinished();
        }
    }

private:
    QFutureWatcher<Result> m_watcher;
};
