#include "sapi/ErrorResponse.h"

#include "sapi/JsonDocumentReader.h"
#include "utils/Logging.h"

#include <QJsonObject>

namespace Sapi {

bool ErrorResponse::fromJson(const std::string &json)
{
    QJsonDocument document;
    if (!parseJsonDocument(json, "Sapi::ErrorResponse::fromJson", document))
        return false;
    const QJsonObject error = document.object().value(QStringLiteral("error")).toObject();
    if (!error.contains(QStringLiteral("code")) || !error.contains(QStringLiteral("message"))) {
        LOG(ERROR) << "Sapi::ErrorResponse::fromJson: Wrong body while parsing " << compactJson(document);
        return false;
    }
    m_code = error.value(QStringLiteral("code")).toString().toStdString();
    m_message = error.value(QStringLiteral("message")).toString().toStdString();
    return true;
}

} // namespace Sapi
