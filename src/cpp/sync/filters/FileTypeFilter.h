#pragma once

#include "sync/filters/Filter.h"

#include <string>
#include <vector>

namespace Sync {

/// Rejects files whose name, with ASCII letters lower-cased, ends with one of the suffixes
/// (stored in lower case). Folders pass; an empty suffix or one longer than the name is skipped.
class FileTypeFilter : public Filter
{
public:
    explicit FileTypeFilter(std::vector<std::string> suffixes);
    bool filterItem(const SyncItem &item) const override;

private:
    std::vector<std::string> m_suffixes;
};

} // namespace Sync
