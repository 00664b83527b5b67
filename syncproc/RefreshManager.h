#pragma once

#include "sync/pass/FileSystemSyncManagerInterface.h"
#include "dovaris/DVRequestStatus.h"
#include "event/SyncStatusEvent.h"

#include <memory>
#include <string>

class ClientConfig;

namespace Nembrik {
class SyncProcessNotificationManager;
}

/// One sync pass: checks the account and the root folder, runs the engine, reports the pass's
/// start and end, and gives the final status.
class RefreshManager
{
public:
    /// The configuration is borrowed; the notification manager is shared with the engine.
    RefreshManager(ClientConfig &config, std::unique_ptr<Nembrik::SyncProcessNotificationManager> notificationManager,
                   std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> engine);
    virtual ~RefreshManager();

    Nembrik::SyncStatusEvent::Status refresh();
    Nembrik::SyncStatusEvent::Status syncFileSystem(const std::string &rootPath);

    static Nembrik::SyncStatusEvent::Status toSyncStatus(Nembrik::DVSyncStatus status);

protected:
    /// Asks the server for the subscription state and stores it (grace-period flag included).
    virtual Nembrik::DVRequestStatus checkGracePeriod();

private:
    void post(Nembrik::SyncStatusEvent::Status status);

    std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> m_engine;
    ClientConfig &m_config;
    std::shared_ptr<Nembrik::SyncProcessNotificationManager> m_notificationManager;
};
