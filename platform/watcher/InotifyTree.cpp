/*
 * Keeps two maps in step, watch to path and path to watch, to turn the kernel's per-folder events
 * into full paths for the listener. open() sets up the root watch and the first walk, and must
 * succeed before run() is called; run() then waits on the inotify descriptor and a wake-up
 * descriptor and passes each buffer to handleEvents(). That calls back into addWatch(),
 * watchTree() and unwatchTree() as folders come and go. The maps have no lock and belong to the
 * thread of run(); stop() touches just the atomic flag and the wake-up descriptor.
 */
#include "platform/watcher/InotifyTree.h"

#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Nembrik {

namespace {

// Names of files and folders, writes, and the end of watches.
const uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
                            | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
// Must hold at least one event with the longest file name, or read() fails with EINVAL; the larger
// size lets one call fetch many events.
const std::size_t kBufferSize = 64 * 1024;

// Some file systems leave the type as DT_UNKNOWN, and then lstat() decides. It does not follow
// links, so a link to a folder is no folder here either.
bool isFolder(const std::string &path, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_UNKNOWN)
        return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

InotifyCalls InotifyCalls::system()
{
    InotifyCalls calls;
    calls.addWatch = [](int fd, const char *path, uint32_t mask) { return ::inotify_add_watch(fd, path, mask); };
    calls.read = [](int fd, void *buffer, size_t size) { return ::read(fd, buffer, size); };
    return calls;
}

InotifyTree::InotifyTree(Listener listener, InotifyCalls calls)
    : m_listener(std::move(listener)), m_calls(std::move(calls))
{
    // Created here and not in open(), so that stop() can leave its wake-up before run() starts.
    // Nothing reads the counter, so it stays readable once written.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

InotifyTree::~InotifyTree()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool InotifyTree::open(const std::string &root)
{
    m_root = root;
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    if (m_wakeFd < 0)
        return false;
    m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_fd < 0) {
        LOG(ERROR) << "InotifyTree::open: inotify_init1 failed: " << std::strerror(errno);
        return false;
    }
    // Only the root is required: a folder below it that cannot be watched is skipped and open()
    // still succeeds.
    m_rootWatch = addWatch(m_root);
    if (m_rootWatch < 0)
        return false;
    watchTree(m_root, false);
    return true;
}

void InotifyTree::stop()
{
    // The flag is set before the write, so when poll() wakes for the counter, run() already sees
    // the request.
    m_stopRequested = true;
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
        // The counter is already non-zero: run() wakes all the same.
    }
}

bool InotifyTree::run()
{
    std::vector<char> buffer(kBufferSize);
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    while (!m_stopRequested) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            LOG(ERROR) << "InotifyTree::run: poll failed: " << std::strerror(errno);
            return false;
        }
        if (m_stopRequested)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        // Drain what is queued now, so one wake-up handles a whole burst.
        for (;;) {
            const ssize_t length = m_calls.read(m_fd, buffer.data(), buffer.size());
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    break;
                LOG(ERROR) << "InotifyTree::run: read failed: " << std::strerror(errno);
                return false;
            }
            if (length == 0)
                break;
            handleEvents(buffer.data(), static_cast<std::size_t>(length));
            // Tested after the whole buffer is handled, so events queued behind the root's removal
            // are still processed.
            if (m_rootWatch < 0)
                return true; // the root itself is gone
        }
    }
    return true;
}

// Returns the watch, or -1 when the folder stays unwatched. ENOENT and ENOTDIR are not logged: a
// folder may vanish or be replaced between being seen and being watched.
int InotifyTree::addWatch(const std::string &path)
{
    const int watch = m_calls.addWatch(m_fd, path.c_str(), kWatchMask);
    if (watch < 0) {
        if (errno == ENOSPC) {
            if (!m_watchLimitLogged) {
                m_watchLimitLogged = true;
                LOG(WARNING) << "InotifyTree::addWatch: out of inotify watches (" << m_pathByWatch.size()
                             << " in use); folders beyond the limit are not watched, starting with "
                             << LogUtils::obfuscatePath(path);
            }
        } else if (errno != ENOENT && errno != ENOTDIR) {
            LOG(WARNING) << "InotifyTree::addWatch: cannot watch " << LogUtils::obfuscatePath(path) << ": "
                         << std::strerror(errno);
        }
        return -1;
    }
    // One inode has one watch: a folder seen again under a new path takes the new path.
    auto known = m_pathByWatch.find(watch);
    // Without this the old path would still lead to the watch, and unwatchTree() on that path
    // would remove a watch now in use elsewhere.
    if (known != m_pathByWatch.end())
        m_watchByPath.erase(known->second);
    m_pathByWatch[watch] = path;
    m_watchByPath[path] = watch;
    return watch;
}

