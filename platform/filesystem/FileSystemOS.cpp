#include "platform/filesystem/FileSystemOS.h"

#include "platform/filesystem/MountTable.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace Nembrik {

namespace {

std::string errorText(int code)
{
    return std::strerror(code);
}

/// Folder part of a path for creating siblings: "." when it has no "/", "/" for "/x".
std::string folderOf(const std::string &path)
{
    const std::size_t pos = path.rfind('/');
    if (pos == std::string::npos)
        return ".";
    if (pos == 0)
        return "/";
    return path.substr(0, pos);
}

std::string nameOf(const std::string &path)
{
    const std::size_t pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

int closeChecked(int fd)
{
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

/// Writes all bytes, retrying short writes; 0 or the errno.
int writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

/*
 * Replaces target with content through a new file beside it and rename(2), without a sync to
 * disk. The new file has the old one's mode, else the mode a file created in place gets (0666
 * less the umask). 0 or the errno; on failure the old file stays and nothing is left behind.
 */
int replaceWithoutSync(const std::string &target, const std::string &content)
{
    static std::atomic<unsigned> serial{0};
    struct stat old;
    const bool replaces = ::stat(target.c_str(), &old) == 0;
    // The name stays below NAME_MAX with the prefix and the suffix.
    const std::string prefix = folderOf(target) + "/." + nameOf(target).substr(0, 200) + "."
                               + std::to_string(::getpid()) + "-";
    std::string temp;
    int out = -1;
    for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
        temp = prefix + std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
        out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (out < 0 && errno != EEXIST)
            return errno;
    }
    if (out < 0)
        return EEXIST;
    int code = writeAll(out, content.data(), content.size());
    if (code == 0 && replaces && ::fchmod(out, old.st_mode & 07777) != 0)
        code = errno;
    const int closeCode = closeChecked(out);
    if (code == 0)
        code = closeCode;
    if (code == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        code = errno;
    if (code != 0)
        ::unlink(temp.c_str());
    return code;
}

/*
 * Copies the regular file `source` into a new temporary file beside `target`, keeping mode and
 * times, and syncs it. The copy is verified: every byte of the size the source had when it was
 * opened was read and written, and the source did not change meanwhile. On success tempPath
 * names the finished temporary file; on failure nothing is left behind. 0 or the errno.
 */
int copyToTemporary(const std::string &source, const std::string &target, std::string &tempPath)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct stat before;
    if (::fstat(in, &before) != 0) {
        const int code = errno;
        ::close(in);
        return code;
    }
    if (!S_ISREG(before.st_mode)) {
        ::close(in);
        return EINVAL;
    }

    // The name stays below NAME_MAX with the prefix and the mkstemp suffix.
    std::string templ = folderOf(target) + "/." + nameOf(target).substr(0, 200) + ".XXXXXX";
    const int out = ::mkostemp(&templ[0], O_CLOEXEC);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return code;
    }

    int code = 0;
    int64_t copied = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (got == 0)
            break;
        code = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
        if (code != 0)
            break;
        copied += got;
    }

