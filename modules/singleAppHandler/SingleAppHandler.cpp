#include "modules/singleAppHandler/SingleAppHandler.h"

#include "eventRelay/AppSingleInstanceMessageHandler.h"
#include "eventRelay/QLocalServerEventRelay.h"
#include "eventRelay/SingleInstanceMessages.h"
#include "external/actionlink/ToolsActionNotificationsClient.h"
#include "utils/Logging.h"

#include <QDir>

namespace {
constexpr int kLockTimeoutMs = 100;
} // namespace

SingleAppHandler::SingleAppHandler(const QString &key, const QString &lockFolder, QObject *parent)
    : QObject(parent)
    , m_key(key)
    , m_lockFile(lockFolder + QLatin1Char('/') + key + QStringLiteral(".lock"))
{
    QDir().mkpath(lockFolder);
    // Stale only when its owner process is gone, never because of its age.
    m_lockFile.setStaleLockTime(0);
    if (!m_lockFile.tryLock(kLockTimeoutMs))
        return;

    auto handler = std::make_unique<AppSingleInstanceMessageHandler>();
    connect(handler.get(), &AppSingleInstanceMessageHandler::newAppInstanceStarting, this,
            &SingleAppHandler::newAppInstanceReceived);
    connect(handler.get(), &AppSingleInstanceMessageHandler::closeRunningApp, this,
            &SingleAppHandler::closeRunningAppReceived);
    connect(handler.get(), &AppSingleInstanceMessageHandler::cancelRefresh, this,
            &SingleAppHandler::cancelRefreshReceived);
    // With the lock held no other instance can listen on the key, so a socket file left
    // there is stale and the listener takes it over.
    m_listener = std::make_unique<QLocalServerEventRelay>(m_key.toStdString(), std::move(handler));
    m_listener->start();
}

SingleAppHandler::~SingleAppHandler()
{
    m_listener.reset();
}

bool SingleAppHandler::isRunning() const
{
    return !m_lockFile.isLocked();
}

bool SingleAppHandler::sendNewAppInstance() const
{
    LOG(INFO) << "Sending new app instance message";
    return sendMessage(QString::fromUtf8(SingleInstanceMessages::newInstance));
}

bool SingleAppHandler::sendCloseRunningApp() const
{
    LOG(INFO) << "Sending close running app message";
    return sendMessage(QString::fromUtf8(SingleInstanceMessages::closeRunningApp));
}

bool SingleAppHandler::sendCancelRefresh() const
{
    LOG(INFO) << "Sending cancel refresh message";
    return sendMessage(QString::fromUtf8(SingleInstanceMessages::cancelRefresh));
}

bool SingleAppHandler::sendMessage(const QString &message) const
{
    ToolsActionNotificationsClient client(m_key.toStdString());
    if (!client.openConnection()) {
        LOG(ERROR) << "Unable to connect to running app";
        return false;
    }
    const bool sent = client.sendMessage(message.toStdString());
    client.closeConnection();
    if (!sent)
        LOG(ERROR) << "Error sending message to running app";
    return sent;
}
