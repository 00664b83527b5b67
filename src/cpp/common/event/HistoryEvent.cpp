/*
 * Writes a history entry as a JSON message and reads it back. Reading goes from the category to
 * the JSON syntax, then to the presence of the body fields and the range of the time, and assigns
 * the data members only after all of these pass.
 */
#include "event/HistoryEvent.h"

#include "utils/JsonUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace Nembrik {

namespace {

const char *const kCategory = "HISTORY";

} // namespace

HistoryEvent::HistoryEvent(std::string guid, std::string path, int operation)
    : m_guid(std::move(guid))
    , m_path(std::move(path))
    , m_operation(operation)
    , m_time(QDateTime::currentSecsSinceEpoch())
    , m_valid(true)
{
}

// The result of deserialize is dropped because m_valid records it. Inside a constructor the call
// runs this class's version, not a subclass's override.
HistoryEvent::HistoryEvent(const std::string &message)
{
    deserialize(message);
}

std::string HistoryEvent::serialize() const
{
    if (!m_valid)
        return std::string();
    QJsonObject body;
    body.insert("guid", QString::fromStdString(m_guid));
    body.insert("isFolder", m_folder);
    body.insert("operation", m_operation);
    body.insert("path", QString::fromStdString(m_path));
    body.insert("result", m_result);
    // The cast picks the qint64 overload of QJsonValue; where int64_t is a different type of the
    // same width, the call would be ambiguous without it.
    body.insert("time", static_cast<qint64>(m_time));
    QJsonObject message;
    message.insert("x-body", body);
    message.insert("x-category", kCategory);
    return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

bool HistoryEvent::deserialize(const std::string &message)
{
    // Cleared first so that each early return leaves the event invalid. The other members then
    // still hold their earlier values.
    m_valid = false;
    const std::string category = getJsonCategory(message);
    if (category != kCategory) {
        // The message carries the item's path: log only its category.
        LOG(ERROR) << "Nembrik::HistoryEvent::deserialize: Wrong category while parsing \""
                   << category << "\"";
        return false;
    }

    QJsonDocument document;
    std::string why = "not an object";
    // fromRawData does not copy the bytes; they stay valid because message outlives this call.
    if (!readJsonDocument(QByteArray::fromRawData(message.data(), static_cast<int>(message.size())), document, &why)
        || !document.isObject()) {
        LOG(ERROR) << "Nembrik::HistoryEvent::deserialize: Error while parsing: " << why;
        return false;
    }

    // A missing or non-object "x-body" yields an empty object, which then fails at the first
    // field, "guid".
    const QJsonObject body = document.object().value("x-body").toObject();
    // Only presence is tested, not type: an "operation" sent as the string "2" passes and is read
    // by toInt as 0.
    for (const char *field : {"guid", "path", "operation", "result", "time", "isFolder"}) {
        if (!body.contains(field)) {
            QJsonObject shown = body;
            if (shown.contains("path"))
                shown.insert("path", QString::fromStdString(LogUtils::obfuscatePath(
                                         shown.value("path").toString().toStdString())));
            LOG(ERROR) << "Nembrik::HistoryEvent::deserialize: Wrong body while parsing history "
                          "event "
                       << QJsonDocument(shown).toJson(QJsonDocument::Compact).toStdString();
            return false;
        }
    }

    int64_t time = 0;
    if (!jsonNumberToInt64(body.value("time").toDouble(), time)) {
        LOG(ERROR) << "Nembrik::HistoryEvent::deserialize: Time out of range while parsing history event";
        return false;
    }

    m_guid = body.value("guid").toString().toStdString();
    m_path = body.value("path").toString().toStdString();
    m_operation = body.value("operation").toInt();
    m_result = body.value("result").toInt();
    // toInt is 32-bit; whole seconds are exact in a double far beyond any date in use.
    m_time = time;
    m_folder = body.value("isFolder").toBool();
    m_valid = true;
    return true;
}

} // namespace Nembrik
