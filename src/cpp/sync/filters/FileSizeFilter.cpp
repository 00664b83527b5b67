#include "sync/filters/FileSizeFilter.h"

#include "sync/items/SyncItem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

namespace Sync {

FileSizeFilter::FileSizeFilter(int64_t minSize, int64_t maxSize)
    : m_minSize(minSize), m_maxSize(maxSize)
{
}

bool FileSizeFilter::filterItem(const SyncItem &item) const
{
    if (item.isFolder())
        return false;
    const int64_t size = item.getSize();
    // With a maximum of 100, a size of 100 passes and 101 is rejected.
    if (m_maxSize > 0 && size > m_maxSize) {
        LOG(INFO) << "filtering file: " << Nembrik::LogUtils::obfuscatePath(item.getPath())
                  << " size: " << size << "  - too big";
        return true;
    }
    // A minimum of 0 lets empty files through but still rejects a negative size.
    if (size < m_minSize) {
        LOG(INFO) << "filtering file: " << Nembrik::LogUtils::obfuscatePath(item.getPath())
                  << " size: " << size << "  - too small";
        return true;
    }
    return false;
}

int64_t FileSizeFilter::getSystemMaxFileSize()
{
    return 4294967296LL;
}

} // namespace Sync
