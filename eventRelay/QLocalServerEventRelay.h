#pragma once

#include "eventRelay/EventRelay.h"
#include "eventRelay/EventRelayExport.h"

#include <QByteArray>
#include <QLocalServer>

#include <mutex>

class DataHandlerThread;

/// Listener on a local socket in the user's runtime folder. Each connection is read on a thread
/// of its own; the handler runs on that thread, one call at a time across all connections.
class EVENTRELAY_EXPORT QLocalServerEventRelay : public QLocalServer, public EventRelay
{
    Q_OBJECT
public:
    QLocalServerEventRelay(const std::string &serviceName, std::unique_ptr<MessageHandler> handler);
    /// Closes the server, then ends every connection and waits for its thread.
    ~QLocalServerEventRelay() override;

    bool start() override;
    /// Stops accepting; open connections go on until their clients leave.
    void stop() override;
    void setMessageHandler(std::unique_ptr<MessageHandler> handler) override;

protected:
    void incomingConnection(quintptr socketDescriptor) override;

protected slots:
    void onDataReceived(QByteArray data, DataHandlerThread *sender);

private:
    std::mutex m_handlerMutex;
};

/// Listeners of the tools service and the other local channels.
class EVENTRELAY_EXPORT ToolsActionListenerFactory
{
public:
    static std::unique_ptr<EventRelay> createListener(const std::string &serviceName,
                                                      std::unique_ptr<MessageHandler> handler);
};
