#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {

/// Protection of a shared-folder link: sent when a link is saved, read back with the folder's
/// links (the password is never sent back by the server, so a parsed record holds "").
struct LinkPermissions {
    uint32_t expires = 0;     // as the server counts it; 0 = never
    bool hasPassword = false; // the link asks for a password
    std::string password;     // sent only when hasPassword is set ("" removes the password)
};

} // namespace Nembrik