    struct stat after;
    if (code == 0 && ::fstat(in, &after) != 0)
        code = errno;
    if (code == 0
        && (copied != before.st_size || after.st_size != before.st_size
            || after.st_mtim.tv_sec != before.st_mtim.tv_sec
            || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
        code = EIO; // the source changed while it was copied
    if (code == 0 && ::fchmod(out, before.st_mode & 07777) != 0)
        code = errno;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (code == 0 && ::futimens(out, times) != 0)
        code = errno;
    if (code == 0 && ::fsync(out) != 0)
        code = errno;
    const int closeCode = closeChecked(out);
    if (code == 0)
        code = closeCode;
    ::close(in);

    if (code != 0) {
        ::unlink(templ.c_str());
        return code;
    }
    tempPath = templ;
    return 0;
}

int linkNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing; a hard link refuses a taken name as well.
    const int code = FileSystemOS::moveByLink(from, to);
    if (code != EPERM && code != EOPNOTSUPP)
        return code;
    // Nor hard links (or the item is a folder): check first, not atomic but the best that is left.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The names in an open folder, "." and ".." left out; fd stays open. Collected first:
// deleting while reading a directory stream may skip entries.
bool listNames(int fd, std::vector<std::string> &names)
{
    const int copy = ::dup(fd);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    while (const struct dirent *entry = ::readdir(dir)) {
        const std::string entryName(entry->d_name);
        if (entryName != "." && entryName != "..")
            names.push_back(entryName);
    }
    ::closedir(dir);
    return true;
}

/// Removes the entry `name` of the open folder dirFd; folders are emptied first without
/// following links. Returns false when something stays.
///
/// The walk keeps no recursion and one descriptor at a time, so a tree of any depth is removed:
/// each level holds the names still to visit and the folder's identity, and the walk climbs
/// back through ".." only when that is still the same folder (else it stops, removing nothing
/// more).
bool removeTreeAt(int dirFd, const std::string &name, const std::string &path)
{
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        if (code == ENOENT)
            return true;
        LOG(ERROR) << "Nembrik::FileSystemOS::removeDir: cannot stat "
                   << LogUtils::obfuscatePath(path) << " (code " << code << ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            LOG(ERROR) << "removeDir: DeleteFile error for file " << LogUtils::obfuscatePath(path)
                       << " (code " << errno << ")";
            return false;
        }
        return true;
    }

