#include "sync/filters/FileSizeFilter.h"

#include "sync/SyncItem.h"

namespace Sync {

FileSizeFilter::FileSizeFilter(int64_t minimumSize, int64_t maximumSize)
    : m_minimumSize(minimumSize), m_maximumSize(maximumSize)
{
}

bool FileSizeFilter::filterItem(const SyncItem &item) const
{
    if (item.getType() != ItemType::File)
        return false;
    const int64_t size = item.getSize();
    return size < m_minimumSize || (m_maximumSize > 0 && size > m_maximumSize);
}

} // namespace Sync
