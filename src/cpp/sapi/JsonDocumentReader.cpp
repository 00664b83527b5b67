#include "sapi/JsonDocumentReader.h"

#include "dovaris/DVJsonReader.h"
#include "utils/Logging.h"

#include <QJsonParseError>

#include <cstring>

namespace Sapi {

bool parseJsonDocument(const std::string &json, const char *method, QJsonDocument &document)
{
    if (Nembrik::DVJsonReader::hasDuplicateKeys(json)) {
        LOG(ERROR) << method << ": Error duplicate member name while parsing: " << json;
        document = QJsonDocument();
        return false;
    }
    QJsonParseError error;
    document = QJsonDocument::fromJson(QByteArray(json.c_str(), static_cast<int>(std::strlen(json.c_str()))), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG(ERROR) << method << ": Error " << error.errorString().toStdString()
                   << " while parsing: " << compactJson(document);
        return false;
    }
    return true;
}

std::string compactJson(const QJsonDocument &document)
{
    return document.toJson(QJsonDocument::Compact).toStdString();
}

} // namespace Sapi
