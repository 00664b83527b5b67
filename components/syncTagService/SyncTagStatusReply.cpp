#include "components/syncTagService/SyncTagStatusReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

QByteArray SyncTagStatusReply::serialize() const
{
    // QJsonObject orders members by name, which gives "…-path" before "…-status".
    QJsonObject object;
    object.insert(QStringLiteral("sync-tag-item-path"), QString::fromStdString(path));
    object.insert(QStringLiteral("sync-tag-item-status"), static_cast<int>(status));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
