#pragma once

#include "dovaris/DVRequestStatus.h"
#include "event/HistoryEvent.h"

#include <QFutureWatcher>
#include <QObject>

#include <memory>

class QTimer;

namespace Nembrik {
class ValidationStatusHandler;
}

/*
 * Polls the server's validation verdict on uploaded files that wait for it, one poll per
 * interval, until none is pending. States: stopped (flag clear, timer off), waiting (flag set,
 * timer on), polling (flag set, timer off, poll on the thread pool). Lives on the main thread;
 * historyEventReceived is emitted from the pool thread, so receivers connect queued.
 */
class ValidationService : public QObject
{
    Q_OBJECT
public:
    /// Takes the handler over; the interval is in seconds.
    ValidationService(std::unique_ptr<Nembrik::ValidationStatusHandler> handler, int intervalSecs,
                      QObject *parent = nullptr);
    /// Stops and waits for a running poll.
    ~ValidationService() override;

    /// Starts polling when items are pending validation; a later start tries again otherwise.
    void start();
    /// Stops polling and waits for a running poll. A poll that ends afterwards restarts nothing.
    void stop();

public slots:
    void updateItemsStatus();
    void onItemStatusCompleted(Nembrik::DVRequestStatus requestStatus);

signals:
    void logoutRequest();
    void historyEventReceived(Nembrik::HistoryEvent event);

private:
    std::unique_ptr<Nembrik::ValidationStatusHandler> m_handler;
    int m_intervalSecs;
    QTimer *m_timer;
    bool m_running = false;
    QFutureWatcher<Nembrik::DVRequestStatus> m_watcher;
};
