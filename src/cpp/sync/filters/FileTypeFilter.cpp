#include "sync/filters/FileTypeFilter.h"

#include "sync/SyncItem.h"
#include "utils/StringUtils.h"

#include <algorithm>
#include <cctype>

namespace Sync {

FileTypeFilter::FileTypeFilter(const std::vector<std::string> &suffixes) : m_suffixes(suffixes) {}

bool FileTypeFilter::filterItem(const SyncItem &item) const
{
    if (item.getType() != ItemType::File)
        return false;
    std::string name = item.getName();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string &suffix : m_suffixes) {
        if (Nembrik::StringUtils::endsWith(name, suffix))
            return true;
    }
    return false;
}

} // namespace Sync
