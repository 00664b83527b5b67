/*
 * Answers status queries over a local socket and tells the file manager, and optional subscribers,
 * which paths changed. Sync events arrive from the proxy, update the status provider and then go
 * out through ShellChangeNotify; a sink registered there passes notifications on to the
 * subscribers of a second server. The slots run on the thread the worker has been moved to, so the
 * servers, sockets and subscriber list need no lock. start must run on that thread too, because
 * the servers it creates belong to the thread that makes them.
 */
#include "components/syncTagService/SyncTagServiceWorker.h"

#include "components/notifycontroller/SyncNotificationProxy.h"
#include "components/syncTagService/SyncTagStatusReply.h"
#include "core/syncTagStatus/SyncTagStatusProviderInterface.h"
#include "platform/localsocket/LocalSocket.h"
#include "platform/shell/ShellChangeNotify.h"
#include "utils/JsonUtils.h"
#include "utils/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#include <unistd.h>

using Nembrik::ShellChangeNotify::Event;

SyncTagServiceWorker::SyncTagServiceWorker(const std::string &serverName, SyncTagStatusProviderInterface *provider,
                                           SyncNotificationProxy *proxy, const std::string &rootPath,
                                           const std::string &changesServerName)
    : m_serverName(QString::fromStdString(serverName)), m_provider(provider), m_proxy(proxy),
      m_rootPath(QString::fromStdString(rootPath)), m_changesServerName(QString::fromStdString(changesServerName))
{
    // Signals that cross threads are queued with copies of their arguments, which Qt can do only
    // for registered types.
    qRegisterMetaType<std::vector<std::string>>();
    qRegisterMetaType<Nembrik::HistoryEvent>();
    if (!m_proxy)
        return;
    // These connections pick direct or queued delivery at the time of each signal, so they may be
    // made before the worker moves to its thread. Without a proxy, queries are still served.
    connect(m_proxy.get(), &SyncNotificationProxy::syncStarted, this, &SyncTagServiceWorker::syncStarted);
    connect(m_proxy.get(), &SyncNotificationProxy::itemBegunTransfer, this, &SyncTagServiceWorker::itemBegunTransfer);
    connect(m_proxy.get(), &SyncNotificationProxy::itemEndTransfer, this, &SyncTagServiceWorker::itemEndTransfer);
    connect(m_proxy.get(), &SyncNotificationProxy::syncEnded, this, &SyncTagServiceWorker::syncEnded);
    connect(m_proxy.get(), &SyncNotificationProxy::updateSharedItemAtPath, this,
            &SyncTagServiceWorker::updateSharedItemAtPath);
    connect(m_proxy.get(), &SyncNotificationProxy::fullUpdate, this, &SyncTagServiceWorker::fullUpdate);
}

SyncTagServiceWorker::~SyncTagServiceWorker()
{
    // The sink holds this pointer, so it has to be removed before the object goes away.
    stopChanges();
    // The proxy lives on the main thread: it is deleted there.
    if (m_proxy)
        m_proxy.release()->deleteLater();
}

// Gives an empty path for anything but a JSON object with a string under the key:
// {"sync-tag-item-path": "/a/b"} gives /a/b, while the value 5 or a missing key gives an empty
// string.
std::string SyncTagServiceWorker::requestPath(const QByteArray &request)
{
    const QJsonDocument document = jsonDocumentOf(request);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const auto member = object.constFind(QStringLiteral("sync-tag-item-path"));
    if (object.isEmpty() || member == object.constEnd())
        return {};
    return member->toString().toStdString();
}

