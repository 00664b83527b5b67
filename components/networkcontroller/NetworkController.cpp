/*
 * Polls the server on a pool thread and reports reachability when it changes. The timer or a
 * network configuration event leads to checkServer, the future watcher brings the answer back to
 * onPollFinished, and handleServerState decides whether to emit and restarts the timer. start and
 * stop reset the shared state, and a stopped controller neither sends requests nor reports
 * results.
 */
#include "components/networkcontroller/NetworkController.h"

#include "core/ClientConfig.h"
#include "core/CoreUtils.h"
#include "utils/Logging.h"

#include <QNetworkConfigurationManager>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QtConcurrent>

using Nembrik::DVRequestStatus;

NetworkController::NetworkController(ClientConfig *config, PollFunction poll, bool followSystemNetwork)
    : m_timer(std::make_unique<QTimer>()),
      m_config(config),
      m_poll(poll ? std::move(poll) : PollFunction(&KEP::CoreUtils::pollServer))
{
    // Server requests use the system's proxy (on Linux the http_proxy, https_proxy and no_proxy
    // variables); the transport answers the proxy's challenge with the stored credentials.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    connect(m_timer.get(), &QTimer::timeout, this, &NetworkController::checkServer);
    connect(&m_watcher, &QFutureWatcher<DVRequestStatus>::finished, this, &NetworkController::onPollFinished);
    if (followSystemNetwork) {
        // Queued connections need the argument type registered with Qt's meta system.
        qRegisterMetaType<QNetworkConfiguration>("QNetworkConfiguration");
        m_configManager = std::make_unique<QNetworkConfigurationManager>();
        connect(m_configManager.get(), &QNetworkConfigurationManager::configurationChanged, this,
                &NetworkController::configurationChanged, Qt::QueuedConnection);
        connect(m_configManager.get(), &QNetworkConfigurationManager::configurationAdded, this,
                &NetworkController::configurationAdded, Qt::QueuedConnection);
        connect(m_configManager.get(), &QNetworkConfigurationManager::configurationRemoved, this,
                &NetworkController::configurationChanged, Qt::QueuedConnection);
    }
}

NetworkController::~NetworkController()
{
    stop(false);
    // Disconnected before the wait, so a last result no longer reaches onPollFinished. The wait is
    // needed because the running request uses the config pointer, which this object does not own.
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

void NetworkController::start(bool checkNow)
{
    LOG(INFO) << "Start network status checker";
    m_connected = false;
    m_reportNext = true;
    m_running = true;
    if (checkNow)
        checkServer();
    else
        m_timer->start(m_interval);
}

void NetworkController::stop(bool reportNextResult)
{
    LOG(INFO) << "Stopping network status checker...";
    m_connected = false;
    m_reportNext = reportNextResult;
    m_running = false;
    m_timer->stop();
}

void NetworkController::checkServer()
{
    // While a request is running, a timer tick or configuration event is dropped, not queued.
    if (!m_running || m_watcher.isRunning() || !m_config)
        return;
    // Copied to locals so that the pool thread never touches this object's members.
    ClientConfig *config = m_config;
    PollFunction poll = m_poll;
    m_watcher.setFuture(QtConcurrent::run([config, poll] { return poll(*config); }));
}

void NetworkController::onPollFinished()
{
    const DVRequestStatus status = m_watcher.result();
    // Stored before the state is handled, so a slot called directly by the signal already reads
    // the new value.
    m_proxyAuthRequired = status == DVRequestStatus::ProxyAuthenticationRequired;
    handleServerState(KEP::CoreUtils::isServerAvailable(status));
}

void NetworkController::handleServerState(bool isServerAvailable)
{
    if (!m_running)
        return;
    // After a start, results down, down, up emit false, nothing, true: the first passes through
    // m_reportNext, the third because it differs from m_connected.
    if (m_reportNext || isServerAvailable != m_connected) {
        m_reportNext = false;
        m_connected = isServerAvailable;
        emit networkConnectionStateChanged(isServerAvailable);
    }
    // Restarting counts a full interval from this result, also when it came from
    // serverIsAvailable, and replaces an interval set by startPollingTimer.
    m_timer->start(m_interval);
}

void NetworkController::serverIsAvailable()
{
    handleServerState(true);
}

void NetworkController::startPollingTimer(uint pollingInterval)
{
    m_timer->start(static_cast<int>(pollingInterval));
}

void NetworkController::configurationChanged(QNetworkConfiguration)
{
    checkServer();
}

void NetworkController::configurationAdded(QNetworkConfiguration)
{
    // A new configuration can only help when the server was not reachable, so a connected
    // controller waits for its timer.
    if (!m_connected)
        checkServer();
}
