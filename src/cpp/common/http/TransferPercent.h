#pragma once

#include <algorithm>
#include <cstdint>

namespace Nembrik {

/// Whole percent of done in total, truncated toward zero and capped at 100, so that a transfer
/// sends at most about a hundred events; -1 when the total is unknown (0 or less).
inline int transferPercent(int64_t done, int64_t total)
{
    if (total <= 0)
        return -1;
    const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    return static_cast<int>(std::min(100.0, std::max(0.0, percent)));
}

} // namespace Nembrik
