#pragma once

#include "dovaris/DVRequestStatus.h"

#include <QFutureWatcher>
#include <QNetworkConfiguration>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class ClientConfig;
class QNetworkConfigurationManager;
class QTimer;

/// Tells whether the service is reachable: asks the server (one request at a time on Qt's global
/// thread pool) every 60 s while started and at once when the system's network configuration
/// changes, and reports the first result after each start and every change after it. Requests
/// go through the system's proxy settings.
class NetworkController : public QObject
{
    Q_OBJECT
public:
    /// One server request; the server-information poll by default.
    using PollFunction = std::function<Nembrik::DVRequestStatus(ClientConfig &config)>;

    /// followSystemNetwork: check when the system's network configurations change.
    explicit NetworkController(ClientConfig *config, PollFunction poll = PollFunction(),
                               bool followSystemNetwork = true);
    /// Stops, waits for a running request.
    ~NetworkController() override;

    void start(bool checkNow);
    /// A running request completes, but its result is ignored.
    void stop(bool reportNextResult);
    /// The last result was the proxy asking for credentials.
    bool isProxyAuthenticationRequired() const { return m_proxyAuthRequired; }
    const QTimer &pollingTimer() const { return *m_timer; }

signals:
    void networkConnectionStateChanged(bool isConfigurationConnected);

public slots:
    /// Starts the timer with this interval once; the next restart uses the usual one.
    void startPollingTimer(uint pollingInterval);
    void configurationAdded(QNetworkConfiguration configuration);
    void configurationChanged(QNetworkConfiguration configuration);
    void handleServerState(bool isServerAvailable);
    /// Another part of the program reached the server: reported as available, next poll postponed.
    void serverIsAvailable();

private:
    void checkServer();
    void onPollFinished();

    std::unique_ptr<QNetworkConfigurationManager> m_configManager;
    std::unique_ptr<QTimer> m_timer;
    std::atomic<bool> m_connected{false};
    ClientConfig *m_config;
    int m_interval = 60000;
    bool m_reportNext = true; // the next result is reported even when unchanged
    QFutureWatcher<Nembrik::DVRequestStatus> m_watcher;
    std::atomic<bool> m_running{false};
    bool m_proxyAuthRequired = false;
    PollFunction m_poll;
};
