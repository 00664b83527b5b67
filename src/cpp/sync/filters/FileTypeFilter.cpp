/*
 * Compares the end of a file's lower-cased name with the stored suffixes and rejects the file on
 * the first match.
 */
#include "sync/filters/FileTypeFilter.h"

#include "sync/items/SyncItem.h"

#include <utility>

namespace Sync {

FileTypeFilter::FileTypeFilter(std::vector<std::string> suffixes) : m_suffixes(std::move(suffixes))
{
}

bool FileTypeFilter::filterItem(const SyncItem &item) const
{
    if (item.isFolder() || m_suffixes.empty())
        return false;
    std::string name = item.getName();
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (const std::string &suffix : m_suffixes) {
        // Keeps the unsigned subtraction below from wrapping; for "a.tmp" and ".tmp" the
        // comparison starts at 5 - 4 = 1.
        if (suffix.empty() || suffix.size() > name.size())
            continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

} // namespace Sync
