/*
 * Runs the handler's update on a pool thread, with a timer spacing the polls. A timeout launches
 * the poll, and the watcher's finished signal brings its status back to this object's thread,
 * where the timer is started again or the service stops. The running flag tells that last step
 * whether stop() came in between.
 */
#include "components/ValidationService/ValidationService.h"

#include "sync/validation/ValidationStatusHandler.h"
#include "utils/Logging.h"

#include <QTimer>
#include <QtConcurrent>

#include <vector>

using Nembrik::DVRequestStatus;

ValidationService::ValidationService(std::unique_ptr<Nembrik::ValidationStatusHandler> handler, int intervalSecs,
                                     QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_intervalSecs(intervalSecs)
    , m_timer(new QTimer(this))
{
    // Queued connections copy their arguments through the meta-type system, so both types are
    // registered under the names the signals use.
    qRegisterMetaType<Nembrik::DVRequestStatus>("Nembrik::DVRequestStatus");
    qRegisterMetaType<Nembrik::HistoryEvent>("Nembrik::HistoryEvent");
    connect(m_timer, &QTimer::timeout, this, &ValidationService::updateItemsStatus);
    connect(&m_watcher, &QFutureWatcher<DVRequestStatus>::finished, this,
            [this]() { onItemStatusCompleted(m_watcher.result()); });
}

ValidationService::~ValidationService()
{
    stop();
}

void ValidationService::start()
{
    if (m_running) {
        LOG(INFO) << "Starting upload status validation already running. skip start";
        return;
    }
    LOG(INFO) << "Starting upload status validation...";
    if (!m_handler->hasItemsPendingValidation()) {
        LOG(INFO) << "No items for upload status validation. Service not started";
        return;
    }
    // Seconds become milliseconds: 30 gives 30000. The first poll comes after one full interval,
    // not at once.
    m_timer->setInterval(m_intervalSecs * 1000);
    LOG(INFO) << "Starting timer for upload status validation: " << m_intervalSecs << " (secs)";
    m_timer->start();
    m_running = true;
}

void ValidationService::stop()
{
    LOG(INFO) << "Stopping upload status validation...";
    m_timer->stop();
    m_running = false;
    if (m_watcher.isRunning()) {
        LOG(INFO) << "Upload status validation: wait for finished...";
        m_watcher.waitForFinished();
    }
}

void ValidationService::updateItemsStatus()
{
    if (m_watcher.isRunning())
        return;
    // With the timer off during the poll, the next interval counts from the poll's end.
    m_timer->stop();
    Nembrik::ValidationStatusHandler *handler = m_handler.get();
    // The task uses this object and the handler by plain pointer; the destructor's stop() waits
    // for it, so both outlive it.
    m_watcher.setFuture(QtConcurrent::run([this, handler]() {
        std::vector<Nembrik::HistoryEvent> events;
        const DVRequestStatus status = handler->update(events);
        if (status == DVRequestStatus::Success) {
            for (const Nembrik::HistoryEvent &event : events)
                emit historyEventReceived(event);
        }
        return status;
    }));
}

void ValidationService::onItemStatusCompleted(DVRequestStatus requestStatus)
{
    LOG(INFO) << "Upload status validation finished with status: " << requestStatus;
    // A poll that stop() waited for reports here afterwards: it must not start polling again.
    if (!m_running) {
        LOG(INFO) << "Upload status validation was stopped meanwhile, not continued";
    } else if (m_handler->hasItemsPendingValidation()) {
        LOG(INFO) << "Not all items were validated, continue validation...";
        m_timer->start();
    } else {
        LOG(INFO) << "Upload status validation completed: no more items to validate";
        stop();
    }
    // Checked whichever branch ran, so a poll that ended after stop() can still request the
    // logout.
    if (requestStatus == DVRequestStatus::AccessDenied)
        emit logoutRequest();
}
