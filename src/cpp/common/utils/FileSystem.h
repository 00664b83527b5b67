#pragma once

// Portable file-system facade of the sync library: static functions over UTF-8 paths with "/"
// separators. Nothing throws; failures come back as false, -1, null or "" and are logged where
// stated. Operations that need the operating system go to Nembrik::FileSystemOS.

#include "platform/filesystem/FileSystemOS.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Nembrik {

class FileSystem
{
public:
    /// Text after the last "/"; the whole path without "/"; "" when the path ends with "/".
    static std::string getFileName(const std::string &path);
    /// Text before the last "/"; the whole path without "/"; "" when the only "/" is the first.
    static std::string getParentPath(const std::string &path);

    /// Copies a file; an existing target is never overwritten (the copy fails).
    static bool copyFile(const std::string &source, const std::string &target);
    /// Creates the folder and missing parents; true when it exists afterwards.
    static bool createFolder(const std::string &path);
    static bool folderExists(const std::string &path);
    /// A file, folder or link exists at the path.
    static bool pathExists(const std::string &path);
    /// A regular file that can be opened for reading (FileSystemOS::fileExists).
    static bool fileExists(const std::string &path);

    /// 0 for an empty path; else 0 when the file was deleted, -1 on failure.
    static int removeFile(const std::string &path);
    /// Deletes a folder tree without following links (FileSystemOS::removeDir).
    static bool removeFolder(const std::string &path);
    /// Qt's recursive removal (links are removed, not followed).
    static bool removeFolderRecursively(const std::string &path);

    /// Rename replacing an existing target file (FileSystemOS::renameFile returned 0).
    static bool renameFile(const std::string &source, const std::string &target);
    /// FileSystemOS::moveFile: a failed move leaves the target as it was.
    static bool moveFile(const std::string &source, const std::string &target);
    /*
     * Moves a file or a folder tree to a target that must not exist yet. A rename is tried
     * first; otherwise (another file system) a folder is recreated at the target and its entries
     * moved one by one, then the emptied source folder is removed; a file is copied, verified,
     * and its source removed (when the source cannot be removed, the copy is deleted again and
     * the move fails). Links are moved as links. On failure entries moved so far stay moved.
     */
    static bool moveRecursively(const std::string &source, const std::string &target);

    static std::string toLocalFileName(const std::string &name);
    /// FileSystemOS::getFileStat: 0 when the item exists, -1 otherwise.
    static int getFileStat(const std::string &path, FileStat *st);

    /// Size of an open stream, its position restored; -1 for null or on error.
    static int64_t getFileSize(FILE *file);
    /// fopen with the mode (close-on-exec added); null for an empty path or mode, or on failure.
    static FILE *openOutputFile(const std::string &path, const char *mode);
    /// Opens an existing file for reading and wraps it in a stream with the mode; other
    /// processes may still rename, change or delete the file meanwhile. Null on failure.
    static FILE *openInputFile(const std::string &path, const char *mode);
    /// 64-bit seek (0 on success) and position (-1 on error).
    static int seek(FILE *file, int64_t offset, int origin);
    static int64_t tell(FILE *file);

    /// luid of a file: its inode number in decimal.
    static bool getFileLuid(const std::string &path, std::string &luid);
    /*
     * luid of a folder, kept in its ".syncmetadata" file as "id" together with the folder's
     * creation stamp ("creationDate"). The stored id is returned while the stored stamp equals
     * the folder's current one; otherwise the id is taken anew from the folder's inode and the
     * file rewritten. A rename or move within the file system keeps the id; a copy gets its own.
     * The stamp is the birth time in seconds (low 32 bits, decimal); where the file system has
     * no birth time, the inode number stands in, which likewise stays with a rename and differs
     * for a copy. False (luid empty) when the folder cannot be stat'ed.
     */
    static bool getFolderLuid(const std::string &path, std::string &luid);

    /// Name of the metadata file in every synced folder.
    static constexpr const char *kMetadataFileName = ".syncmetadata";
    /// Reads the requested keys of the folder's metadata file into metadata (cleared first).
    /// False for an empty folder path or when the file is missing or unreadable.
    static bool readFolderMetadata(const std::string &folderPath,
                                   const std::vector<std::string> &keys, FolderMetadata &metadata);
    /// Merges metadata into the folder's metadata file (FileSystemOS::writeMetadataFile).
    static bool writeFolderMetadata(const std::string &folderPath, const FolderMetadata &metadata);

    /// MD5 of the file's content as 32 lower-case hex digits, read in chunks; "" on failure.
    static std::string getFileChecksum(const std::string &path);

    /// FileSystemOS::getDiskSpace: 0, 1010 or an errno.
    static int getDiskSpace(const char *path, uint64_t &total, uint64_t &free);
    static bool isOnNetworkDrive(const std::string &path);
    static bool isOnRemovableDrive(const std::string &path);
};

} // namespace Nembrik
