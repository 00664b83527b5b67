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

bool jsonNumberToInt64(double value, int64_t &out)
{
    // -2^63 and 2^63 are exact doubles; a cast outside [-2^63, 2^63) is undefined.
    constexpr double limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit))
        return false;
    out = static_cast<int64_t>(value);
    return true;
}