bool SyncTagServiceWorker::start()
{
    if (m_serverName.isEmpty()) {
        LOG(ERROR) << "Could not start server: invalid empty service name";
        // The file manager is refreshed on failure as well, so that it asks again about the state
        // it shows.
        rootRefresh();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    connect(m_server.get(), &QLocalServer::newConnection, this, &SyncTagServiceWorker::serveConnection);
    QString error;
    if (!Nembrik::LocalSocket::listen(*m_server, m_serverName, &error)) {
        LOG(ERROR) << "Could not start server " << m_serverName.toStdString() << " : " << error.toStdString();
        rootRefresh();
        return false;
    }
    LOG(INFO) << "Start listening to " << m_serverName.toStdString();
    startChanges();
    // Clients that connect during the rebuild wait: their connections are handled only after this
    // method returns to the event loop.
    m_provider->rebuildCache();
    rootRefresh();
    return true;
}

void SyncTagServiceWorker::stop()
{
    // Once a listening server has been closed, m_server is null and a further call, such as the
    // one from the destructor of SyncTagServiceWin, returns here.
    if (!m_server)
        return;
    LOG(INFO) << "Stopping " << m_serverName.toStdString();
    if (m_server->isListening()) {
        m_server->close();
        m_server.reset();
    }
    // Comes before stopChanges, while the sink is still registered, so the refresh is passed to
    // the subscribers too.
    rootRefresh();
    stopChanges();
}

// Optional: with no name, or when listening fails, the query server works on without subscribers.
// Clearing the previous state first keeps a repeated start from registering two sinks.
void SyncTagServiceWorker::startChanges()
{
    stopChanges();
    if (m_changesServerName.isEmpty())
        return;
    m_changesServer = std::make_unique<QLocalServer>();
    connect(m_changesServer.get(), &QLocalServer::newConnection, this, &SyncTagServiceWorker::addSubscriber);
    QString error;
    if (!Nembrik::LocalSocket::listen(*m_changesServer, m_changesServerName, &error)) {
        LOG(ERROR) << "Could not start server " << m_changesServerName.toStdString() << " : " << error.toStdString();
        m_changesServer.reset();
        return;
    }
    LOG(INFO) << "Start listening to " << m_changesServerName.toStdString();
    // Notifications may come from any thread; subscribers are written on the service thread only.
    m_sinkId = Nembrik::ShellChangeNotify::addSink([this](Event event, const QString &path) {
        // An association change has no path of its own and is passed on as an empty one.
        const QString changed = event == Event::AssociationChanged ? QString() : path;
        // Runs at once on the service thread and is queued from any other; changed is captured by
        // value because path may be gone by then.
        QMetaObject::invokeMethod(this, [this, changed] { tellSubscribers(changed); });
    });
}

void SyncTagServiceWorker::stopChanges()
{
    // An id of 0 stands for no registered sink. A call queued before the removal may still run
    // later, and then finds no subscribers.
    if (m_sinkId != 0)
        Nembrik::ShellChangeNotify::removeSink(m_sinkId);
    m_sinkId = 0;
    // Closing a socket can emit disconnected, whose handler edits m_subscribers and uses the
    // socket; cutting the connection first keeps that from happening during teardown.
    for (QLocalSocket *socket : m_subscribers)
        socket->disconnect(this);
    m_subscribers.clear();
    m_changesServer.reset(); // closes the subscribers' sockets, its children
}

void SyncTagServiceWorker::addSubscriber()
{
    // Takes every waiting connection, and does nothing if the server has been reset.
    while (m_changesServer && m_changesServer->hasPendingConnections()) {
        QLocalSocket *socket = m_changesServer->nextPendingConnection();
        if (!Nembrik::LocalSocket::peerHasUid(static_cast<int>(socket->socketDescriptor()), ::getuid())) {
            LOG(WARNING) << "SyncTagServiceWorker: dropped a subscriber of another user";
            // No disconnected handler is attached yet, so a refused socket has to be scheduled for
            // deletion by hand.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_subscribers.push_back(socket);
        // Deletion is deferred because the signal comes from the socket itself, possibly in the
        // middle of a write in tellSubscribers.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), socket), m_subscribers.end());
            socket->deleteLater();
        });
    }
}

