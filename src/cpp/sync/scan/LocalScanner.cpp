/*
 * Turns a path on disk into a list of file and folder items, read from a Linux file system by a
 * depth-first walk that several threads share. An entry is checked for a readable name, stat'ed,
 * checked for where its link leads and put through the filters; files are then kept at once, while
 * folders go back to the shared pending list and are kept after their own listing. Left-out items
 * and unreadable names are gathered beside the result and reach the members only when a scan ends
 * without an exception. Those members are written without a lock, so one object runs one scan at a
 * time.
 */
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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace Sync {

namespace {

constexpr int64_t kInvalidTime = 0xFFFFFFFFLL;
// Threads of one scan at most: a cold tree is read faster with several reads in flight, a warm
// one with the stat calls spread over cores.
constexpr unsigned kScanThreads = 8;

/// Seconds as a 32-bit unsigned value: 0 to 4294967294, anything else 4294967295.
int64_t toTime32(int64_t seconds)
{
    return seconds >= 0 && seconds < kInvalidTime ? seconds : kInvalidTime;
}

// Decodes each sequence instead of only checking its shape. E2 82 AC gives 0x20AC and passes; ED
// A0 80 gives the surrogate 0xD800 and fails, as does an overlong form such as E0 80 80. A
// sequence cut short stops at the terminating zero, which is no continuation byte, so nothing is
// read beyond the end.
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
        // The backslash is escaped too, as \x5C, so a name that really contains "\x41" can't be
        // mistaken for an escaped byte.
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

// An empty path means the working directory, and a relative one is put below it: "a/b/" in /home
// becomes "/home/a/b". Links, "." and ".." are not resolved. An empty result means the working
// directory could not be read.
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

// An absolute name makes dirFd irrelevant, which is how createLocalSyncItem calls this. The plain
// stat is tried only when the kernel has no statx (ENOSYS); any other error is about the entry
// itself and ends the attempt.
bool statEntry(int dirFd, const char *name, EntryStat &out)
{
    struct statx extended;
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &extended)
        == 0) {
        out.st = {};
        out.st.st_mode = extended.stx_mode;
        out.st.st_size = static_cast<off_t>(extended.stx_size);
        out.st.st_mtim.tv_sec = extended.stx_mtime.tv_sec;
        // Rebuilt in the form stat uses, because the key of the scanned folder comes from stat and
        // is compared with keys of subfolders that come from here.
        out.st.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        out.st.st_ino = extended.stx_ino;
        // The kernel clears this bit when the file system has no birth time to give, even though
        // the call succeeds.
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

// Null for whatever is neither a regular file nor a folder, such as a socket or a device; callers
// treat that like an entry that isn't there. Size and inode are set for files only.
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
    // Without a birth time the modification time stands in, so on such a file system editing a
    // file changes its creation time as well.
    item->setCreationTime(entry.hasBirthTime ? toTime32(entry.birthTime) : mtime);
    item->setHidden(!name.empty() && name[0] == '.');
    item->setPath(path);
    item->setName(std::move(name));
    if (!folder)
        item->setInode(static_cast<uint64_t>(entry.st.st_ino));
    return item;
}

// Strictly below: the root itself does not count. The slash check keeps siblings apart: for root
// "/a/b", "/a/b/c" passes and "/a/bc" does not. Root "/" is handled first because it already ends
// in the slash looked for.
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

/*
 * One scan below a folder, by several threads: each takes a folder from the pending ones, lists
 * it and adds its subfolders to them, until none is pending and no thread is still listing one.
 * The threads share the filters and the hold test, which are immutable or safe for concurrent
 * calls; each keeps its results in a part of its own, merged at the end.
 */
/// A folder to list, with the folders on the path from the scanned folder down to it.
struct LocalScanner::WalkPending
{
    // A link in a chain leading upwards. Sibling folders share the node of their parent, and a
    // node lives as long as some pending folder below it needs it. Nodes are const, so threads
    // follow them without the lock.
    struct Ancestor
    {
        FolderKey key;
        std::shared_ptr<const Ancestor> parent;
    };
    std::unique_ptr<LocalSyncItem> folder;
    FolderKey key;
    std::shared_ptr<const Ancestor> above;   // its parent first; null for the scanned folder

    // Compares device and inode, since a folder that turns up again below itself has a different
    // path each time and would be entered without end. A folder reachable at two places side by
    // side is not caught, as only the way up is checked.
    bool isOnOwnPath() const
    {
        for (const Ancestor *at = above.get(); at != nullptr; at = at->parent.get()) {
            if (at->key == key)
                return true;
        }
        return false;
    }
};

/// What one thread of a walk found.
struct LocalScanner::WalkPart
{
    SyncItemList<LocalSyncItem> items;
    SyncItemList<LocalSyncItem> filtered;
    std::vector<std::string> invalidNames;
};

struct LocalScanner::Walk
{
    std::string realRoot;                               // the scanned path, links resolved
    const HoldTest *hold = nullptr;                     // null: every item is held

    std::mutex lock;                                    // guards what follows
    std::condition_variable changed;                    // pending, busy or failure changed
    std::vector<WalkPending> pending;                   // last in, first out: the walk stays deep
    std::size_t busy = 0;                               // threads listing a folder
    std::exception_ptr failure;                         // the first exception of a thread
    std::vector<std::thread> helpers;
    std::deque<WalkPart> parts;                         // one per thread, the caller's first

    // Runs without the lock: part belongs to the calling thread, and the hold test may run in
    // several threads at once.
    void keep(WalkPart &part, std::unique_ptr<LocalSyncItem> item) const
    {
        if (!hold || (*hold)(*item))
            part.items.add(std::move(item));
    }
};

// hardware_concurrency may return 0 when the count is unknown; the outer max turns that into 1.
// With 16 cores the result is 8.
LocalScanner::LocalScanner()
    : m_threads(std::max(1u, std::min(kScanThreads, std::thread::hardware_concurrency())))
{
}

LocalScanner::~LocalScanner() = default;

void LocalScanner::setFilters(std::vector<std::unique_ptr<Filter>> filters)
{
    m_filters = std::move(filters);
}

void LocalScanner::setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters)
{
    m_skipFilters = std::move(filters);
}

