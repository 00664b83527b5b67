#include "sapi/GetFeatureResponse.h"

#include "sapi/JsonDocumentReader.h"
#include "utils/Logging.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Sapi {

bool GetFeatureResponse::fromJson(const std::string &json)
{
    QJsonDocument document;
    if (!parseJsonDocument(json, "Sapi::GetFeatureResponse::fromJson", document))
        return false;
    const QJsonObject data = document.object().value(QStringLiteral("data")).toObject();
    if (!data.contains(QStringLiteral("features"))) {
        LOG(ERROR) << "Sapi::GetFeatureResponse::fromJson: Wrong body while parsing "
                   << compactJson(document);
        return false;
    }
    const QJsonArray features = data.value(QStringLiteral("features")).toArray();
    for (const QJsonValue &element : features) {
        const QJsonObject feature = element.toObject();
        if (!feature.contains(QStringLiteral("name")) || !feature.contains(QStringLiteral("status"))) {
            LOG(ERROR) << "Sapi::GetFeatureResponse::fromJson: Wrong body while parsing "
                       << compactJson(document);
            return false;
        }
        m_features.push_back({feature.value(QStringLiteral("name")).toString().toStdString(),
                              feature.value(QStringLiteral("status")).toString().toStdString()});
    }
    return true;
}

} // namespace Sapi
