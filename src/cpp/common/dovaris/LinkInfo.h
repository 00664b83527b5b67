#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {

/// The link the server made or kept when a folder link was saved.
struct LinkInfo {
    int64_t id = 0;
    std::string url;
};

} // namespace Nembrik
