#pragma once

// Minimal version: rejects files outside [minimum, maximum]; a maximum of 0 or less is no limit.

#include "sync/filters/Filter.h"

#include <cstdint>

namespace Sync {

class FileSizeFilter : public Filter
{
public:
    FileSizeFilter(int64_t minimumSize, int64_t maximumSize);
    bool filterItem(const SyncItem &item) const override;

private:
    int64_t m_minimumSize;
    int64_t m_maximumSize;
};

} // namespace Sync