// One filter saying true, from either list, is enough; null entries are passed over.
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

// Judges the item alone, not the folders above it, so a path inside a filtered folder can still
// give false. The exception also covers items that exist but are neither file nor folder.
bool LocalScanner::isFiltered(const std::string &path)
{
    const std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(path);
    if (!item)
        throw FileNotFoundException();
    return isRejected(*item);
}

// The lists of the previous scan are cleared here because scan only appends to them, which lets
// scanPaths collect over several paths.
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

// Leaves an empty list behind, so a second call returns nothing until another scan has run.
SyncItemList<LocalSyncItem> LocalScanner::takeFilteredItems()
{
    return std::exchange(m_filteredItems, SyncItemList<LocalSyncItem>());
}

// A path that is unreadable or itself rejected gives an empty result and isn't recorded among the
// filtered items. A single file is kept without starting a walk.
SyncItemList<LocalSyncItem> LocalScanner::scan(const std::string &path, const HoldTest *hold) const
{
    std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(path);
    if (!item || isRejected(*item))
        return {};
    Walk walk;
    walk.hold = hold;
    WalkPart &own = walk.parts.emplace_back();
    if (!item->isFolder()) {
        walk.keep(own, std::move(item));
        return std::move(own.items);
    }
    char resolved[PATH_MAX];
    walk.realRoot = ::realpath(item->getPath().c_str(), resolved) ? resolved : item->getPath();
    struct stat st;
    // The item carries no device, and an inode only for files, so the key of the scanned folder is
    // read separately. If that fails, the folder is kept without its contents.
    if (::stat(item->getPath().c_str(), &st) == 0) {
        walk.pending.push_back({std::move(item), {st.st_dev, st.st_ino}, nullptr});
        walkFolders(walk, own);
    } else {
        walk.keep(own, std::move(item));
    }
    // Joined before anything is thrown or merged: the helpers use walk, which lives on this stack,
    // and destroying a thread that is still joinable ends the process.
    for (std::thread &helper : walk.helpers)
        helper.join();
    if (walk.failure)
        std::rethrow_exception(walk.failure);

    SyncItemList<LocalSyncItem> items;
    for (WalkPart &part : walk.parts) {
        items.merge(part.items);
        m_filteredItems.merge(part.filtered);
        m_invalidNamePaths.insert(m_invalidNamePaths.end(), part.invalidNames.begin(),
                                  part.invalidNames.end());
    }
    // Threads finish in varying order; sorting gives the same list for the same tree.
    std::sort(m_invalidNamePaths.begin(), m_invalidNamePaths.end());
    return items;
}

