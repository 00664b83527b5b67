/*
 * Moves items into a folder by renaming them, and falls back to copy, rename and remove when the
 * rename reports another file system. moveItemsToFolder first filters its list against the
 * destination and the guarded folders, then hands the rest to PosixMoveToDrive::move, which works
 * through the sources one by one. Each source ends as an Outcome, which is folded into the
 * returned flag and aborted; a source that fails does not stop the ones after it. Containment is
 * judged on resolved paths, so links among the parent folders are followed before comparing.
 */
#include "components/rootfolder/MoveToDrive.h"

#include "platform/filesystem/FileSystemOS.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using Nembrik::FileSystemOS;
using Nembrik::LogUtils;

namespace {

// Reads the names and closes the folder before returning, so copyTree keeps no directory open per
// level. ok tells a folder that could not be opened from an empty one, as both give an empty list.
std::vector<std::string> entriesOf(const std::string &folder, bool &ok)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    ok = dir != nullptr;
    if (!ok)
        return names;
    while (const struct dirent *entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

/// Neither immutable nor append-only (flags that stop even root from deleting).
bool deletableFlags(const std::string &path, const struct stat &st)
{
    // The flags are asked only of regular files and folders: O_NOFOLLOW would refuse a link, and
    // opening a device or pipe can have effects of its own.
    if (S_ISLNK(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return true;
    // O_NONBLOCK keeps the open from hanging if a pipe has taken the place of the file since the
    // lstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot tell; the removal reports it
    int flags = 0;
    // A file system without these flags fails the ioctl; the item then counts as deletable.
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return !known || (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
}

/*
 * Copies source to the new item target, files verified, links as links, folders with their
 * mode. Also checks that every source entry can be removed afterwards: its folder writable
 * and no flag that blocks deletion. Nothing is cleaned up here on failure. Folders are walked
 * with a stack of levels, not recursion, so the depth of the tree does not matter.
 */
bool copyTree(const std::string &source, const std::string &target)
{
    const auto copyFile = [](const std::string &from, const std::string &to) {
        const int code = FileSystemOS::copyNoReplace(from, to);
        if (code != 0)
            LOG(ERROR) << "Cannot copy file: " << LogUtils::obfuscatePath(from) << " : " << std::strerror(code);
        return code == 0;
    };
    struct stat st;
    // lstat looks at a link itself, so a link to a folder goes to copyFile below and is not
    // walked.
    if (::lstat(source.c_str(), &st) != 0 || !deletableFlags(source, st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return copyFile(source, target);

    // A folder being copied. The stack holds the path from the top folder down to the current one,
    // and next is the index of the first name not yet handled.
    struct Level
    {
        std::string source;
        std::string target;
        mode_t mode;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    // Opens a level. The source folder must be writable and searchable because its entries are
    // deleted after the copy. mkdir fails on an existing target, so a level starts out empty, and
    // 0700 keeps it private to the user while it is filled.
    const auto enter = [&levels](const std::string &from, const std::string &to, mode_t mode) {
        if (::access(from.c_str(), W_OK | X_OK) != 0 || ::mkdir(to.c_str(), 0700) != 0)
            return false;
        bool listed = false;
        std::vector<std::string> names = entriesOf(from, listed);
        if (!listed)
            return false;
        levels.push_back({from, to, mode, std::move(names)});
        return true;
    };
    if (!enter(source, target, st.st_mode))
        return false;
    while (!levels.empty()) {
        Level &top = levels.back();
        if (top.next == top.names.size()) {
            // The mode is set on leaving, when no more entries have to be created inside, and by
            // chmod because the umask would trim a mode given to mkdir. The mask drops the file
            // type and keeps the permission, setuid, setgid and sticky bits: 040755 becomes 0755.
            const bool moded = ::chmod(top.target.c_str(), top.mode & 07777) == 0;
            levels.pop_back();
            if (!moded)
                return false;
            continue;
        }
        // Both paths are copied out and next is advanced before enter is called: its push_back may
        // reallocate the stack, after which top is a dangling reference.
        const std::string from = top.source + "/" + top.names[top.next];
        const std::string to = top.target + "/" + top.names[top.next];
        ++top.next;
        struct stat entry;
        if (::lstat(from.c_str(), &entry) != 0 || !deletableFlags(from, entry))
            return false;
        if (S_ISDIR(entry.st_mode) ? !enter(from, to, entry.st_mode) : !copyFile(from, to))
            return false;
    }
    return true;
}

// Does nothing for a missing path. A link to a folder is unlinked, its target left alone.
void removeTree(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        FileSystemOS::removeDir(path);
    else
        ::unlink(path.c_str());
}

// Clash means the name is taken at the destination and makes move set aborted; Failed only makes
// it return false.
enum class Outcome { Moved, Clash, Failed };

/// Copy into a staging folder of the destination, rename into place, then remove the source.
Outcome moveAcrossFileSystems(const std::string &source, const std::string &destination, const std::string &name)
{
    // Staging lies inside the destination so that the final rename stays within one file system.
    // mkdtemp overwrites the six X in place, hence the writable string.
    std::string pattern = destination + "/.moving-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        LOG(ERROR) << "Cannot create staging folder in " << LogUtils::obfuscatePath(destination) << " : "
                   << std::strerror(errno);
        return Outcome::Failed;
    }
    const std::string staging = pattern;
    const std::string parent = Nembrik::FileSystem::getParentPath(source);
    struct stat parentStat;
    // Removing the source changes its parent folder, so that folder must allow it too. This is
    // settled before the copy, not after it.
    const bool parentWritable = ::lstat(parent.empty() ? "/" : parent.c_str(), &parentStat) == 0 &&
                                deletableFlags(parent, parentStat) && ::access(parent.c_str(), W_OK | X_OK) == 0;
    const std::string staged = staging + "/" + name;
    const std::string target = destination + "/" + name;
    Outcome outcome = Outcome::Failed;
    if (!parentWritable || !copyTree(source, staged)) {
        LOG(ERROR) << "Cannot copy " << LogUtils::obfuscatePath(source) << " to another file system";
    } else if (const int code = FileSystemOS::renameNoReplace(staged, target)) {
        // EEXIST here means the name was taken while the copy was being made.
        outcome = code == EEXIST ? Outcome::Clash : Outcome::Failed;
    } else {
        outcome = Outcome::Moved;
    }
    // After a successful rename only the empty staging folder is left; otherwise this also
    // discards the partial or unused copy. The source has not been touched up to here.
    removeTree(staging);
    if (outcome != Outcome::Moved)
        return outcome;

    struct stat st;
    const bool folder = ::lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // A file that has vanished in the meantime (ENOENT) counts as moved, since its copy is in
    // place.
    if (folder ? FileSystemOS::removeDir(source) == 0 : (::unlink(source.c_str()) == 0 || errno == ENOENT))
        return Outcome::Moved;
    if (!folder) {
        // Keeping both would turn the move into a duplicate.
        ::unlink(target.c_str());
    } else {
        // Part of the source may be gone already: the complete copy at the target stays.
        LOG(ERROR) << "Cannot remove the moved folder " << LogUtils::obfuscatePath(source)
                   << ", its complete copy is at " << LogUtils::obfuscatePath(target);
    }
    return Outcome::Failed;
}

// True for a dangling link as well, which a check that follows links would report as missing.
bool lexists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

/// The path with links resolved, except a final link, which stays itself.
std::string resolvedPath(const std::string &path)
{
    const QString cleaned = QDir::cleanPath(QString::fromStdString(path));
    const QFileInfo info(cleaned);
    // Only the folder part is resolved: with /home/u linking to /data/u, the link /home/u/l
    // becomes /data/u/l, whatever l points to.
    if (info.isSymLink()) {
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        return (parent.isEmpty() ? info.absolutePath() : parent).toStdString() + "/" + info.fileName().toStdString();
    }
    // canonicalFilePath is empty for a path that does not exist; the absolute path is used then,
    // with its links unresolved.
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

// Strictly inside: a folder is not inside itself. The character after the prefix must be a
// separator, so for the folder /a/b the path /a/b/c matches and /a/bc does not. The root already
// ends in its separator and is handled apart.
bool isInside(const std::string &path, const std::string &folder)
{
    if (folder == "/")
        return path != "/";
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

bool PosixMoveToDrive::move(const std::vector<std::wstring> &sources, const std::string &destination, bool &aborted)
{
    aborted = false;
    const std::string dest = resolvedPath(destination);
    bool ok = true;
    for (const std::wstring &wide : sources) {
        // Cleaning drops a trailing separator, so that /a/b/ is handled as /a/b and its name is b.
        const std::string source = QDir::cleanPath(QString::fromStdWString(wide)).toStdString();
        const std::string name = Nembrik::FileSystem::getFileName(source);
        const std::string target = dest + "/" + name;
        if (name.empty() || !lexists(source)) {
            LOG(ERROR) << "Cannot move missing item " << LogUtils::obfuscatePath(source);
            ok = false;
            continue;
        }
        const std::string resolved = resolvedPath(source);
        // Checked before any renaming or copying, because a copy of a folder into its own subtree
        // would keep meeting its own output.
        if (dest == resolved || isInside(dest, resolved)) {
            LOG(ERROR) << "Cannot move " << LogUtils::obfuscatePath(source) << " into itself";
            aborted = true;
            ok = false;
            continue;
        }
        Outcome outcome = Outcome::Failed;
        if (lexists(target)) {
            // An item that already lies directly in the destination ends here too, since its
            // target is then the item itself.
            outcome = Outcome::Clash;
        } else if (const int code = FileSystemOS::renameNoReplace(source, target)) {
            // Only EXDEV leads to a copy; other errors would not be cured by one.
            if (code == EXDEV)
                outcome = moveAcrossFileSystems(source, dest, name);
            else if (code == EEXIST)
                outcome = Outcome::Clash;
            else
                LOG(ERROR) << "Cannot move " << LogUtils::obfuscatePath(source) << " : " << std::strerror(code);
        } else {
            outcome = Outcome::Moved;
        }
        if (outcome == Outcome::Clash) {
            LOG(WARNING) << "Not moving " << LogUtils::obfuscatePath(source) << ": "
                         << LogUtils::obfuscatePath(target) << " exists";
            aborted = true;
        }
        ok = ok && outcome == Outcome::Moved;
    }
    return ok;
}

bool moveItemsToFolder(const QStringList &items, const std::string &destination, bool &aborted,
                       const std::vector<std::string> &protectedFolders)
{
    aborted = false;
    const QString dest = QString::fromStdString(destination);
    std::vector<std::string> guarded;
    // Empty entries name no folder and are dropped before resolving.
    for (const std::string &folder : protectedFolders)
        if (!folder.empty())
            guarded.push_back(resolvedPath(folder));

    std::vector<std::wstring> sources;
    bool refused = false;
    for (const QString &item : items) {
        // The destination itself is skipped without counting as refused, so it does not turn the
        // result false.
        if (QDir::cleanPath(item) == QDir::cleanPath(dest))
            continue;
        const std::string resolved = resolvedPath(item.toStdString());
        bool keep = true;
        // With /r guarded, the items /r, /r/x and / are refused, while /rest passes. The last test
        // matters because moving a parent would carry the guarded folder along.
        for (const std::string &folder : guarded)
            keep = keep && resolved != folder && !isInside(resolved, folder) && !isInside(folder, resolved);
        if (!keep) {
            LOG(WARNING) << "Not moving " << LogUtils::obfuscatePath(item.toStdString())
                         << ": it is, holds or lies in a folder of the application";
            refused = true;
            continue;
        }
        sources.push_back(item.toStdWString());
    }
    bool moverAborted = false;
    PosixMoveToDrive mover;
    // With nothing left to move the mover is not called; the result is then true unless an item
    // was refused.
    const bool moved = sources.empty() || mover.move(sources, destination, moverAborted);
    aborted = refused || moverAborted;
    return moved && !refused;
}
