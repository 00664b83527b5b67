/*
 * Converts text to and from Base64 with Qt's QByteArray.
 */
#include "base/oauth2/Base64Utils.h"

#include <QByteArray>

namespace Nembrik {

std::string base64Encode(const std::string &text)
{
    return QByteArray(text.c_str()).toBase64().toStdString();
}

std::string base64Decode(const std::string &text)
{
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(text.c_str()));
    // Built with an explicit length, so that NUL bytes inside the decoded data survive.
    return std::string(decoded.constData(), static_cast<std::size_t>(decoded.size()));
}

} // namespace Nembrik
