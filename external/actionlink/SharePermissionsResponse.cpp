/*
 * Converts the four permission flags to compact JSON and back, with both directions using the same
 * key constants so that writer and reader agree.
 */
#include "external/actionlink/SharePermissionsResponse.h"

#include "utils/JsonUtils.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kShareAllowed = QStringLiteral("shareAllowed");
const QString kLinkAllowed = QStringLiteral("linkAllowed");
const QString kShared = QStringLiteral("shared");
const QString kHasLink = QStringLiteral("hasLink");
} // namespace

std::string SharePermissionsResponse::serialize(const ToolsOptions &options)
{
    QJsonObject object;
    object.insert(kShareAllowed, options.shareAllowed);
    object.insert(kLinkAllowed, options.linkAllowed);
    object.insert(kShared, options.shared);
    object.insert(kHasLink, options.hasLink);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ToolsOptions SharePermissionsResponse::deserialize(const std::string &text)
{
    // A document that is not an object, such as an array, gives an empty object here, so all four
    // lookups below fall back to false.
    const QJsonObject object = jsonDocumentOf(QByteArray::fromStdString(text)).object();
    ToolsOptions options;
    // toBool does not convert: 1 or "true" counts as false.
    options.shareAllowed = object.value(kShareAllowed).toBool(false);
    options.linkAllowed = object.value(kLinkAllowed).toBool(false);
    options.shared = object.value(kShared).toBool(false);
    options.hasLink = object.value(kHasLink).toBool(false);
    return options;
}
