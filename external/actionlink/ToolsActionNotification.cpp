/*
 * Builds the request JSON: serialize asks the derived class for category and body and wraps them,
 * while pathsBody supplies the body of path requests.
 */
#include "external/actionlink/ToolsActionNotification.h"

#include <QJsonArray>
#include <QJsonDocument>

std::string ToolsActionNotification::serialize() const
{
    QJsonObject message;
    message.insert(QLatin1String(category_field_name), QString::fromStdString(getCategory()));
    message.insert(QLatin1String(body_field_name), getBody());
    return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject FilesystemItemPathNotification::pathsBody() const
{
    QJsonObject body;
    // An empty list still writes the key, with an empty array.
    body.insert(QLatin1String(items_path_field_name), QJsonArray::fromStringList(m_paths));
    return body;
}
