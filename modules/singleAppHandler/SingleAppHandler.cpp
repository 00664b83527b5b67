/*
 * Decides by a lock file which process is the running instance, and carries requests from later
 * ones to it. The constructor settles the outcome once: with the lock held, a listener starts on
 * the key and its handler's signals come out as this object's own; otherwise there is no listener
 * and the object serves to send. Each send opens a connection by the same key, passes one message
 * and closes it.
 */
#include "modules/singleAppHandler/SingleAppHandler.h"

#include "eventRelay/AppSingleInstanceMessageHandler.h"
#include "eventRelay/QLocalServerEventRelay.h"
#include "eventRelay/SingleInstanceMessages.h"
#include "external/actionlink/ToolsActionNotificationsClient.h"
#include "utils/Logging.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// tryLock() waits up to this long for the holder, so a start beside a running instance is delayed
// by about as much.
constexpr int kLockTimeoutMs = 100;

// QLockFile reports a lock file it could not write only as an unknown error: write a file of
// the same size beside it to learn why.
int probeWrite(const QString &lockPath)
{
    const QByteArray probe = QFile::encodeName(lockPath + QStringLiteral(".probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const char text[] = "0000000000\nsyncproc\nhost\n";
    int error = 0;
    // fsync() brings out errors that the system reports only when the data is flushed. The error
    // is kept before close() and unlink() can change errno.
    if (::write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    ::close(fd);
    ::unlink(probe.constData());
    return error;
}
} // namespace

SingleAppHandler::SingleAppHandler(const QString &key, const QString &lockFolder, QObject *parent)
    : QObject(parent)
    , m_key(key)
    , m_lockPath(lockFolder + QLatin1Char('/') + key + QStringLiteral(".lock"))
    , m_lockFile(m_lockPath)
{
    QDir().mkpath(lockFolder);
    // Stale only when its owner process is gone, never because of its age.
    m_lockFile.setStaleLockTime(0);
    if (!m_lockFile.tryLock(kLockTimeoutMs)) {
        if (m_lockFile.error() != QLockFile::LockFailedError)
            m_lockFileError = probeWrite(m_lockPath);
        // The test write can succeed although the lock file failed. EIO keeps the error non-zero,
        // or isRunning() would report another instance.
        if (m_lockFile.error() != QLockFile::LockFailedError && m_lockFileError == 0)
            m_lockFileError = EIO;
        return;
    }

    // Connected before the handler moves into the relay, which leaves this pointer null, and
    // before start(), so that no request comes in unheard.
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
    // Ends the listener while the lock is still held: m_lockFile unlocks in its own destructor,
    // which runs after this body.
    m_listener.reset();
}

bool SingleAppHandler::isRunning() const
{
    // The lock can be missing for two reasons; only a zero error means that another instance has
    // it.
    return !m_lockFile.isLocked() && m_lockFileError == 0;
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
