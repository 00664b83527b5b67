#pragma once

// MIME type of a file for the cache and the server, from a fixed table of extensions.

#include <string>

namespace Nembrik {

/// Type of the text after the name's last "." (see getContentTypeForExtension);
/// "application/octet-stream" for a name without a known extension.
std::string getContentTypeForFile(const std::string &fileName);

/// Type of an extension given with or without its leading dot, in any case;
/// "application/octet-stream" for an empty or unknown extension and for a text with a dot after
/// its first character ("tar.gz").
std::string getContentTypeForExtension(const std::string &extension);

} // namespace Nembrik
