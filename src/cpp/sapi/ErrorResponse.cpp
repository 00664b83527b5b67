#include "sapi/ErrorResponse.h"

#include "dovaris/DVServerError.h"
#include "sapi/JsonDocumentReader.h"
#include "utils/Logging.h"

namespace Sapi {

bool ErrorResponse::fromJson(const std::string &json)
{
    QJsonDocument document;
    if (!parseJsonDocument(json, "Sapi::ErrorResponse::fromJson", document))
        return false;
    Nembrik::DVServerError error;
    if (!error.read(json.c_str())) { // the text up to its first NUL, as the document
        LOG(ERROR) << "Sapi::ErrorResponse::fromJson: Wrong body while parsing " << compactJson(document);
        return false;
    }
    m_code = std::move(error.code);
    m_message = std::move(error.message);
    return true;
}

} // namespace Sapi
