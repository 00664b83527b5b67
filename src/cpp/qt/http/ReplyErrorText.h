#pragma once

// The error body of a file download (HTTP 400 and above), which is kept out of the file: what the
// transports keep of it and how they log it at completion.

#include <QByteArray>

#include <cstddef>
#include <string>

namespace Nembrik {

/// At most this many bytes of an error body are kept.
constexpr int kMaxReplyErrorTextBytes = 64 * 1024;

/// Appends the bytes to the kept text, up to its limit.
void appendReplyErrorText(QByteArray &text, const char *data, std::size_t size);

/// Logs the kept text at Error, decoded as UTF-8, unless the reply's content type says HTML.
void logReplyErrorText(const QByteArray &text, const std::string &contentType);

} // namespace Nembrik
