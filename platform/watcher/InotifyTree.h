#pragma once

// Change notification for one folder tree over inotify: one watch per folder. Folders that appear
// (created or moved in) are watched and then scanned, so entries made before their watch existed
// are reported as added. A folder moved out loses its watches. A full kernel queue is reported as
// Overflow, and folders whose creation was dropped with it are watched from then on. Running out
// of watches is logged once and the rest of the tree goes on being watched.
// Symbolic links are never followed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace Nembrik {

/// The system calls the tree makes on its inotify descriptor; tests replace them to inject events
/// or failures.
struct InotifyCalls
{
    std::function<int(int fd, const char *path, uint32_t mask)> addWatch;
    std::function<ssize_t(int fd, void *buffer, size_t size)> read;

    static InotifyCalls system();
};

class InotifyTree
{
public:
    enum class Change { Added, Deleted, Updated, Overflow };
    /// Called on the thread of run(); path is the full path ("/" separators), the root for Overflow.
    using Listener = std::function<void(Change change, const std::string &path)>;

    explicit InotifyTree(Listener listener, InotifyCalls calls = InotifyCalls::system());
    ~InotifyTree();
    InotifyTree(const InotifyTree &) = delete;
    InotifyTree &operator=(const InotifyTree &) = delete;

    /// Watches root (a trailing "/" is dropped) and every folder below it. False when inotify is
    /// unavailable or root cannot be watched.
    bool open(const std::string &root);
    /// Reports changes until stop() is called or reading fails; false on a read failure.
    bool run();
    /// Makes run() return soon; callable from any thread, also before run() started.
    void stop();

    const std::string &root() const { return m_root; }
    std::size_t watchCount() const { return m_pathByWatch.size(); }

private:
    /// Watches the folders below path and, when report is set, reports every entry as added.
    void watchTree(const std::string &path, bool report);
    int addWatch(const std::string &path);
    void unwatchTree(const std::string &path);
    void handleEvents(const char *buffer, std::size_t length);

    Listener m_listener;
    InotifyCalls m_calls;
    int m_fd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopRequested{false};
    std::string m_root;
    int m_rootWatch = -1;
    bool m_watchLimitLogged = false;
    std::unordered_map<int, std::string> m_pathByWatch;
    std::map<std::string, int> m_watchByPath; // ordered: a subtree is one key range
};

} // namespace Nembrik
