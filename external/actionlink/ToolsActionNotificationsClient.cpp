/*
 * Talks to one local channel through blocking socket calls with time limits. The order is
 * openConnection, sendMessage, readMessage when a reply is wanted, then closeConnection, which the
 * destructor also runs. The socket's own state steers the steps: sending while unconnected fails
 * at once, and opening twice reuses the connection.
 */
#include "external/actionlink/ToolsActionNotificationsClient.h"

#include "external/actionlink/ToolsActionNotification.h"
#include "platform/localsocket/LocalSocket.h"
#include "utils/JsonUtils.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocalSocket>

#include <cstring>

namespace {
constexpr int kConnectTimeoutMs = 2000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kReadTimeoutMs = 2000;
} // namespace

ToolsActionNotificationsClient::ToolsActionNotificationsClient(const std::string &serverName)
    : m_serverName(serverName)
    , m_socket(std::make_unique<QLocalSocket>())
{
}

ToolsActionNotificationsClient::~ToolsActionNotificationsClient()
{
    closeConnection();
}

bool ToolsActionNotificationsClient::openConnection()
{
    if (m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    const QString path = Nembrik::LocalSocket::localServerPath(QString::fromStdString(m_serverName));
    if (path.isEmpty())
        return false;
    m_socket->connectToServer(path, QIODevice::ReadWrite);
    if (m_socket->waitForConnected(kConnectTimeoutMs))
        return true;
    // Drops the unfinished attempt, so that a later openConnection starts from an unconnected
    // socket.
    m_socket->abort();
    return false;
}

void ToolsActionNotificationsClient::closeConnection()
{
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        return;
    m_socket->disconnectFromServer();
    // With nothing left to write the disconnect can finish at once, so the state is checked before
    // waiting for it.
    if (m_socket->state() != QLocalSocket::UnconnectedState && !m_socket->waitForDisconnected(kConnectTimeoutMs))
        m_socket->abort();
}

bool ToolsActionNotificationsClient::sendMessage(const ToolsActionNotification &notification)
{
    return sendMessage(notification.serialize());
}

bool ToolsActionNotificationsClient::sendMessage(const std::string &message)
{
    if (m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    // NUL ends a frame, so the text is cut at its first one: the bytes "ab", NUL, "cd" go out as
    // "ab" and one NUL.
    QByteArray frame(message.c_str(), static_cast<int>(std::strlen(message.c_str())));
    frame.append('\0');
    if (m_socket->write(frame) != frame.size())
        return false;
    const QDeadlineTimer deadline(kWriteTimeoutMs);
    // One deadline covers the whole loop: after a first wait of 3000 ms, the next gets at most
    // 2000.
    while (m_socket->bytesToWrite() > 0) {
        if (m_socket->state() != QLocalSocket::ConnectedState || deadline.hasExpired()
            || !m_socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return m_socket->bytesToWrite() == 0;
    }
    return true;
}

bool ToolsActionNotificationsClient::readMessage(std::string &message)
{
    QByteArray reply;
    const QDeadlineTimer deadline(kReadTimeoutMs);
    for (;;) {
        reply += m_socket->readAll();
        if (!reply.isEmpty()) {
            // The reply has no terminator; a part such as {"shared":tr is not a complete object,
            // so reading goes on.
            if (jsonDocumentOf(reply).isObject())
                break;
        }
        if (m_socket->state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            break;
        // A wait that times out on a live connection falls through to one more read before the
        // deadline ends the loop.
        if (!m_socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()))
            && m_socket->state() != QLocalSocket::ConnectedState) {
            // Bytes that arrived together with the close are still buffered.
            reply += m_socket->readAll();
            break;
        }
    }
    message = reply.toStdString();
    return !reply.isEmpty();
}
