#pragma once

// Failures that also hold for root (CI runs as root): file permissions do not stop root, an
// immutable flag and a file-size limit do.

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// Sets the immutable flag on a file or folder for the object's lifetime: no write, rename or
/// delete of it (of a folder: of its entries) succeeds, not even for root. Needs
/// CAP_LINUX_IMMUTABLE (root) and a file system that supports the flag.
class Immutable
{
public:
    explicit Immutable(std::string path) : m_path(std::move(path)) { m_set = change(true); }
    ~Immutable()
    {
        if (m_set)
            change(false);
    }
    Immutable(const Immutable &) = delete;
    Immutable &operator=(const Immutable &) = delete;

    bool isSet() const { return m_set; }

private:
    bool change(bool on) const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    std::string m_path;
    bool m_set = false;
};

/// Write-protects a file or folder for the object's lifetime: the mode without write bits and, as
/// root, the immutable flag. protects() is false when neither holds for this process.
class WriteProtected
{
public:
    WriteProtected(const std::string &path, mode_t readOnlyMode)
        : m_path(path)
    {
        struct stat st;
        m_moded = ::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), readOnlyMode) == 0;
        m_oldMode = st.st_mode & 07777;
        if (::geteuid() == 0)
            m_immutable = std::make_unique<Immutable>(path);
    }
    ~WriteProtected()
    {
        m_immutable.reset();
        if (m_moded)
            ::chmod(m_path.c_str(), m_oldMode);
    }
    WriteProtected(const WriteProtected &) = delete;
    WriteProtected &operator=(const WriteProtected &) = delete;

    bool protects() const { return m_moded && (::geteuid() != 0 || (m_immutable && m_immutable->isSet())); }

private:
    std::string m_path;
    mode_t m_oldMode = 0;
    bool m_moded = false;
    std::unique_ptr<Immutable> m_immutable;
};

/// The exit code 0 or 1 of a child that ran a call; -1 for any other end.
inline int childResult(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return WEXITSTATUS(status);
}

/*
 * Runs call in a forked child whose RLIMIT_FSIZE is lowered to bytes, with SIGXFSZ ignored: a
 * write beyond the limit fails with EFBIG instead of ending the process, a full disk that root
 * gets too. The limit holds for every file of the child (its log lines are lost), none of this
 * process. Returns 1 when call returned true, 0 when false, -1 when the child could not be set up.
 */
inline int callUnderFileSizeLimit(rlim_t bytes, const std::function<bool()> &call)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        ::_exit(call() ? 1 : 0);
    }
    return childResult(child);
}

/*
 * Runs call in a forked child that, when this process is root, first hands the given trees to the
 * user and group nobody (65534) and then becomes nobody, so that file permissions hold for it.
 * Returns 1 when call returned true, 0 when false, -1 when the child could not be set up.
 */
inline int callAsNobody(const std::vector<std::string> &trees, const std::function<bool()> &call)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::geteuid() == 0) {
            for (const std::string &tree : trees) {
                const auto give = [](const char *path, const struct stat *, int, struct FTW *) {
                    return ::lchown(path, 65534, 65534);
                };
                if (::nftw(tree.c_str(), give, 16, FTW_PHYS) != 0)
                    ::_exit(2);
            }
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
        }
        ::_exit(call() ? 1 : 0);
    }
    const int result = childResult(child);
    // The trees go back to their owner: later tests of this process use them too.
    if (::geteuid() == 0) {
        for (const std::string &tree : trees) {
            const auto takeBack = [](const char *path, const struct stat *, int, struct FTW *) {
                return ::lchown(path, ::getuid(), ::getgid());
            };
            ::nftw(tree.c_str(), takeBack, 16, FTW_PHYS);
        }
    }
    return result;
}
