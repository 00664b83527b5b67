#pragma once

#include "components/syncTagService/SyncTagServiceInterface.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <string>

class SyncNotificationProxy;
class SyncTagServiceWorker;
class SyncTagStatusProviderInterface;

/// The sync-tag query service: a worker on a thread of its own. start and stop block until the
/// worker has run them; destruction stops the server and waits for the thread to end.
class SyncTagServiceWin : public QObject, public SyncTagServiceInterface
{
    Q_OBJECT
    Q_INTERFACES(SyncTagServiceInterface)
public:
    SyncTagServiceWin(const std::string &serverName, SyncTagStatusProviderInterface *provider,
                      SyncNotificationProxy *proxy, const std::string &rootPath,
                      const std::string &changesServerName = std::string());
    ~SyncTagServiceWin() override;

    bool start() override;
    void stop() override;

signals:
    void stopServer();
    void startServer();
    void quitWorkerThread();

private:
    QThread m_thread;
    SyncTagServiceWorker *m_worker; // deleted through deleteLater when the thread ends
};

/// Makes the service; it owns the provider and the proxy. With a changes server name it also
/// tells subscribed file-manager extensions which paths changed (SyncTagServiceWorker).
std::unique_ptr<SyncTagServiceInterface> createSyncTagService(const std::string &serverName,
                                                              SyncTagStatusProviderInterface *provider,
                                                              SyncNotificationProxy *proxy,
                                                              const std::string &rootPath,
                                                              const std::string &changesServerName = std::string());
