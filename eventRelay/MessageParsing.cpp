/*
 * Turns one message text into a parsed object plus its compact form, and gives the handlers a
 * category lookup and a log text built from that result.
 */
#include "eventRelay/MessageParsing.h"

#include "utils/JsonUtils.h"
#include "utils/LogUtils.h"

#include <QJsonDocument>

namespace MessageParsing {

Message parse(const QString &text)
{
    Message message;
    QJsonDocument document;
    std::string why;
    message.parsed = readJsonDocument(text.toUtf8(), document, &why);
    if (message.parsed) {
        message.object = document.object();
        message.document = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    } else {
        message.errorText = QString::fromStdString(why);
    }
    return message;
}

QString category(const QJsonObject &object, const char *key)
{
    // A missing key or a value that is not a string gives an empty category.
    return object.value(QLatin1String(key)).toString();
}

std::string loggable(const Message &message, const char *categoryKey)
{
    if (!Nembrik::LogUtils::isObfuscationEnabled())
        return message.document.toStdString();
    // For an unparsed message both parts are empty: (category "", 0 bytes).
    return "(category \"" + category(message.object, categoryKey).toStdString() + "\", "
        + std::to_string(message.document.toUtf8().size()) + " bytes)";
}

} // namespace MessageParsing
