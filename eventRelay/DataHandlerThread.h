#pragma once

#include "eventRelay/EventRelayExport.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <string>

/// One accepted connection of a listener: reads frames (bytes up to a NUL) on a thread of its
/// own and emits each one; replies go back without a terminator. A peer of another user is
/// dropped before anything is read.
class EVENTRELAY_EXPORT DataHandlerThread : public QThread
{
    Q_OBJECT
public:
    /// A peer that sends this much without a NUL is dropped.
    static constexpr int maxFrameSize = 64 * 1024 * 1024;

    DataHandlerThread(qintptr socketDescriptor, QObject *parent);
    ~DataHandlerThread() override;

    /// From any thread: ends the event loop, which closes the socket.
    void stopConnection();

signals:
    void error(QLocalSocket::LocalSocketError socketError);
    void dataReceived(QByteArray data, DataHandlerThread *sender);

public slots:
    void readyRead();
    void disconnected();
    void sendResponse(std::string response);

protected:
    void run() override;

private:
    QLocalSocket *m_socket = nullptr;
    qintptr m_socketDescriptor;
    bool m_connected = false;
    bool m_reading = false;
    std::atomic<bool> m_stopRequested {false};
    QByteArray m_buffer;
};