// Sends the path in UTF-8 with a closing zero byte, which separates the frames: /a goes out as
// three bytes, and an empty path as the zero byte alone.
void SyncTagServiceWorker::tellSubscribers(const QString &path)
{
    QByteArray frame = path.toUtf8();
    frame.append('\0');
    const std::vector<QLocalSocket *> subscribers = m_subscribers; // a failed write may disconnect one
    for (QLocalSocket *socket : subscribers) {
        // The backlog is measured before the write, so it can exceed the limit by one frame before
        // the subscriber is dropped. abort fires the handler that takes it off the list.
        if (socket->bytesToWrite() > kMaxPendingBytes) {
            LOG(WARNING) << "SyncTagServiceWorker: dropped a subscriber that does not read";
            socket->abort();
            continue;
        }
        socket->write(frame);
    }
}

void SyncTagServiceWorker::serveConnection()
{
    if (!m_server || !m_server->hasPendingConnections())
        return;
    QLocalSocket *socket = m_server->nextPendingConnection();
    // Connected before the peer check, so that the abort there also gets the socket deleted.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!Nembrik::LocalSocket::isPeerUs(static_cast<int>(socket->socketDescriptor()))) {
        LOG(WARNING) << "SyncTagServiceWorker: dropped a connection of another user";
        socket->abort();
        return;
    }

    // Blocks the service thread, for at most kReadWaitMs. A client that sends nothing in that time
    // is treated as asking for an empty path and still gets a reply.
    socket->waitForReadyRead(kReadWaitMs);
    const QByteArray request = socket->readAll();

    SyncTagStatusReply reply;
    reply.status = static_cast<int32_t>(m_provider->getItemStatus(requestPath(request)));
    socket->write(reply.serialize());
    // Pushes the reply out before returning to the event loop; a client that has already left is
    // not waited for.
    if (socket->state() == QLocalSocket::ConnectedState)
        socket->waitForBytesWritten(kWriteWaitMs);
    // One request per connection: the client sees the end of the stream after the reply.
    socket->disconnectFromServer();
}

void SyncTagServiceWorker::syncStarted(std::vector<std::string> changes)
{
    // The provider is updated before the notifications go out, so a query they trigger finds the
    // new state.
    m_provider->setItemsInProgress(changes);
    for (const std::string &path : changes)
        updateItem(QString::fromStdString(path));
    rootRefresh();
}

void SyncTagServiceWorker::itemBegunTransfer(QString)
{
}

void SyncTagServiceWorker::itemEndTransfer(Nembrik::HistoryEvent historyEvent)
{
    const std::string path = historyEvent.getPath();
    // The provider gets the event even without a path; only the notification needs one.
    m_provider->updateFromHistoryEvent(historyEvent);
    if (path.empty()) {
        LOG(DEBUG) << "SyncTagServiceWorker::itemEndTransfer" << "Cannot get item path by id: " << historyEvent.getGuid();
        return;
    }
    // A TwinMerged event changes the provider but raises no notification for the path.
    if (historyEvent.getOperation() != Nembrik::HistoryEvent::TwinMerged)
        updateItem(QString::fromStdString(path));
}

void SyncTagServiceWorker::syncEnded()
{
    m_provider->syncEnded();
    rootRefresh();
}

void SyncTagServiceWorker::updateSharedItemAtPath(QString path)
{
    // Unlike updateItemAtPath, this has the provider refresh its state for the path before
    // notifying.
    m_provider->updatePath(path.toStdString());
    updateItem(path);
}

void SyncTagServiceWorker::updateItemAtPath(QString path)
{
    updateItem(path);
}

void SyncTagServiceWorker::fullUpdate()
{
    rootRefresh();
}

void SyncTagServiceWorker::updateItem(const QString &path)
{
    // Paths keep their "/" separators on Linux.
    Nembrik::ShellChangeNotify::notify(Event::UpdateItem, path);
}

// Sends two notifications: a general one without a path, then one for the root folder. Subscribers
// get an empty frame followed by the root path.
void SyncTagServiceWorker::rootRefresh()
{
    Nembrik::ShellChangeNotify::notify(Event::AssociationChanged);
    updateItem(m_rootPath);
}
