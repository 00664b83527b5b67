#include "utils/JsonUtils.h"

#include "utils/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

std::string getJsonField(const std::string &message, const std::string &field)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(message.data(), static_cast<int>(message.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG(ERROR) << "getJsonField: Error while parsing json event "
                   << document.toJson(QJsonDocument::Compact).toStdString();
        return std::string();
    }
    const QJsonObject object = document.object();
    const auto it = object.constFind(QString::fromStdString(field));
    if (it == object.constEnd()) {
        LOG(ERROR) << "getJsonField: Error json message does not contain " << field;
        return std::string();
    }
    return it.value().toString().toStdString();
}

std::string getJsonCategory(const std::string &message)
{
    return getJsonField(message, "x-category");
}