    struct Level
    {
        std::vector<std::string> names;
        std::size_t next = 0;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    bool complete = true;
    const auto enter = [&complete, &path](int fd, std::vector<Level> &levels) {
        Level level;
        struct stat own{};
        if (::fstat(fd, &own) != 0 || !listNames(fd, level.names)) {
            LOG(ERROR) << "Invalid handle for retrieve files from " << LogUtils::obfuscatePath(path);
            complete = false;
        }
        level.dev = own.st_dev;
        level.ino = own.st_ino;
        levels.push_back(std::move(level));
    };
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<Level> levels;
    if (fd < 0) {
        LOG(ERROR) << "Invalid handle for retrieve files from " << LogUtils::obfuscatePath(path);
        complete = false;
    } else {
        enter(fd, levels);
    }
    while (!levels.empty()) {
        Level &top = levels.back();
        if (top.next < top.names.size()) {
            const std::string &entry = top.names[top.next++];
            struct stat entrySt;
            if (::fstatat(fd, entry.c_str(), &entrySt, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    complete = false;
                continue;
            }
            if (!S_ISDIR(entrySt.st_mode)) {
                if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
                    LOG(ERROR) << "removeDir: DeleteFile error for a file below "
                               << LogUtils::obfuscatePath(path) << " (code " << errno << ")";
                    complete = false;
                }
                continue;
            }
            const int child = ::openat(fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                LOG(ERROR) << "Invalid handle for retrieve files below " << LogUtils::obfuscatePath(path);
                complete = false;
                continue;
            }
            ::close(fd);
            fd = child;
            enter(fd, levels);
            continue;
        }
        // Everything below this level is gone: climb to its parent and remove it there.
        levels.pop_back();
        if (levels.empty())
            break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        struct stat parentSt;
        if (fd < 0 || ::fstat(fd, &parentSt) != 0 || parentSt.st_dev != levels.back().dev
            || parentSt.st_ino != levels.back().ino) {
            LOG(ERROR) << "removeDir: a folder below " << LogUtils::obfuscatePath(path)
                       << " moved while it was removed";
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        const Level &up = levels.back();
        if (::unlinkat(fd, up.names[up.next - 1].c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            LOG(ERROR) << "removeDir: RemoveDirectory error for a folder below "
                       << LogUtils::obfuscatePath(path) << " (code " << errno << ")";
            complete = false;
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        LOG(ERROR) << "removeDir: RemoveDirectory error for file " << LogUtils::obfuscatePath(path)
                   << " (code " << errno << ")";
        return false;
    }
    return complete;
}
} // namespace

bool FileSystemOS::fileExists(const std::string &path)
{
    if (path.empty())
        return false;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

int FileSystemOS::seek(FILE *file, int64_t offset, int origin)
{
    if (file == nullptr)
        return -1;
    return ::fseeko(file, static_cast<off_t>(offset), origin);
}

bool FileSystemOS::getFileId(const std::string &path, std::string &id)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    id = std::to_string(static_cast<unsigned long long>(st.st_ino));
    return true;
}

uint32_t FileSystemOS::getCreationTime(const FileStat &st)
{
    const int64_t seconds =
        st.hasBirthTime ? st.birthTime : static_cast<int64_t>(st.st_mtim.tv_sec);
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds) & 0xFFFFFFFFu);
}

std::vector<char> FileSystemOS::getDriveLetters()
{
    return {};
}

std::vector<std::string> FileSystemOS::getDrives(bool network, bool removable)
{
    std::vector<std::string> drives;
    for (const MountEntry &entry : MountTable::readSystem()) {
        if ((network && MountTable::isNetworkFileSystem(entry.fsType))
            || (removable && MountTable::isRemovable(entry)))
            drives.push_back(entry.mountPoint);
    }
    return drives;
}

bool FileSystemOS::isOnNetworkDrive(const std::string &path)
{
    const std::vector<MountEntry> mounts = MountTable::readSystem();
    const MountEntry *mount = MountTable::findContainingMount(mounts, path);
    return mount != nullptr && MountTable::isNetworkFileSystem(mount->fsType);
}

bool FileSystemOS::isOnRemovableDrive(const std::string &path)
{
    const std::vector<MountEntry> mounts = MountTable::readSystem();
    const MountEntry *mount = MountTable::findContainingMount(mounts, path);
    return mount != nullptr && MountTable::isRemovable(*mount);
}

int FileSystemOS::renameFile(const std::string &source, const std::string &target)
{
    if (source.empty() || target.empty())
        return EINVAL;
    struct stat targetStat;
    if (::lstat(target.c_str(), &targetStat) == 0 && S_ISDIR(targetStat.st_mode))
        return EISDIR;
    if (::rename(source.c_str(), target.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;

    // Another file system: only a regular file can be carried over.
    struct stat sourceStat;
    if (::lstat(source.c_str(), &sourceStat) != 0)
        return errno;
    if (!S_ISREG(sourceStat.st_mode))
        return EXDEV;
    // Do not start a copy whose source could not be removed afterwards.
    if (::access(folderOf(source).c_str(), W_OK | X_OK) != 0)
        return errno;

    std::string temp;
    int code = copyToTemporary(source, target, temp);
    if (code != 0)
        return code;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        code = errno;
        ::unlink(temp.c_str());
        return code;
    }
    if (::unlink(source.c_str()) != 0 && errno != ENOENT) {
        code = errno;
        LOG(ERROR) << "Nembrik::FileSystemOS::renameFile: copied across file systems but cannot "
                      "remove the source "
                   << LogUtils::obfuscatePath(source) << " : " << errorText(code);
        return code;
    }
    return 0;
}

bool FileSystemOS::moveFile(const std::string &source, const std::string &target)
{
    const int code = renameFile(source, target);
    if (code == 0)
        return true;
    LOG(ERROR) << "Nembrik::FileSystemOS::moveFile: error moving file "
               << LogUtils::obfuscatePath(source) << " to " << LogUtils::obfuscatePath(target)
               << " : " << (source.empty() || target.empty() ? std::string("empty path") : errorText(code));
    return false;
}

int FileSystemOS::renameNoReplace(const std::string &source, const std::string &target)
{
    if (source.empty() || target.empty())
        return EINVAL;
    return linkNoReplace(source, target);
}

int FileSystemOS::moveByLink(const std::string &source, const std::string &target)
{
    if (::link(source.c_str(), target.c_str()) != 0)
        return errno;
    if (::unlink(source.c_str()) == 0)
        return 0;
    // Both names would stay: undo the new one.
    const int code = errno;
    ::unlink(target.c_str());
    return code;
}

int FileSystemOS::copyNoReplace(const std::string &source, const std::string &target)
{
    if (source.empty() || target.empty())
        return EINVAL;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> content(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t length = ::readlink(source.c_str(), content.data(), content.size() - 1);
        if (length < 0)
            return errno;
        content[static_cast<std::size_t>(length)] = '\0';
        return ::symlink(content.data(), target.c_str()) == 0 ? 0 : errno;
    }
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    std::string temp;
    int code = copyToTemporary(source, target, temp);
    if (code != 0)
        return code;
    code = linkNoReplace(temp, target);
    if (code != 0)
        ::unlink(temp.c_str());
    return code;
}

std::string FileSystemOS::toLocalFileName(const std::string &name)
{
    return name;
}

int FileSystemOS::removeDir(const std::string &path)
{
    if (path.empty()) {
        LOG(ERROR) << "Nembrik::FileSystemOS::removeDir: dirName is empty";
        return -1;
    }
    std::string folder = path;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return removeTreeAt(AT_FDCWD, folder, folder) ? 0 : -1;
}

int FileSystemOS::getFileStat(const std::string &path, FileStat *st)
{
    if (path.empty() || st == nullptr)
        return -1;
    std::string target = path;
    if (target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (::stat(target.c_str(), st) != 0)
        return -1;
    st->hasBirthTime = false;
    st->birthTime = 0;
    st->birthTimeNsec = 0;
    struct statx extended;
    if (::statx(AT_FDCWD, target.c_str(), 0, STATX_BTIME, &extended) == 0
        && (extended.stx_mask & STATX_BTIME) != 0) {
        st->hasBirthTime = true;
        st->birthTime = extended.stx_btime.tv_sec;
        st->birthTimeNsec = extended.stx_btime.tv_nsec;
    }
    return 0;
}

int FileSystemOS::getDiskSpace(const char *path, uint64_t &total, uint64_t &free)
{
    const std::string folder = (path == nullptr || *path == '\0') ? std::string(".") : path;
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return errno;
        if (::mkdir(folder.c_str(), 0777) != 0 || ::statvfs(folder.c_str(), &info) != 0)
            return DiskSpaceFolderError;
    }
    total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return 0;
}

FolderMetadata FileSystemOS::parseMetadata(const std::string &content)
{
    FolderMetadata entries;
    std::size_t start = 0;
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || line.find('=', equals + 1) != std::string::npos)
            continue; // not exactly two parts
        entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

bool FileSystemOS::writeMetadataFile(const std::string &filePath, const FolderMetadata &metadata)
{
    const QString qPath = QString::fromStdString(filePath);
    FolderMetadata entries;
    if (fileExists(filePath)) {
        QFile existing(qPath);
        if (!existing.open(QIODevice::ReadOnly)) {
            LOG(ERROR) << "Nembrik::FileSystemOS::writeMetadataFile: cannot read "
                       << LogUtils::obfuscatePath(filePath);
            return false;
        }
        const QByteArray content = existing.readAll();
        entries = parseMetadata(
            std::string(content.constData(), static_cast<std::size_t>(content.size())));
    }
    for (const auto &entry : metadata)
        entries[entry.first] = entry.second;

    std::string block;
    for (const auto &entry : entries)
        block += entry.first + "=" + entry.second + "\n";

    // Not synced: a first pass writes one per folder, and a file lost to a crash is written
    // again from the folder it describes.
    const int code = replaceWithoutSync(filePath, block);
    if (code != 0) {
        LOG(ERROR) << "Nembrik::FileSystemOS::writeMetadataFile: cannot write "
                   << LogUtils::obfuscatePath(filePath) << " : " << errorText(code);
        return false;
    }
    return true;
}

bool FileSystemOS::replaceFileContent(const std::string &filePath, const std::string &content,
                                      std::string &errorText)
{
    QSaveFile out(QString::fromStdString(filePath));
    const qint64 length = static_cast<qint64>(content.size());
    if (out.open(QIODevice::WriteOnly) && out.write(content.data(), length) == length && out.flush()
        && out.error() == QFileDevice::NoError && out.commit())
        return true;
    errorText = out.errorString().toStdString();
    out.cancelWriting();
    return false;
}

} // namespace Nembrik
