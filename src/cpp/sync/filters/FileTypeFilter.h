#pragma once

// Minimal version: rejects files whose lower-cased name ends with one of the suffixes.

#include "sync/filters/Filter.h"

#include <string>
#include <vector>

namespace Sync {

class FileTypeFilter : public Filter
{
public:
    explicit FileTypeFilter(const std::vector<std::string> &suffixes);
    bool filterItem(const SyncItem &item) const override;

private:
    std::vector<std::string> m_suffixes;
};

} // namespace Sync
