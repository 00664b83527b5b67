/*
 * Polls a provider for remote changes on a timer and translates each answer into signals. A
 * timeout starts getChanges on a worker thread; the watcher brings the result back to this object,
 * where the status decides which signals go out. At most one request runs at a time, and
 * destruction waits for it.
 */
#include "components/remoteUpdatesPollController/RemoteChangesDetectionController.h"

#include "utils/Logging.h"

#include <QtConcurrent>

#include <sstream>

RemoteChangesDetectionController::RemoteChangesDetectionController(
    std::unique_ptr<RemoteChangesProviderInterface> provider, int interval, QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_interval(interval), m_timer(new QTimer(this))
{
    qRegisterMetaType<RemoteChangesRequestStatusInfo>("RemoteChangesRequestStatusInfo");
    connect(m_timer, &QTimer::timeout, this, &RemoteChangesDetectionController::pollRemoteChanges);
    connect(&m_watcher, &QFutureWatcher<RemoteChangesRequestStatusInfo>::finished, this,
            [this] { onRemoteChangesRequestCompleted(m_watcher.result()); });
}

RemoteChangesDetectionController::~RemoteChangesDetectionController()
{
    // Waits for the worker, which still uses the provider; the disconnect then keeps a finished
    // notice still under way from reaching this object.
    stop();
    m_watcher.disconnect(this);
}

void RemoteChangesDetectionController::start()
{
    LOG(INFO) << "Start remote changes detection";
    if (m_started)
        return;
    // The interval is in seconds and QTimer takes milliseconds: 30 becomes 30000. The first poll
    // comes one interval after the start.
    m_timer->setInterval(m_interval * 1000);
    LOG(INFO) << "Starting timer for remote changes polling with interval: " << m_interval << " secs";
    m_timer->start();
    m_started = true;
}

void RemoteChangesDetectionController::stop()
{
    LOG(INFO) << "Stopping remote changes checks...";
    if (m_timer->isActive()) {
        m_timer->stop();
        m_started = false;
    }
    if (m_watcher.isRunning()) {
        LOG(INFO) << "Remote changes checks: wait for finished...";
        // Blocks the calling thread until the request ends; its result may still be handled after
        // stop has returned.
        m_watcher.waitForFinished();
    }
}

void RemoteChangesDetectionController::pollRemoteChanges()
{
    // Skips the tick while a request runs. With a 5 second interval and a request lasting from 5
    // to 17, the ticks at 10 and 15 do nothing and the one at 20 polls again.
    if (m_watcher.isRunning())
        return;
    RemoteChangesProviderInterface *provider = m_provider.get();
    m_watcher.setFuture(QtConcurrent::run([provider] { return provider->getChanges(); }));
}

void RemoteChangesDetectionController::onRemoteChangesRequestCompleted(RemoteChangesRequestStatusInfo info)
{
    LOG(INFO) << "Remote changes request completed with status: " << info.status;
    if (info.status == RemoteChangesRequestStatusInfo::InvalidCredentials) {
        emit logoutRequest();
        return;
    }
    if (info.status == RemoteChangesRequestStatusInfo::TermsNotAccepted) {
        emit tAndCRequest();
        return;
    }
    // Other failures end here without a signal; the timer goes on and the next tick tries again.
    if (info.status != RemoteChangesRequestStatusInfo::Success)
        return;
    emit pollingFinished();
    for (const std::string &path : info.changedPaths)
        emit updatedItemAtPath(QString::fromStdString(path));
    // One refresh request covers however many sources changed; changed paths alone do not ask for
    // one.
    if (!info.changedSources.empty()) {
        std::ostringstream sources;
        for (const std::string &source : info.changedSources)
            sources << " " << source;
        LOG(INFO) << "Changes detected for source: " << sources.str() << "; requesting refresh start";
        emit refreshRequest();
    }
    if (info.profileChanged)
        emit profileChanged();
    if (info.featureChanged)
        emit featureChanged();
}
