#include "sapi/profile/GetProfileFieldsResponse.h"

#include "sapi/JsonDocumentReader.h"
#include "utils/Logging.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Sapi {

bool GetProfileFieldsResponse::fromJson(const std::string &json)
{
    static const char *const method = "Sapi::GetProfileFieldsResponse::fromJson";
    QJsonDocument document;
    if (!parseJsonDocument(json, method, document))
        return false;
    const QJsonObject data = document.object().value(QStringLiteral("data")).toObject();
    const QJsonObject profile = data.value(QStringLiteral("profile")).toObject();
    if (!data.contains(QStringLiteral("profile")) || !profile.contains(QStringLiteral("fields"))) {
        LOG(ERROR) << method << ": Wrong body while parsing " << compactJson(document);
        return false;
    }
    const QJsonArray fields = profile.value(QStringLiteral("fields")).toArray();
    for (const QJsonValue &element : fields) {
        const QJsonObject field = element.toObject();
        if (!field.contains(QStringLiteral("name")) || !field.contains(QStringLiteral("editable"))) {
            LOG(ERROR) << method << ": Wrong body while parsing " << compactJson(document);
            return false;
        }
        m_fields.push_back({field.value(QStringLiteral("name")).toString().toStdString(),
                            field.value(QStringLiteral("editable")).toBool(false)});
    }
    return true;
}

} // namespace Sapi
