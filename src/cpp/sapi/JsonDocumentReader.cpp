#include "sapi/JsonDocumentReader.h"

#include "utils/JsonUtils.h"
#include "utils/Logging.h"

#include <cstring>

namespace Sapi {

bool parseJsonDocument(const std::string &json, const char *method, QJsonDocument &document)
{
    const char *text = json.c_str();
    std::string why;
    if (!readJsonDocument(QByteArray(text, static_cast<int>(std::strlen(text))), document, &why)) {
        LOG(ERROR) << method << ": Error " << why << " while parsing: " << json;
        return false;
    }
    return true;
}

std::string compactJson(const QJsonDocument &document)
{
    return document.toJson(QJsonDocument::Compact).toStdString();
}

} // namespace Sapi