void InotifyTree::watchTree(const std::string &top, bool report)
{
    // A list of pending folders replaces recursion, so a deep tree does not use up the call stack
    // or hold a directory open per level.
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const std::string path = folder + "/" + name;
            if (report)
                m_listener(Change::Added, path);
            // The watch comes before the folder is read, so an entry made in between is not
            // missed. A folder that gets no watch is not entered, and its contents are not
            // reported.
            if (isFolder(path, entry->d_type) && addWatch(path) >= 0)
                pending.push_back(path);
        }
        ::closedir(dir);
    }
}

void InotifyTree::unwatchTree(const std::string &path)
{
    // For "/r/a" the range runs from "/r/a" up to "/r/a0". It holds "/r/a/x" but also siblings
    // such as "/r/a-b" and "/r/a.txt", as '-' and '.' sort before '/'; the test in the loop passes
    // over those.
    auto first = m_watchByPath.lower_bound(path);
    auto last = m_watchByPath.lower_bound(path + "0"); // '0' follows '/'
    for (auto it = first; it != last;) {
        if (it->first != path && it->first.compare(0, path.size() + 1, path + "/") != 0) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_fd, it->second);
        m_pathByWatch.erase(it->second);
        it = m_watchByPath.erase(it);
    }
}

void InotifyTree::handleEvents(const char *buffer, std::size_t length)
{
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= length) {
        inotify_event event;
        // Copied out so that the fields are read from an aligned object wherever the event lies in
        // the buffer.
        std::memcpy(&event, buffer + offset, sizeof event);
        const char *name = buffer + offset + sizeof(inotify_event);
        // len counts the name with its NUL padding: "a.txt" is padded to 16 bytes, so the next
        // event starts 32 bytes on.
        offset += sizeof(inotify_event) + event.len;
        if (offset > length)
            break;

        // Must come before the lookup, because an overflow event carries watch -1 and would be
        // dropped there. The walk reports no entries, so the listener has to find out for itself
        // what changed.
        if (event.mask & IN_Q_OVERFLOW) {
            // Dropped events may include new folders: walk the tree again for unwatched ones.
            m_listener(Change::Overflow, m_root);
            watchTree(m_root, false);
            continue;
        }
        // Events still queued for a watch that unwatchTree() removed end here, including the
        // IN_IGNORED that the removal itself causes.
        auto watched = m_pathByWatch.find(event.wd);
        if (watched == m_pathByWatch.end())
            continue;
        if (event.mask & IN_IGNORED) {
            // The folder was removed (or its watch dropped): forget it.
            if (event.wd == m_rootWatch)
                m_rootWatch = -1;
            auto byPath = m_watchByPath.find(watched->second);
            // The path may already belong to a newer watch, when a folder was deleted and made
            // again under the same name; that entry must stay.
            if (byPath != m_watchByPath.end() && byPath->second == event.wd)
                m_watchByPath.erase(byPath);
            m_pathByWatch.erase(watched);
            continue;
        }
        if (event.len == 0 || name[0] == '\0')
            continue; // events of the folder itself
        const std::string path = watched->second + "/" + name;
        const bool folder = (event.mask & IN_ISDIR) != 0;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            m_listener(Change::Added, path);
            // Watching before scanning leaves no gap, but an entry made between the two can be
            // reported as added twice: by the scan and by its own event.
            if (folder && addWatch(path) >= 0)
                watchTree(path, true);
        } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            m_listener(Change::Deleted, path);
            // A moved folder keeps its kernel watches and would go on reporting under the old
            // path. A deleted one loses them by itself, and IN_IGNORED clears the maps.
            if (folder && (event.mask & IN_MOVED_FROM))
                unwatchTree(path);
        } else if (event.mask & IN_MODIFY) {
            m_listener(Change::Updated, path);
        }
    }
}

} // namespace Nembrik
