#pragma once

#include "sync/filters/Filter.h"

#include <cstdint>

namespace Sync {

/// Rejects files smaller than the minimum or larger than the maximum (both bounds inclusive;
/// a maximum of 0 or less means none). Folders pass. Rejections are logged at Info.
class FileSizeFilter : public Filter
{
public:
    FileSizeFilter(int64_t minSize, int64_t maxSize);
    bool filterItem(const SyncItem &item) const override;

    /// Largest file the local scan accepts on this system: 4294967296 bytes.
    static int64_t getSystemMaxFileSize();

private:
    int64_t m_minSize;
    int64_t m_maxSize;
};

} // namespace Sync
