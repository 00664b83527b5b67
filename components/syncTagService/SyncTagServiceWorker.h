#pragma once

#include "event/HistoryEvent.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class SyncNotificationProxy;
class SyncTagStatusProviderInterface;

/// Serves sync-tag queries on the service thread and keeps the status provider current from the
/// sync events of the proxy, sending the shell notifications that make the file manager ask again.
///
/// One request per connection: the bytes that arrived within 100 ms are read once, answered with
/// one compact JSON reply, and the connection is closed after the reply, so a client that never
/// disconnects holds no socket here. Peers of another user are dropped unanswered.
///
/// With a changes server name, a second local server tells the file-manager extensions what the
/// shell notifications say: every connection there is a subscription that receives, per
/// notification, the changed path (UTF-8) and one NUL; an empty path means every item. Nothing is
/// read from subscribers; one that stops reading is dropped once kMaxPendingBytes wait for it.
class SyncTagServiceWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadWaitMs = 100;
    static constexpr int kWriteWaitMs = 100;
    static constexpr qint64 kMaxPendingBytes = 1 << 20;

    /// Takes ownership of the provider and the proxy (the proxy keeps its thread).
    SyncTagServiceWorker(const std::string &serverName, SyncTagStatusProviderInterface *provider,
                         SyncNotificationProxy *proxy, const std::string &rootPath,
                         const std::string &changesServerName = std::string());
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
    void addSubscriber();

private:
    void updateItem(const QString &path);
    void rootRefresh();
    void startChanges();
    void stopChanges();
    /// Sends one change to every subscriber (service thread).
    void tellSubscribers(const QString &path);

    QString m_serverName;
    std::unique_ptr<SyncTagStatusProviderInterface> m_provider;
    std::unique_ptr<SyncNotificationProxy> m_proxy;
    std::unique_ptr<QLocalServer> m_server;
    QString m_rootPath;
    QString m_changesServerName;
    std::unique_ptr<QLocalServer> m_changesServer;
    std::vector<QLocalSocket *> m_subscribers; // children of m_changesServer
    int m_sinkId = 0;
};
