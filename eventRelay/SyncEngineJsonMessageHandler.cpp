/*
 * Splits a frame from the sync process into JSON texts and emits one signal for each recognised
 * message. processData runs the tokenizer, parses each text and looks its category up in a table
 * of body signals, with a separate case for history messages. The tokenizer keeps its last result
 * as a member, so calls to processData must not overlap.
 */
#include "eventRelay/SyncEngineJsonMessageHandler.h"

#include "event/SyncProcessMessageKeys.h"
#include "eventRelay/MessageParsing.h"
#include "utils/Logging.h"

namespace Message = Nembrik::SyncProcessMessage;

SyncEngineJsonMessageHandler::SyncEngineJsonMessageHandler(QObject *parent)
    : QObject(parent)
{
}

std::string SyncEngineJsonMessageHandler::processData(const char *data)
{
    // An unbalanced frame is dropped as a whole, even when complete objects precede the break.
    if (!data || !m_jsonMessageHandler.parse(QByteArray(data)))
        return {};
    using BodySignal = void (SyncEngineJsonMessageHandler::*)(QJsonObject);
    // Built on the first call and kept. A further category whose signal takes a QJsonObject needs
    // only a row here.
    static const std::pair<const char *, BodySignal> bodySignals[] = {
        {Message::Category::syncProcessStatus, &SyncEngineJsonMessageHandler::syncStatusChanged},
        {Message::Category::refreshSourceStatus, &SyncEngineJsonMessageHandler::syncSourceStatusChanged},
        {Message::Category::sourceItemModification, &SyncEngineJsonMessageHandler::sourceItemStatusChanged},
        {Message::Category::sourceChanges, &SyncEngineJsonMessageHandler::sourceChangesRecieved},
        {Message::Category::transportStatus, &SyncEngineJsonMessageHandler::transportStatusChanged},
        {Message::Category::sourceItemExcluded, &SyncEngineJsonMessageHandler::sourceItemExcluded},
    };

    for (const QString &text : m_jsonMessageHandler.getJsonMessagesList()) {
        const MessageParsing::Message message = MessageParsing::parse(text);
        if (!message.parsed) {
            LOG(ERROR) << "Error while parsing " << MessageParsing::loggable(message, Message::categoryKey);
            continue; // nothing to dispatch, and logged once
        }
        const QString category = MessageParsing::category(message.object, Message::categoryKey);
        // A missing body, or one that is not an object, becomes an empty object, and the signal is
        // still emitted with it.
        const QJsonObject body = message.object.value(QLatin1String(Message::bodyKey)).toObject();

        bool known = false;
        for (const auto &entry : bodySignals) {
            if (category == QLatin1String(entry.first)) {
                emit(this->*entry.second)(body);
                known = true;
                break;
            }
        }
        // Outside the table because this signal has another type: it takes the message text, not
        // the body object.
        if (!known && category == QLatin1String(Message::Category::history)) {
            emit historyEventReceived(text);
            known = true;
        }
        if (!known)
            LOG(ERROR) << "Received a message with wrong category "
                       << MessageParsing::loggable(message, Message::categoryKey);
    }
    return {};
}
