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
    /// After a pass that reached the service: asks it for the quota figures and saves the
    /// configuration, so that what the tray reads is what the pass's uploads, edits and deletes
    /// left on the service (the pass asks only before it propagates, and its own estimate counts
    /// uploads only). A failed request leaves that estimate, which is saved as well.
    virtual void storeQuotaAfterPass();

private:
    void post(Nembrik::SyncStatusEvent::Status status);
    /// True for the ends of a pass that may have propagated changes.
    static bool reachedTheService(Nembrik::SyncStatusEvent::Status result);

    std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> m_engine;
    ClientConfig &m_config;
    std::shared_ptr<Nembrik::SyncProcessNotificationManager> m_notificationManager;
};
