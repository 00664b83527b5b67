#include "sync/items/LocalSyncItem.h"

#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace Sync {

std::string LocalSyncItem::getLuid() const
{
    if (!m_luid.empty())
        return m_luid;
    std::string luid;
    const bool found = isFolder() ? Nembrik::FileSystem::getFolderLuid(m_path, luid)
                                  : Nembrik::FileSystem::getFileLuid(m_path, luid);
    if (!found || luid.empty()) {
        LOG(WARNING) << "Cannot get luid for item: " << Nembrik::LogUtils::obfuscatePath(m_path);
        return std::string();
    }
    m_luid = luid;
    return m_luid;
}

std::string LocalSyncItem::getChecksum() const
{
    if (!m_checksum.empty() || isFolder())
        return m_checksum;
    m_checksum = Nembrik::FileSystem::getFileChecksum(m_path);
    return m_checksum;
}

std::unique_ptr<LocalSyncItem> LocalSyncItem::clone() const
{
    return std::unique_ptr<LocalSyncItem>(new LocalSyncItem(*this));
}

} // namespace Sync
