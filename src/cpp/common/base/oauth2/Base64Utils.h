#pragma once

#include <string>

namespace Nembrik {

/// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the text's bytes up to
/// its first NUL.
std::string base64Encode(const std::string &text);

/// The bytes decoded from the text up to its first NUL; characters outside the standard
/// alphabet are skipped. The result may hold any bytes, NUL included.
std::string base64Decode(const std::string &text);

} // namespace Nembrik
