#pragma once

#include "components/updateCheckController/UpdateChecker.h"
#include "components/updateCheckController/UpdateCheckTypes.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>

class BrandingInterface;
class ClientConfig;
class UpdatePackageDownloadManager;
class UpdatePackageSpoolManager;

/// Asks the server for a newer client version (once after the first pass, then every 4 hours),
/// downloads its package into the spool and offers it once its size and signature are right.
class UpdateCheckController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 14400000;
    enum State { Idle = 0, CheckRunning = 1, DownloadRunning = 2 };

    UpdateCheckController(ClientConfig &config, const BrandingInterface *brand, QObject *parent = nullptr);
    ~UpdateCheckController() override;

    bool start();
    void performCheck();
    void stop();

    State state() const { return m_state; }
    /// The server's update-check URL, from the server URL as the configuration has it now (a
    /// program started logged out learns it at the login).
    std::string checkUrl() const;

public slots:
    void handleUpdateCheckCompleted(UpdateCheckStatusInfo updateInfo);
    void handleUpdatePackageDownloadCompleted(bool success);

signals:
    void updatePackageAvailable(UpdatePackageInfo packageInfo);
    void updateCheckCompleted();

private:
    void checkActionOnUpdate(const UpdateCheckReceipt &receipt);
    bool isSigned(const UpdatePackageSpoolManager &spool) const;

    const int m_interval = kPollIntervalMs;
    ClientConfig &m_config;
    std::unique_ptr<UpdateChecker> m_checker;
    QTimer m_timer;
    UpdatePackageDownloadManager *m_download = nullptr;
    State m_state = Idle;
    std::string m_lastVersion;
    std::string m_appVersion;
    QString m_publicKey;
    bool m_timerStarted = false;
    bool m_stopped = false;
};
