/*
 * Holds a local item's path in one packed block, either whole or relative to a root shared across
 * the process, and takes the name from the path's end where the two agree. Rarely needed values
 * sit in an Extra block that is allocated on first use. The luid and checksum are read from disk
 * on request and stored there, so even const getters may change the item. A root has to be shared
 * before an item is copied or compacted for its path to be shortened.
 */
#include "sync/items/LocalSyncItem.h"

#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/SharedRoots.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace Sync {

namespace {

/// The last component of path: what follows its last "/", or all of it.
std::string_view lastComponent(std::string_view path)
{
    // A path ending in "/" gives an empty component, and one without a slash is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// A block of the text's size (4 bytes) and bytes; null for "".
std::unique_ptr<char[]> packText(std::string_view text)
{
    if (text.empty())
        return nullptr;
    const auto size = static_cast<uint32_t>(text.size());
    // The block has no terminating zero; its length is known only from the leading size.
    std::unique_ptr<char[]> block(new char[sizeof size + size]);
    std::memcpy(block.get(), &size, sizeof size);
    std::memcpy(block.get() + sizeof size, text.data(), size);
    return block;
}

std::string_view unpackText(const char *block)
{
    if (block == nullptr)
        return {};
    uint32_t size = 0;
    // The size is copied out rather than read through a cast pointer, since the block is a plain
    // char array. The returned view points into the block and is valid only as long as the block
    // is.
    std::memcpy(&size, block, sizeof size);
    return {block + sizeof size, size};
}

const std::string &sharedRoot(uint8_t index)
{
    return Nembrik::SharedRoots::root(index);
}

// Callers take 0 to mean that no shared root lies above the path.
uint8_t sharedRootOf(std::string_view path)
{
    return Nembrik::SharedRoots::below(path);
}

} // namespace

void LocalSyncItem::shareRoot(const std::string &root)
{
    Nembrik::SharedRoots::share(root);
}

// The path initializer reads m_root, so m_root must stay declared before m_path. Equal roots mean
// the tail is copied as it is held. Otherwise the source is whole and a shared root was found for
// it: with root "/home/u", "/home/u/a/b.txt" loses 7 + 1 characters and is kept as "a/b.txt".
LocalSyncItem::LocalSyncItem(const LocalSyncItem &other)
    : SyncItem(other),
      m_nameFromPath(other.m_nameFromPath),
      m_hidden(other.m_hidden),
      m_wideModificationTime(other.m_wideModificationTime),
      m_wideCreationTime(other.m_wideCreationTime),
      m_root(other.m_root != 0 ? other.m_root : sharedRootOf(other.tail())),
      m_path(other.m_root == m_root
                 ? packText(other.tail())
                 : packText(other.tail().substr(sharedRoot(m_root).size() + 1))),
      m_size(other.m_size),
      m_modificationTime(other.m_modificationTime),
      m_creationTime(other.m_creationTime),
      m_inode(other.m_inode)
{
    if (other.m_extra) {
        const Extra &from = *other.m_extra;
        Extra &to = extra();
        if (from.name)
            to.name = std::make_unique<std::string>(*from.name);
        to.luid = from.luid;
        to.checksum = from.checksum;
        to.modificationTime = from.modificationTime;
        to.creationTime = from.creationTime;
    }
}

LocalSyncItem::Extra &LocalSyncItem::extra() const
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

namespace {

/// Whether seconds fits the 32 bits an item keeps its times in.
bool isNarrowTime(int64_t seconds)
{
    // 4294967295 still fits; -1 and 4294967296 do not and go to Extra.
    return seconds >= 0 && seconds <= int64_t{UINT32_MAX};
}

} // namespace

int64_t LocalSyncItem::getModificationTime() const
{
    // A set wide flag implies that m_extra exists: the setter allocates it and the copy
    // constructor carries it over.
    return m_wideModificationTime ? m_extra->modificationTime : m_modificationTime;
}

void LocalSyncItem::setModificationTime(int64_t seconds)
{
    // The flag alone decides which field is read, so the value left in the other one does no harm.
    m_wideModificationTime = !isNarrowTime(seconds);
    if (m_wideModificationTime)
        extra().modificationTime = seconds;
    else
        m_modificationTime = static_cast<uint32_t>(seconds);
}

int64_t LocalSyncItem::getCreationTime() const
{
    return m_wideCreationTime ? m_extra->creationTime : m_creationTime;
}

void LocalSyncItem::setCreationTime(int64_t seconds)
{
    m_wideCreationTime = !isNarrowTime(seconds);
    if (m_wideCreationTime)
        extra().creationTime = seconds;
    else
        m_creationTime = static_cast<uint32_t>(seconds);
}

void LocalSyncItem::compactPath()
{
    if (m_root != 0)
        return;
    const uint8_t root = sharedRootOf(tail());
    if (root == 0)
        return;
    // The new block is filled before the assignment frees the old one, which tail() points into.
    // Views taken earlier are invalid from here on.
    m_path = packText(tail().substr(sharedRoot(root).size() + 1));
    m_root = root;
}

std::string_view LocalSyncItem::tail() const
{
    return unpackText(m_path.get());
}

std::string LocalSyncItem::getPath() const
{
    if (m_root == 0)
        return std::string(tail());
    const std::string &root = sharedRoot(m_root);
    const std::string_view below = tail();
    std::string path;
    path.reserve(root.size() + 1 + below.size());
    path.append(root).append(1, '/').append(below);
    return path;
}

std::string_view LocalSyncItem::pathView() const
{
    if (m_root != 0) {
        // The whole path has to be rebuilt while m_root is still set; with 0, getPath would return
        // just the relative part.
        m_path = packText(getPath());
        m_root = 0;
    }
    return tail();
}

bool LocalSyncItem::hasPath(std::string_view path) const
{
    if (m_root == 0)
        return path == tail();
    // Compares piecewise to avoid building the full path. The "/" check keeps root "/home/u" from
    // matching "/home/user/x", where the character at 7 is "s".
    const std::string &root = sharedRoot(m_root);
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0
           && path[root.size()] == '/' && path.substr(root.size() + 1) == tail();
}

void LocalSyncItem::setPath(const std::string &path)
{
    // The last component of the path is the last one of its tail, whichever form it is held in.
    const std::string_view oldName = lastComponent(tail());
    // The name stays what it was: one taken from the old path is kept apart when it differs.
    if (m_nameFromPath && lastComponent(path) != oldName) {
        // Copied now because oldName points into the block replaced below. Going from "/a/x.txt"
        // to "/b/y.txt" keeps the name "x.txt" until setName is called.
        extra().name = std::make_unique<std::string>(oldName);
        m_nameFromPath = false;
    }
    // Setting the same path again keeps the scanned inode and the compact form.
    if (hasPath(path))
        return;
    m_inode = 0;
    m_root = 0;
    m_path = packText(path);
}

std::string LocalSyncItem::getName() const
{
    if (m_nameFromPath)
        return std::string(lastComponent(tail()));
    return m_extra && m_extra->name ? *m_extra->name : std::string();
}

void LocalSyncItem::setName(const std::string &name)
{
    // Calling this after setPath lets a matching name cost no extra storage; called before, the
    // name is kept in Extra.
    m_nameFromPath = !name.empty() && lastComponent(tail()) == name;
    if (m_nameFromPath) {
        if (m_extra)
            m_extra->name.reset();
    } else {
        extra().name = std::make_unique<std::string>(name);
    }
}

std::string LocalSyncItem::getLuid() const
{
    if (m_extra && !m_extra->luid.empty())
        return m_extra->luid;
    // A folder skips this, as its identity is not its inode number. The number is not stored as a
    // luid because converting it again is cheap.
    if (m_inode != 0 && isFile())
        return std::to_string(m_inode);
    const std::string path = getPath();
    std::string luid;
    const bool found = isFolder() ? Nembrik::FileSystem::getFolderLuid(path, luid)
                                  : Nembrik::FileSystem::getFileLuid(path, luid);
    if (!found || luid.empty()) {
        LOG(WARNING) << "Cannot get luid for item: " << Nembrik::LogUtils::obfuscatePath(path);
        return std::string();
    }
    extra().luid = luid;
    return luid;
}

std::string LocalSyncItem::getChecksum() const
{
    if (isFolder())
        return std::string();
    if (m_extra && !m_extra->checksum.empty())
        return m_extra->checksum;
    std::string checksum = Nembrik::FileSystem::getFileChecksum(getPath());
    if (checksum.empty())
        return checksum;
    extra().checksum = checksum;
    return checksum;
}

// A new field that pushes the object past 56 bytes stops the build; values that few items need
// belong in Extra.
static_assert(sizeof(LocalSyncItem) <= 56, "a local item takes one 64-byte heap chunk");

std::unique_ptr<LocalSyncItem> LocalSyncItem::clone() const
{
    // The copy constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<LocalSyncItem>(new LocalSyncItem(*this));
}

} // namespace Sync
