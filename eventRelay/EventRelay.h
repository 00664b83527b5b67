#pragma once

#include "eventRelay/EventRelayExport.h"
#include "eventRelay/MessageHandler.h"

#include <memory>
#include <string>

/// A listener on a named local channel that hands each received frame to its message handler.
class EVENTRELAY_EXPORT EventRelay
{
public:
    EventRelay(const std::string &serviceName, std::unique_ptr<MessageHandler> handler);
    virtual ~EventRelay();
    EventRelay(const EventRelay &) = delete;
    EventRelay &operator=(const EventRelay &) = delete;

    virtual bool start() = 0;
    virtual void stop() = 0;
    /// Takes the new handler and deletes the previous one.
    virtual void setMessageHandler(std::unique_ptr<MessageHandler> handler);

protected:
    std::string m_serviceName;
    std::unique_ptr<MessageHandler> m_messageHandler;
};
