/*
 * Keeps the channel name and owns the message handler for the derived listeners, which supply
 * start and stop.
 */
#include "eventRelay/EventRelay.h"

EventRelay::EventRelay(const std::string &serviceName, std::unique_ptr<MessageHandler> handler)
    : m_serviceName(serviceName)
    , m_messageHandler(std::move(handler))
{
}

EventRelay::~EventRelay() = default;

void EventRelay::setMessageHandler(std::unique_ptr<MessageHandler> handler)
{
    m_messageHandler = std::move(handler);
}
