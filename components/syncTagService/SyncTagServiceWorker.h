#pragma once

#include "event/HistoryEvent.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class SyncNotificationProxy;
class SyncTagStatusProviderInterface;

/// Serves sync-tag queries on the service thread and keeps the status provider current from the
/// sync events of the proxy, sending the shell notifications that make the file manager ask again.
///
/// One request per connection: the bytes that arrived within 100 ms are read once, answered with
/// one compact JSON reply, and the connection is closed after the reply, so a client that never
/// disconnects holds no socket here. Peers of another user are dropped unanswered.
class SyncTagServiceWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadWaitMs = 100;
    static constexpr int kWriteWaitMs = 100;

    /// Takes ownership of the provider and the proxy (the proxy keeps its thread).
    SyncTagServiceWorker(const std::string &serverName, SyncTagStatusProviderInterface *provider,
                         SyncNotificationProxy *proxy, const std::string &rootPath);
    ~SyncTagServiceWorker() override;

    /// The path of a request: the string member "sync-tag-item-path" of a non-empty JSON object,
    /// "" in every other case.
    static std::string requestPath(const QByteArray &request);

public slots:
    bool start();
    void stop();
    void syncStarted(std::vector<std::string> changes);
    void itemBegunTransfer(QString itemId);
    void itemEndTransfer(Nembrik::HistoryEvent historyEvent);
    void syncEnded();
    void updateSharedItemAtPath(QString path);
    void updateItemAtPath(QString path);
    void fullUpdate();

private slots:
    void serveConnection();

private:
    void updateItem(const QString &path);
    void rootRefresh();

    QString m_serverName;
    std::unique_ptr<SyncTagStatusProviderInterface> m_provider;
    std::unique_ptr<SyncNotificationProxy> m_proxy;
    std::unique_ptr<QLocalServer> m_server;
    QString m_rootPath;
};
