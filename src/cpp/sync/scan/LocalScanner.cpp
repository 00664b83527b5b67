#include "sync/scan/LocalScanner.h"

#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace Sync {

namespace {

constexpr int64_t kInvalidTime = 0xFFFFFFFFLL;

/// Seconds as a 32-bit unsigned value: 0 to 4294967294, anything else 4294967295.
int64_t toTime32(int64_t seconds)
{
    return seconds >= 0 && seconds < kInvalidTime ? seconds : kInvalidTime;
}

bool isValidUtf8(const char *text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

/// The name with every byte outside printable ASCII written as \xNN, for log lines.
std::string escapeName(const std::string &name)
{
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string absolutePath(const std::string &path)
{
    std::string result = path;
    if (result.empty() || result[0] != '/') {
        char buffer[PATH_MAX];
        if (::getcwd(buffer, sizeof buffer) == nullptr)
            return std::string();
        result = std::string(buffer) + (result.empty() ? "" : "/" + result);
    }
    result = Nembrik::PathUtils::removeTrailingSlashes(result);
    return result.empty() ? std::string("/") : result;
}

/// stat of the entry (links followed) with its birth time; false when it cannot be read.
struct EntryStat
{
    struct stat st;
    bool hasBirthTime = false;
    int64_t birthTime = 0;
};

bool statEntry(int dirFd, const char *name, EntryStat &out)
{
    struct statx extended;
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &extended)
        == 0) {
        out.st = {};
        out.st.st_mode = extended.stx_mode;
        out.st.st_size = static_cast<off_t>(extended.stx_size);
        out.st.st_mtim.tv_sec = extended.stx_mtime.tv_sec;
        out.st.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        out.st.st_ino = extended.stx_ino;
        out.hasBirthTime = (extended.stx_mask & STATX_BTIME) != 0;
        out.birthTime = extended.stx_btime.tv_sec;
        return true;
    }
    if (errno != ENOSYS)
        return false;
    if (::fstatat(dirFd, name, &out.st, 0) != 0)
        return false;
    out.hasBirthTime = false;
    return true;
}

std::unique_ptr<LocalSyncItem> makeItem(const EntryStat &entry, std::string path, std::string name)
{
    const bool folder = S_ISDIR(entry.st.st_mode);
    if (!folder && !S_ISREG(entry.st.st_mode))
        return nullptr;
    auto item = std::make_unique<LocalSyncItem>(folder ? ItemType::Dir : ItemType::File);
    if (!folder)
        item->setSize(static_cast<int64_t>(entry.st.st_size));
    const int64_t mtime = toTime32(entry.st.st_mtim.tv_sec);
    item->setModificationTime(mtime);
    item->setCreationTime(entry.hasBirthTime ? toTime32(entry.birthTime) : mtime);
    item->setHidden(!name.empty() && name[0] == '.');
    item->setPath(std::move(path));
    item->setName(std::move(name));
    if (!folder)
        item->setInode(static_cast<uint64_t>(entry.st.st_ino));
    return item;
}

bool isUnder(const std::string &root, const std::string &path)
{
    if (root == "/")
        return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0
           && path[root.size()] == '/';
}

} // namespace

std::unique_ptr<LocalSyncItem> createLocalSyncItem(const std::string &path)
{
    const std::string absolute = absolutePath(path);
    if (absolute.empty())
        return nullptr;
    EntryStat entry;
    if (!statEntry(AT_FDCWD, absolute.c_str(), entry))
        return nullptr;
    std::string name = absolute == "/" ? std::string() : absolute.substr(absolute.rfind('/') + 1);
    return makeItem(entry, absolute, std::move(name));
}

struct LocalScanner::Walk
{
    std::string realRoot;                               // the scanned path, links resolved
    std::set<std::pair<dev_t, ino_t>> openFolders;      // folders on the current path
    const HoldTest *hold = nullptr;                     // null: every item is held
    SyncItemList<LocalSyncItem> items;

    void keep(std::unique_ptr<LocalSyncItem> item)
    {
        if (!hold || (*hold)(*item))
            items.add(std::move(item));
    }
};

LocalScanner::~LocalScanner() = default;

void LocalScanner::setFilters(std::vector<std::unique_ptr<Filter>> filters)
{
    m_filters = std::move(filters);
}

void LocalScanner::setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters)
{
    m_skipFilters = std::move(filters);
}

bool LocalScanner::isRejected(const LocalSyncItem &item) const
{
    for (const auto &filter : m_filters) {
        if (filter && filter->filterItem(item))
            return true;
    }
    for (const auto &filter : m_skipFilters) {
        if (filter && filter->filterItem(item))
            return true;
    }
    return false;
}

bool LocalScanner::isFiltered(const std::string &path)
{
    const std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(path);
    if (!item)
        throw FileNotFoundException();
    return isRejected(*item);
}

SyncItemList<LocalSyncItem> LocalScanner::scanFolder(const std::string &path)
{
    m_invalidNamePaths.clear();
    m_filteredItems.clear();
    return scan(path);
}

SyncItemList<LocalSyncItem> LocalScanner::scanFolder(const std::string &path, const HoldTest &hold)
{
    m_invalidNamePaths.clear();
    m_filteredItems.clear();
    return scan(path, &hold);
}

