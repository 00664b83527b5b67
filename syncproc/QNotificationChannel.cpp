/*
 * Sends messages over a local socket with blocking, time-limited connects and writes. A post from
 * another thread arrives in postOnPipeImpl() on the channel's thread, which reopens a lost
 * connection if needed and writes the frame in chunks. m_outage ties the parts together: a failed
 * connectNow() sets it and starts the retry timer, a successful one clears it and stops the timer.
 * While it is set, posts are dropped without a connection try of their own.
 */
#include "syncproc/QNotificationChannel.h"

#include "platform/localsocket/LocalSocket.h"
#include "utils/JsonUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

namespace Nembrik {

namespace {
constexpr int kConnectTimeoutMs = 30000;
constexpr int kWriteTimeoutMs = 500;
constexpr qint64 kChunkSize = 2048;
constexpr int kMaxConsecutiveFailures = 2;

// With path obfuscation on, only the category is logged: bodies carry file paths.
std::string loggableMessage(const std::string &message)
{
    if (!LogUtils::isObfuscationEnabled())
        return message;
    const QJsonObject object = jsonDocumentOf(QByteArray::fromStdString(message)).object();
    return "category " + object.value(QStringLiteral("x-category")).toString().toStdString() + " ("
        + std::to_string(message.size()) + " bytes)";
}
} // namespace

QNotificationChannel::QNotificationChannel(const std::string &serverName)
    : m_socket(new QLocalSocket())
    , m_serverName(QString::fromStdString(serverName).trimmed())
{
    m_socket->setServerName(LocalSocket::localServerPath(m_serverName));
    m_retryTimer.setInterval(kRetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        openPipeChannel();
    });
    // m_outage is still false here, so a failed first try logs the warning and starts the timer.
    openPipeChannel();
    // The slot needs a running event loop on the channel's thread. The socket and the timer are
    // not children of the channel, so moveToThread() would leave them behind: create the channel
    // on the thread it is to live on.
    connect(this, &QNotificationChannel::postOnPipe, this, &QNotificationChannel::postOnPipeImpl,
            Qt::BlockingQueuedConnection);
}

QNotificationChannel::~QNotificationChannel()
{
    QNotificationChannel::closePipeChannel();
    delete m_socket;
}

void QNotificationChannel::openPipeChannel()
{
    if (m_socket->state() == QLocalSocket::ConnectedState)
        return;
    connectNow();
}

bool QNotificationChannel::connectNow()
{
    m_socket->connectToServer(LocalSocket::localServerPath(m_serverName), QIODevice::WriteOnly);
    if (m_socket->waitForConnected(kConnectTimeoutMs)) {
        m_retryTimer.stop();
        if (m_outage)
            LOG(INFO) << "Pipe " << m_serverName.toStdString() << " connected again, " << m_dropped
                      << " messages dropped meanwhile";
        m_outage = false;
        m_dropped = 0;
        return true;
    }
    if (!m_outage) {
        // No listener is normal: a pass started without the tray program, or before its listener.
        LOG(WARNING) << "Error while opening pipe " << m_serverName.toStdString() << " : "
                   << m_socket->errorString().toStdString();
        m_outage = true;
        m_retryTimer.start();
    } else {
        LOG(DEBUG) << "Pipe " << m_serverName.toStdString() << " still not open: " << m_socket->errorString().toStdString();
    }
    return false;
}

// Closes first because connectToServer() refuses a socket that is already connected or connecting.
void QNotificationChannel::reopenPipeChannel()
{
    closePipeChannel();
    openPipeChannel();
}

void QNotificationChannel::closePipeChannel()
{
    if (m_socket->state() != QLocalSocket::UnconnectedState) {
        // Bytes still buffered are written first; without an event loop nothing else would.
        while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(kWriteTimeoutMs)) {
        }
        m_socket->disconnectFromServer();
        // Disconnecting may still be pending, so it gets up to 500 ms; abort() then forces the
        // unconnected state that a later connect needs.
        if (m_socket->state() != QLocalSocket::UnconnectedState)
            m_socket->waitForDisconnected(kWriteTimeoutMs);
        if (m_socket->state() != QLocalSocket::UnconnectedState)
            m_socket->abort();
    }
}

void QNotificationChannel::postOnPipeImpl(std::string message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // NUL marks the end of a frame, so the text is cut at its first NUL: "ab" goes out as 3 bytes.
    QByteArray frame(message.c_str(), static_cast<int>(std::strlen(message.c_str())));
    frame.append('\0');
    const qint64 frameSize = frame.size();

    if (m_socket->state() != QLocalSocket::ConnectedState) {
        // A connection that was open is tried again at once; after a failed try the timer does.
        if (!m_outage)
            reopenPipeChannel();
        // Reached with the socket still closed after the try above, or with no try made during an
        // outage; the message is given up, not queued.
        if (m_socket->state() != QLocalSocket::ConnectedState) {
            ++m_dropped;
            return;
        }
    }
    LOG(DEBUG) << "sending: " << loggableMessage(frame.constData());

    qint64 written = 0;
    int failures = 0;
    while (written < frameSize) {
        // Two failures in a row give the frame up, while a successful write in between resets the
        // count.
        if (failures >= kMaxConsecutiveFailures) {
            LOG(ERROR) << "Written bytes: " << written << " message size: " << frameSize;
            // A frame cut short must not stay on the connection, or the next frame would be
            // read as its continuation: drop the connection, the next message reconnects.
            m_socket->abort();
            break;
        }
        // A 5000-byte frame goes out as 2048, 2048 and 904 bytes; a write that accepts less moves
        // the offset by just that much.
        const qint64 chunk = std::min(frameSize - written, kChunkSize);
        qint64 result = -1;
        if (m_socket->state() == QLocalSocket::ConnectedState) {
            result = m_socket->write(frame.constData() + written, chunk);
            m_socket->waitForBytesWritten(kWriteTimeoutMs);
        }
        if (result > 0) {
            written += result;
            failures = 0;
        } else {
            ++failures;
            LOG(DEBUG) << chunk << " Write failed for pipe " << m_serverName.toStdString() << " temptative "
                       << failures;
        }
    }
}

} // namespace Nembrik
