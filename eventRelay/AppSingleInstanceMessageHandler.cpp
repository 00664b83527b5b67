/*
 * Turns a received frame into Qt signals: the reader splits it into JSON texts, takes the category
 * of each and runs the callback listed for that category, which emits the signal. Both handlers
 * work through this reader and differ in the table they pass. The signals are emitted inside
 * processData in message order, so a directly connected slot finishes before the next message is
 * looked at.
 */
#include "eventRelay/AppSingleInstanceMessageHandler.h"

#include "eventRelay/MessageParsing.h"
#include "eventRelay/SingleInstanceMessages.h"

#include <QDebug>

std::string CategoryMessageReader::read(const char *data, const Categories &categories)
{
    // Unbalanced text drops the whole frame, including complete objects ahead of the damage:
    // {"a":1}{ dispatches nothing.
    if (!data || !m_jsonMessageHandler.parse(QByteArray(data)))
        return {};
    for (const QString &text : m_jsonMessageHandler.getJsonMessagesList()) {
        const MessageParsing::Message message = MessageParsing::parse(text);
        if (!message.parsed) {
            qDebug().noquote() << "Error while parsing" << QString::fromStdString(MessageParsing::loggable(message));
            continue; // nothing to dispatch, and logged once
        }
        const QString category = MessageParsing::category(message.object);
        bool known = false;
        for (const auto &entry : categories) {
            if (category == QLatin1String(entry.first)) {
                entry.second();
                known = true;
                break;
            }
        }
        if (!known)
            qDebug().noquote() << "Received a message with wrong category"
                               << QString::fromStdString(MessageParsing::loggable(message));
    }
    return {};
}

AppSingleInstanceMessageHandler::AppSingleInstanceMessageHandler(QObject *parent)
    : QObject(parent)
{
}

std::string AppSingleInstanceMessageHandler::processData(const char *data)
{
    // The callbacks capture this and are used only during the call, so they can't outlive the
    // handler.
    return m_reader.read(data, {
        {SingleInstanceMessages::newInstanceCategory, [this] { emit newAppInstanceStarting(); }},
        {SingleInstanceMessages::closeRunningAppCategory, [this] { emit closeRunningApp(); }},
        {SingleInstanceMessages::cancelRefreshCategory, [this] { emit cancelRefresh(); }},
    });
}

ContactsListenerMessageHandler::ContactsListenerMessageHandler(QObject *parent)
    : QObject(parent)
{
}

std::string ContactsListenerMessageHandler::processData(const char *data)
{
    return m_reader.read(data, {{"CONTACT_CHANGED", [this] { emit contactsChanged(); }}});
}
