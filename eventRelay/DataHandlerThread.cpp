/*
 * Serves one accepted connection on its own thread: run checks the peer, wraps the descriptor in a
 * socket and lets the event loop drive readyRead, which cuts the bytes into frames until the peer
 * leaves or stopConnection ends the loop. The socket is created, used and deleted on this thread,
 * though the DataHandlerThread object belongs to its creator's. That is why the socket's signals
 * are connected directly, and why sendResponse must be called on this thread, as from a slot
 * directly connected to dataReceived.
 */
#include "eventRelay/DataHandlerThread.h"

#include "platform/localsocket/LocalSocket.h"
#include "utils/Logging.h"

#include <unistd.h>

namespace {
constexpr int kResponseTimeoutMs = 300;
} // namespace

DataHandlerThread::DataHandlerThread(qintptr socketDescriptor, QObject *parent)
    : QThread(parent)
    , m_socketDescriptor(socketDescriptor)
{
}

DataHandlerThread::~DataHandlerThread()
{
    // A QThread must not be destroyed while it runs, so this blocks until run has returned; it
    // can't be done from the thread itself.
    stopConnection();
    wait();
}

void DataHandlerThread::stopConnection()
{
    // The flag keeps a stop that comes before the event loop has started; run tests it ahead of
    // exec.
    m_stopRequested = true;
    quit();
}

void DataHandlerThread::run()
{
    uid_t peerUid = static_cast<uid_t>(-1);
    // No socket object owns the descriptor yet, so a refusal has to close it by hand.
    if (!Nembrik::LocalSocket::isPeerUs(static_cast<int>(m_socketDescriptor), &peerUid)) {
        LOG(WARNING) << "DataHandlerThread::run: connection of another user dropped unread (uid "
                     << peerUid << ")";
        ::close(static_cast<int>(m_socketDescriptor));
        return;
    }

    m_socket = new QLocalSocket();
    if (!m_socket->setSocketDescriptor(m_socketDescriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        LOG(DEBUG) << "Unable to set socket descriptor for incoming connection" << m_socket->errorString().toStdString();
        // The code is read before the socket is deleted, and the signal goes out after everything
        // is released.
        const QLocalSocket::LocalSocketError code = m_socket->error();
        delete m_socket;
        m_socket = nullptr;
        ::close(static_cast<int>(m_socketDescriptor));
        emit error(code);
        return;
    }
    // Set before the first read, because sendResponse refuses to write while it is false and an
    // early frame may be answered at once.
    m_connected = true;
    connect(m_socket, &QLocalSocket::readyRead, this, &DataHandlerThread::readyRead, Qt::DirectConnection);
    connect(m_socket, &QLocalSocket::disconnected, this, &DataHandlerThread::disconnected, Qt::DirectConnection);
    // Bytes that came before the connections were made.
    if (m_socket->bytesAvailable() > 0)
        readyRead();
    // If the peer left during that first read, its disconnected signal has already passed and
    // nothing would end the loop.
    if (!m_stopRequested && m_connected)
        exec();

    m_connected = false;
    if (m_socket) {
        // Disconnected first, so that abort doesn't call back into the disconnected slot during
        // the teardown.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
}

void DataHandlerThread::readyRead()
{
    if (m_reading || !m_socket)
        return; // re-entered from a wait inside a reply; the outer call reads on
    m_reading = true;
    while (m_socket && m_socket->bytesAvailable() > 0) {
        m_buffer += m_socket->readAll();
        int start = 0;
        // With "ab\0cd\0e" in the buffer this emits "ab" and "cd", start ends at 6, and "e" stays
        // for the next read.
        for (int end = m_buffer.indexOf('\0'); end >= 0; end = m_buffer.indexOf('\0', start)) {
            emit dataReceived(m_buffer.mid(start, end - start), this);
            start = end + 1;
        }
        m_buffer.remove(0, start);
        // Measured after the complete frames are cut off, so the limit applies to the unfinished
        // rest alone.
        if (m_buffer.size() > maxFrameSize) {
            LOG(WARNING) << "DataHandlerThread::readyRead: frame larger than " << maxFrameSize
                         << " bytes, connection dropped";
            m_buffer.clear();
            m_socket->abort();
            break;
        }
        if (!m_buffer.isEmpty())
            LOG(DEBUG) << "Message is incomplete from client: " << m_buffer.size();
    }
    m_reading = false;
}

void DataHandlerThread::disconnected()
{
    // Frames that arrived together with the end of the stream are still handled.
    if (m_socket && m_socket->bytesAvailable() > 0)
        readyRead();
    m_connected = false;
    quit();
}

void DataHandlerThread::sendResponse(std::string response)
{
    if (!m_connected || !m_socket) {
        LOG(DEBUG) << "DataHandlerThread::sendResponse" << ": socket closed: " << m_socketDescriptor;
        return;
    }
    // The length stops at the first NUL, so a response holding one is sent only up to it.
    m_socket->write(response.c_str(), static_cast<qint64>(std::char_traits<char>::length(response.c_str())));
    if (!m_socket->waitForBytesWritten(kResponseTimeoutMs))
        LOG(DEBUG) << "DataHandlerThread::sendResponse" << ": write failed socket: " << m_socketDescriptor;
}