// Takes over folderFd and keeps the accepted files itself. Accepted subfolders are returned with
// their keys, not kept, because enterFolder does that once they have been listed.
LocalScanner::Folders LocalScanner::readFolder(const Walk &walk, WalkPart &part,
                                               const std::string &folderPath, int folderFd) const
{
    Folders folders;
    DIR *dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return folders;
    }
    // Avoids "//etc" for entries directly below "/".
    const std::string prefix = folderPath == "/" ? std::string() : folderPath;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (!isValidUtf8(name)) {
            const std::string raw = prefix + "/" + name;
            part.invalidNames.push_back(raw);
            LOG(WARNING) << "Skipping item whose name is not valid UTF-8: "
                         << Nembrik::LogUtils::obfuscatePath(prefix + "/" + escapeName(name));
            continue;
        }
        bool link = entry->d_type == DT_LNK;
        // Some file systems don't report the type in the listing, so the entry itself is examined
        // without following a link.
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
        // Linked folders are never entered. A linked file counts only if its real path lies below
        // the real path of the scanned folder: if /data is a link to /mnt/d, a target /mnt/d/x is
        // inside, though it doesn't start with /data.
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
        // A rejected folder is recorded but not returned for listing, so nothing below it is seen
        // or recorded.
        if (isRejected(*item)) {
            part.filtered.add(std::move(item));
            continue;
        }
        if (item->isFolder())
            folders.emplace_back(std::move(item), FolderKey(target.st.st_dev, target.st.st_ino));
        else
            walk.keep(part, std::move(item));
    }
    ::closedir(dir);   // also closes folderFd
    return folders;
}

void LocalScanner::walkFolders(Walk &walk, WalkPart &part) const
{
    std::unique_lock<std::mutex> guard(walk.lock);
    for (;;) {
        // An empty pending list alone doesn't end the walk, since a busy thread may still add
        // subfolders.
        walk.changed.wait(guard, [&] { return !walk.pending.empty() || walk.busy == 0 || walk.failure; });
        if (walk.failure || walk.pending.empty())
            break;   // failed, or nothing pending and nobody listing: the walk is done
        WalkPending next = std::move(walk.pending.back());
        walk.pending.pop_back();
        ++walk.busy;
        guard.unlock();

        Folders subfolders;
        std::exception_ptr failure;
        // An exception leaving a helper's function would end the process, so it is carried to
        // scan, which rethrows it in the caller's thread.
        try {
            subfolders = enterFolder(walk, part, next);
        } catch (...) {
            failure = std::current_exception();
        }

        guard.lock();
        // Done under the same hold of the lock that adds the subfolders below. Otherwise another
        // thread could find nothing pending and nobody busy, and leave too early.
        --walk.busy;
        // Once this is set no helper is started any more, so scan can go through the helpers
        // without the lock even if some are still finishing a folder.
        if (failure && !walk.failure)
            walk.failure = failure;
        if (!subfolders.empty()) {
            const auto above = std::make_shared<const WalkPending::Ancestor>(WalkPending::Ancestor{next.key, next.above});
            for (auto &folder : subfolders)
                walk.pending.push_back({std::move(folder.first), folder.second, above});
        }
        // More threads while more folders wait than this one will take next.
        while (!walk.failure && walk.pending.size() > walk.helpers.size() + 1
               && walk.helpers.size() + 1 < m_threads) {
            // A deque keeps references to its elements valid when it grows at the end, so the
            // parts already in use stay put. With three folders pending, no helpers and m_threads
            // at 4, two helpers are started: with this thread, one for each folder.
            WalkPart &helperPart = walk.parts.emplace_back();
            try {
                walk.helpers.emplace_back([this, &walk, &helperPart] { walkFolders(walk, helperPart); });
            } catch (const std::system_error &error) {
                walk.parts.pop_back();   // no thread to be had: the ones there are go on
                LOG(WARNING) << "Sync::LocalScanner::scan: cannot start a thread: " << error.what();
                break;
            }
        }
        // Wakes all waiters, since the change may be new work, the end of the walk or a failure.
        walk.changed.notify_all();
    }
}

LocalScanner::Folders LocalScanner::enterFolder(const Walk &walk, WalkPart &part,
                                                WalkPending &folder) const
{
    if (folder.isOnOwnPath()) {
        LOG(WARNING) << "Skipping folder already on the scanned path: "
                     << Nembrik::LogUtils::obfuscatePath(folder.folder->getPath());
        return {};
    }
    const int fd = ::open(folder.folder->getPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Folders subfolders;
    if (fd >= 0)
        subfolders = readFolder(walk, part, folder.folder->getPath(), fd);   // closes fd
    // Moved last, because the path used for the listing comes from this item. A folder that can't
    // be opened is kept too, just without contents.
    walk.keep(part, std::move(folder.folder));
    return subfolders;
}

// Clears once for all paths, so left-out items and invalid names of every path add up. A path that
// can't be read adds nothing.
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

// Covers the whole tree, not just direct children, and includes the scanned folder itself. A path
// to a file gives an empty list.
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
