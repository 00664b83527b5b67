#pragma once

#include "sync/pass/FileSystemSyncManagerInterface.h"
#include "event/SyncStatusEvent.h"

#include <QThread>

#include <memory>

class ClientConfig;

namespace Nembrik {
class SyncProcessNotificationManager;
}

/// Runs one pass of a RefreshManager off the main thread and reports its status.
class RefreshThread : public QThread
{
    Q_OBJECT
public:
    /// The configuration is borrowed; the manager and the engine are taken over.
    RefreshThread(ClientConfig &config, std::unique_ptr<Nembrik::SyncProcessNotificationManager> notificationManager,
                  std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> engine, QObject *parent = nullptr);
    ~RefreshThread() override;

signals:
    void refreshCompleted(Nembrik::SyncStatusEvent::Status refreshResult);

protected:
    void run() override;

private:
    ClientConfig &m_config;
    std::unique_ptr<Nembrik::SyncProcessNotificationManager> m_notificationManager;
    std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> m_engine;
};
