#include "eventRelay/MessageParsing.h"

#include "utils/LogUtils.h"

#include <QJsonDocument>

namespace MessageParsing {

Message parse(const QString &text)
{
    Message message;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    message.parsed = error.error == QJsonParseError::NoError;
    if (message.parsed) {
        message.object = document.object();
        message.document = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    } else {
        message.errorText = error.errorString();
    }
    return message;
}

QString category(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

std::string loggable(const Message &message, const char *categoryKey)
{
    if (!Nembrik::LogUtils::isObfuscationEnabled())
        return message.document.toStdString();
    return "(category \"" + category(message.object, categoryKey).toStdString() + "\", "
        + std::to_string(message.document.toUtf8().size()) + " bytes)";
}

} // namespace MessageParsing