SyncItemList<LocalSyncItem> LocalScanner::takeFilteredItems()
{
    return std::exchange(m_filteredItems, SyncItemList<LocalSyncItem>());
}

SyncItemList<LocalSyncItem> LocalScanner::scan(const std::string &path, const HoldTest *hold) const
{
    std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(path);
    if (!item || isRejected(*item))
        return {};
    Walk walk;
    walk.hold = hold;
    if (!item->isFolder()) {
        walk.keep(std::move(item));
        return std::move(walk.items);
    }
    char resolved[PATH_MAX];
    walk.realRoot = ::realpath(item->getPath().c_str(), resolved) ? resolved : item->getPath();
    const int fd = ::open(item->getPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0)
            walk.openFolders.emplace(st.st_dev, st.st_ino);
        scanChildren(walk, item->getPath(), fd);   // closes fd
    }
    walk.keep(std::move(item));
    return std::move(walk.items);
}

LocalScanner::Folders LocalScanner::readFolder(Walk &walk, const std::string &folderPath, int folderFd) const
{
    Folders folders;
    DIR *dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return folders;
    }
    const std::string prefix = folderPath == "/" ? std::string() : folderPath;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (!isValidUtf8(name)) {
            const std::string raw = prefix + "/" + name;
            m_invalidNamePaths.push_back(raw);
            LOG(WARNING) << "Skipping item whose name is not valid UTF-8: "
                         << Nembrik::LogUtils::obfuscatePath(prefix + "/" + escapeName(name));
            continue;
        }
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat own;
            if (::fstatat(folderFd, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            link = S_ISLNK(own.st_mode);
        }
        EntryStat target;
        if (!statEntry(folderFd, name, target))
            continue;   // vanished, or a broken link
        std::string path = prefix + "/" + name;
        if (link) {
            if (S_ISDIR(target.st.st_mode)) {
                LOG(INFO) << "Skipping linked folder: " << Nembrik::LogUtils::obfuscatePath(path);
                continue;
            }
            char resolved[PATH_MAX];
            if (::realpath(path.c_str(), resolved) == nullptr
                || !isUnder(walk.realRoot, resolved)) {
                LOG(INFO) << "Skipping link that leads out of the scanned folder: "
                          << Nembrik::LogUtils::obfuscatePath(path);
                continue;
            }
        }
        std::unique_ptr<LocalSyncItem> item = makeItem(target, std::move(path), name);
        if (!item)
            continue;
        if (isRejected(*item)) {
            m_filteredItems.add(std::move(item));
            continue;
        }
        if (item->isFolder())
            folders.emplace_back(std::move(item), std::make_pair(target.st.st_dev, target.st.st_ino));
        else
            walk.keep(std::move(item));
    }
    ::closedir(dir);   // also closes folderFd
    return folders;
}

void LocalScanner::scanChildren(Walk &walk, const std::string &folderPath, int folderFd) const
{
    // A stack of levels instead of recursion: a tree of any depth takes heap, not stack.
    // Each level holds its subfolders and the next one to enter; a folder's item is added
    // after everything below it, as a recursive walk would.
    struct Level
    {
        Folders folders;
        std::size_t next = 0;
        std::pair<dev_t, ino_t> key{};
        bool open = false; // key is in walk.openFolders
    };
    std::vector<Level> levels;
    levels.push_back({readFolder(walk, folderPath, folderFd)});
    while (!levels.empty()) {
        Level &top = levels.back();
        if (top.next == top.folders.size()) {
            if (top.open)
                walk.openFolders.erase(top.key);
            levels.pop_back();
            if (!levels.empty()) {
                Level &parent = levels.back();
                walk.keep(std::move(parent.folders[parent.next++].first));
            }
            continue;
        }
        auto &folder = top.folders[top.next];
        if (walk.openFolders.count(folder.second)) {
            LOG(WARNING) << "Skipping folder already on the scanned path: "
                         << Nembrik::LogUtils::obfuscatePath(folder.first->getPath());
            ++top.next;
            continue;
        }
        const int fd = ::open(folder.first->getPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            walk.keep(std::move(folder.first));
            ++top.next;
            continue;
        }
        walk.openFolders.insert(folder.second);
        const std::pair<dev_t, ino_t> key = folder.second;
        Folders children = readFolder(walk, folder.first->getPath(), fd);
        levels.push_back({std::move(children), 0, key, true});
    }
}

SyncItemList<LocalSyncItem> LocalScanner::scanPaths(const std::vector<std::string> &paths) const
{
    LOG(INFO) << "Scanning paths: " << Nembrik::LogUtils::obfuscatePaths(paths) << " ...";
    m_invalidNamePaths.clear();
    m_filteredItems.clear();
    SyncItemList<LocalSyncItem> result;
    for (const std::string &path : paths)
        result.merge(scan(path));
    return result;
}

std::vector<std::string> LocalScanner::scanSubfolders(const std::string &path) const
{
    LOG(INFO) << "Scanning subfolders of: " << Nembrik::LogUtils::obfuscatePath(path) << " ...";
    m_invalidNamePaths.clear();
    m_filteredItems.clear();
    std::vector<std::string> folders;
    for (const auto &entry : scan(path)) {
        if (entry.second->isFolder())
            folders.emplace_back(entry.first);
    }
    return folders;
}

} // namespace Sync
