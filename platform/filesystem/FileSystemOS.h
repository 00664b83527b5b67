#pragma once

// POSIX file-system operations behind Nembrik::FileSystem. Paths are UTF-8 with "/" separators.
// Nothing here follows a symbolic link while walking or moving a tree, and nothing replaces an
// existing target unless the operation says it does.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Nembrik {

/// Key-value content of a folder's ".syncmetadata" file, sorted by key.
using FolderMetadata = std::map<std::string, std::string>;

/// stat(2) record of an item plus its birth time where the file system reports one
/// (ext4, btrfs, xfs and tmpfs do; NFS, FAT and many FUSE file systems do not).
struct FileStat : public ::stat
{
    bool hasBirthTime = false;
    int64_t birthTime = 0;     // seconds since 1970 UTC; meaningful with hasBirthTime
    int64_t birthTimeNsec = 0; // nanoseconds within that second
};

class FileSystemOS
{
public:
    /// Error code of getDiskSpace when a missing folder cannot be created or measured.
    static constexpr int DiskSpaceFolderError = 1010;

    /// True when the path names a regular file that can be opened for reading.
    /// A folder, a FIFO or an unreadable file gives false.
    static bool fileExists(const std::string &path);

    /// 64-bit fseeko; 0 on success, -1 on failure or a null stream.
    static int seek(FILE *file, int64_t offset, int origin);

    /// Identity text of the item: its inode number in decimal. False when it cannot be
    /// stat'ed; id is then left unchanged.
    static bool getFileId(const std::string &path, std::string &id);

    /// Creation time of the record: the birth time where there is one, else the modification
    /// time (never st_ctime, which changes on every rename and entry update), low 32 bits.
    static uint32_t getCreationTime(const FileStat &st);

    /// Drive letters do not exist here: always empty.
    static std::vector<char> getDriveLetters();
    /// Mount points of network and/or removable file systems, in mount-table order.
    static std::vector<std::string> getDrives(bool network, bool removable);
    /// The deepest mount strictly containing the path is a network (removable) file system.
    /// A path equal to a mount point belongs to the mount above it.
    static bool isOnNetworkDrive(const std::string &path);
    static bool isOnRemovableDrive(const std::string &path);

    /*
     * Renames source to target, replacing an existing target file atomically.
     * Returns 0 on success, EINVAL when either path is empty, EISDIR when the target is a folder,
     * otherwise the errno of the failure. Across file systems (EXDEV) a regular file is copied
     * into a temporary file beside the target, verified, synced and renamed over the target;
     * the source is removed afterwards. On failure the target is untouched and the source stays,
     * except when the source cannot be removed after a completed copy: the target then holds the
     * copy, the source stays as well and the errno of the removal is returned.
     */
    static int renameFile(const std::string &source, const std::string &target);

    /// renameFile with an error log; false on failure. A failed move leaves the target as it was.
    static bool moveFile(const std::string &source, const std::string &target);

    /*
     * Renames source to target without ever replacing an existing target (EEXIST then).
     * 0 on success, else the errno; never copies. renameat2 with RENAME_NOREPLACE; where the
     * file system lacks it, moveByLink; where it has no hard links either (or for a folder), a
     * check for the target followed by rename(2), the one form that is not atomic.
     */
    static int renameNoReplace(const std::string &source, const std::string &target);

    /// Moves a non-folder by a hard link at target, which link(2) refuses when the name is taken
    /// (EEXIST), then the removal of source. 0 on success, else the errno (EPERM for a folder or
    /// a file system without hard links); on failure source stays and target is as it was.
    static int moveByLink(const std::string &source, const std::string &target);

    /*
     * Copies source to a new item at target without replacing an existing one: a regular file
     * through a verified, synced temporary file (mode and times kept), a symbolic link as a new
     * link with the same content. 0 on success, else the errno; on failure nothing is left at
     * the target.
     */
    static int copyNoReplace(const std::string &source, const std::string &target);

    /// The local name of a server item name: unchanged.
    static std::string toLocalFileName(const std::string &name);

    /*
     * Deletes a folder tree. Symbolic links are removed themselves, never followed; a path that
     * is itself a link is unlinked. Goes on past entries it cannot delete and returns -1 when the
     * folder itself stays; 0 when it is gone. An empty path gives -1.
     */
    static int removeDir(const std::string &path);

    /// stat(2) of the path (one trailing "/" dropped, except for "/") plus its birth time.
    /// 0 on success; -1 on failure, for an empty path or a null record.
    static int getFileStat(const std::string &path, FileStat *st);

    /*
     * Size and free space of the file system holding path (null or empty: the current folder).
     * A missing folder is created (one level) and measured again; when that fails the result is
     * DiskSpaceFolderError. Other failures give their errno; 0 on success. free is what an
     * unprivileged process may still write (the blocks reserved for root do not count). total
     * and free are meaningful only with result 0.
     */
    static int getDiskSpace(const char *path, uint64_t &total, uint64_t &free);

    /*
     * Merges metadata into the key-value file at filePath: existing entries stay unless the map
     * replaces them; lines are written sorted by key, each "key=value\n". The file is replaced
     * atomically (temporary file in the same folder, then rename), so a failure leaves the old
     * file intact. False when the old file cannot be read or the new one cannot be written.
     * Nothing is synced to disk (a first pass writes one file per folder): after a crash the
     * file may be the old one, empty or missing, never a mix, and its readers take what is
     * missing as unknown.
     */
    static bool writeMetadataFile(const std::string &filePath, const FolderMetadata &metadata);

    /*
     * Replaces the file at filePath with content through a temporary file in its folder. Every
     * write and the final flush are checked before the rename (QSaveFile::commit reports success
     * when its own flush fails, e.g. on a full disk): on any failure the old file stays, the
     * temporary goes, and errorText gets the reason.
     */
    static bool replaceFileContent(const std::string &filePath, const std::string &content,
                                   std::string &errorText);

    /// Entries of a metadata file's content: lines split at "\n" (empty lines skipped), each
    /// line split at "="; a line with other than exactly two parts is dropped; later lines win.
    static FolderMetadata parseMetadata(const std::string &content);
};

} // namespace Nembrik
