/*
 * Caps an error body while it arrives in chunks, then writes what was kept as one log entry.
 */
#include "qt/http/ReplyErrorText.h"

#include "utils/Logging.h"

#include <QString>

#include <algorithm>

namespace Nembrik {

void appendReplyErrorText(QByteArray &text, const char *data, std::size_t size)
{
    // With 65,000 bytes kept, room is 536, so a 1,000-byte chunk loses its last 464.
    const int room = kMaxReplyErrorTextBytes - text.size();
    if (room > 0)
        text.append(data, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(room), size)));
}

void logReplyErrorText(const QByteArray &text, const std::string &contentType)
{
    if (!text.isEmpty() && contentType.find("html") == std::string::npos)
        LOG(ERROR) << "Payload was not handled because of error: " << QString::fromUtf8(text).toStdString();
}

} // namespace Nembrik
