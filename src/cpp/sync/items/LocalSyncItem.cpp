#include "sync/items/LocalSyncItem.h"

#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace Sync {

namespace {

/// The last component of path: what follows its last "/", or all of it.
std::string_view lastComponent(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
}

} // namespace

LocalSyncItem::LocalSyncItem(const LocalSyncItem &other)
    : SyncItem(other),
      m_nameFromPath(other.m_nameFromPath),
      m_hidden(other.m_hidden),
      m_path(other.m_path),
      m_name(other.m_name ? std::make_unique<std::string>(*other.m_name) : nullptr),
      m_size(other.m_size),
      m_modificationTime(other.m_modificationTime),
      m_creationTime(other.m_creationTime),
      m_computed(other.m_computed ? std::make_unique<Computed>(*other.m_computed) : nullptr),
      m_inode(other.m_inode)
{ }

void LocalSyncItem::setPath(std::string &&path)
{
    // The name stays what it was: one taken from the old path is kept apart when it differs.
    if (m_nameFromPath && lastComponent(path) != lastComponent(m_path)) {
        m_name = std::make_unique<std::string>(lastComponent(m_path));
        m_nameFromPath = false;
    }
    if (path != m_path)
        m_inode = 0;
    m_path = std::move(path);
    if (m_path.capacity() > m_path.size() + 16)
        m_path.shrink_to_fit();   // a path built by appending keeps its spare room otherwise
}

std::string LocalSyncItem::getName() const
{
    if (m_nameFromPath)
        return std::string(lastComponent(m_path));
    return m_name ? *m_name : std::string();
}

void LocalSyncItem::setName(const std::string &name)
{
    m_nameFromPath = !name.empty() && lastComponent(m_path) == name;
    if (m_nameFromPath)
        m_name.reset();
    else
        m_name = std::make_unique<std::string>(name);
}

std::string LocalSyncItem::getLuid() const
{
    if (m_computed && !m_computed->luid.empty())
        return m_computed->luid;
    if (m_inode != 0 && isFile())
        return std::to_string(m_inode);
    std::string luid;
    const bool found = isFolder() ? Nembrik::FileSystem::getFolderLuid(m_path, luid)
                                  : Nembrik::FileSystem::getFileLuid(m_path, luid);
    if (!found || luid.empty()) {
        LOG(WARNING) << "Cannot get luid for item: " << Nembrik::LogUtils::obfuscatePath(m_path);
        return std::string();
    }
    if (!m_computed)
        m_computed = std::make_unique<Computed>();
    m_computed->luid = luid;
    return luid;
}

std::string LocalSyncItem::getChecksum() const
{
    if (isFolder())
        return std::string();
    if (m_computed && !m_computed->checksum.empty())
        return m_computed->checksum;
    std::string checksum = Nembrik::FileSystem::getFileChecksum(m_path);
    if (checksum.empty())
        return checksum;
    if (!m_computed)
        m_computed = std::make_unique<Computed>();
    m_computed->checksum = checksum;
    return checksum;
}

std::unique_ptr<LocalSyncItem> LocalSyncItem::clone() const
{
    return std::unique_ptr<LocalSyncItem>(new LocalSyncItem(*this));
}

} // namespace Sync
