/*
 * Accepts local-socket connections and passes the data each one delivers to a single shared
 * message handler. A new connection gets its own DataHandlerThread, whose dataReceived signal runs
 * onDataReceived on the emitting thread, and the reply goes back through that same thread object.
 * m_handlerMutex covers both the handler call and the handler's replacement, so the two cannot
 * overlap.
 */
#include "eventRelay/QLocalServerEventRelay.h"

#include "eventRelay/DataHandlerThread.h"
#include "platform/localsocket/LocalSocket.h"
#include "utils/Logging.h"

#include <exception>

QLocalServerEventRelay::QLocalServerEventRelay(const std::string &serviceName, std::unique_ptr<MessageHandler> handler)
    : QLocalServer(nullptr)
    , EventRelay(serviceName, std::move(handler))
{
}

QLocalServerEventRelay::~QLocalServerEventRelay()
{
    // Closing first keeps new connections from adding threads after the list below is taken.
    if (isListening())
        close();
    const QList<DataHandlerThread *> threads = findChildren<DataHandlerThread *>(QString(), Qt::FindDirectChildrenOnly);
    for (DataHandlerThread *thread : threads)
        thread->stopConnection();
    // Every thread has been asked to stop before the first wait, so they can wind down side by
    // side. Without the wait, one could still call onDataReceived on a destroyed relay.
    for (DataHandlerThread *thread : threads)
        thread->wait();
}

bool QLocalServerEventRelay::start()
{
    if (m_serviceName.empty()) {
        LOG(ERROR) << "Could not start server: invalid empty service name";
        return false;
    }
    QString errorText;
    if (!Nembrik::LocalSocket::listen(*this, QString::fromStdString(m_serviceName), &errorText)) {
        LOG(ERROR) << "Could not start server " << m_serviceName << " : " << errorText.toStdString();
        return false;
    }
    LOG(INFO) << "Start listening to " << m_serviceName;
    return true;
}

void QLocalServerEventRelay::stop()
{
    if (isListening())
        close();
}

void QLocalServerEventRelay::setMessageHandler(std::unique_ptr<MessageHandler> handler)
{
    // Blocks until a running processData call has returned. A handler must not get here from
    // within processData, as one thread cannot lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    EventRelay::setMessageHandler(std::move(handler));
}

void QLocalServerEventRelay::incomingConnection(quintptr socketDescriptor)
{
    auto *thread = new DataHandlerThread(static_cast<qintptr>(socketDescriptor), this);
    // A finished thread object is deleted through the event loop, so closed connections do not
    // pile up until the relay is destroyed.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &DataHandlerThread::dataReceived, this, &QLocalServerEventRelay::onDataReceived,
            Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
}

void QLocalServerEventRelay::onDataReceived(QByteArray data, DataHandlerThread *sender)
{
    if (data.isEmpty()) {
        LOG(DEBUG) << "Empty data buffer received";
        return;
    }
    std::string reply;
    {
        // One handler serves every connection thread and keeps parsing state.
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        if (!m_messageHandler) {
            LOG(DEBUG) << "Message data handler not set";
            return;
        }
        // An exception leaving this slot would unwind into the connection thread's code; it is
        // logged instead, and the message gets no reply.
        try {
            reply = m_messageHandler->processData(data.constData());
        } catch (const std::exception &e) {
            LOG(ERROR) << "QLocalServerEventRelay::onDataReceived: message handler failed: " << e.what();
            return;
        } catch (...) {
            LOG(ERROR) << "QLocalServerEventRelay::onDataReceived: message handler failed";
            return;
        }
    }
    // Sent after the lock is released, so a slow client does not keep other connections from the
    // handler.
    if (!reply.empty() && sender)
        sender->sendResponse(reply);
}

std::unique_ptr<EventRelay> ToolsActionListenerFactory::createListener(const std::string &serviceName,
                                                                       std::unique_ptr<MessageHandler> handler)
{
    return std::make_unique<QLocalServerEventRelay>(serviceName, std::move(handler));
}
