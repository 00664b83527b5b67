#pragma once

#include "widgets/dialogs/ProgressDialog.h"

#include <QFutureWatcher>
#include <QString>
#include <QtConcurrent>

#include <functional>

/// Runs task on the global thread pool behind a modal busy box labelled label, which closes when
/// the task ends; returns the task's result.
template <typename T>
T runBehindBusyBox(QWidget *parent, const QString &label, std::function<T()> task)
{
    ProgressDialog busy(parent);
    busy.setLabelText(label);
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &busy, &QWidget::close);
    QFuture<T> future = QtConcurrent::run(std::move(task));
    watcher.setFuture(future);
    // finished() comes through the event loop, so it reaches a box that is already running.
    if (!future.isFinished())
        busy.exec();
    future.waitForFinished();
    return future.result();
}
