#pragma once

#include <string>
#include <vector>

namespace Nembrik {

/// The server's self-description, read before any login.
struct ServerInfo {
    std::string sapiVersion;
    std::string uploadEndpoint;                 // base URL of data uploads; "" = the server URL
    std::vector<std::string> pictureExtensions; // each with its dot, e.g. ".jpg"
    std::vector<std::string> videoExtensions;
    std::vector<std::string> audioExtensions;
};

} // namespace Nembrik
