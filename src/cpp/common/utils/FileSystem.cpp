/*
 * Handles the sync library's file work, passing simple calls on to FileSystemOS, Qt or POSIX and
 * adding logic of its own for moves, folder ids and checksums. Moves try a rename first and fall
 * back to copy and delete, recursing through folders. A folder's id is cached through
 * writeFolderMetadata and readFolderMetadata and accepted only while the stamp from folderStamp
 * still matches. Checksums stream a file opened by openInputFile through OpenSSL. The only state
 * kept between calls is the digest algorithm fetched once for checksums. Callers own the streams
 * that the open functions return and must close them.
 */
#include "utils/FileSystem.h"

#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Nembrik {

namespace {

// Reader and writer both build the path here, so they agree on one file whether or not the folder
// path ends with a slash.
std::string metadataFilePath(const std::string &folderPath)
{
    return PathUtils::withTrailingSlash(folderPath) + FileSystem::kMetadataFileName;
}

/// Creation stamp of a folder as stored under "creationDate"; "" when it cannot be stat'ed.
std::string folderStamp(const std::string &path)
{
    FileStat st;
    if (FileSystemOS::getFileStat(path, &st) != 0)
        return std::string();
    // Without a birth time the inode stands in: the modification time would change with every
    // entry added, including the rewrite of the metadata file itself, and never match again.
    if (!st.hasBirthTime)
        return std::to_string(static_cast<unsigned long long>(st.st_ino));
    return std::to_string(FileSystemOS::getCreationTime(st));
}

} // namespace

std::string FileSystem::getFileName(const std::string &path)
{
    const std::size_t pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FileSystem::getParentPath(const std::string &path)
{
    return PathUtils::getParentPath(path);
}

bool FileSystem::copyFile(const std::string &source, const std::string &target)
{
    return QFile::copy(QString::fromStdString(source), QString::fromStdString(target));
}

bool FileSystem::createFolder(const std::string &path)
{
    return !path.empty() && QDir().mkpath(QString::fromStdString(path));
}

bool FileSystem::folderExists(const std::string &path)
{
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isDir();
}

bool FileSystem::pathExists(const std::string &path)
{
    // lstat looks at the link itself, so a link whose target is gone still counts as existing;
    // folderExists follows links instead.
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FileSystem::fileExists(const std::string &path)
{
    return FileSystemOS::fileExists(path);
}

int FileSystem::removeFile(const std::string &path)
{
    // Nothing to delete counts as success, while a path that names no file gives -1 because unlink
    // fails.
    if (path.empty())
        return 0;
    return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

bool FileSystem::removeFolder(const std::string &path)
{
    return FileSystemOS::removeDir(path) == 0;
}

bool FileSystem::removeFolderRecursively(const std::string &path)
{
    // The empty check matters: QDir takes an empty path as the current directory, which would then
    // be deleted with its content.
    return !path.empty() && QDir(QString::fromStdString(path)).removeRecursively();
}

bool FileSystem::renameFile(const std::string &source, const std::string &target)
{
    return FileSystemOS::renameFile(source, target) == 0;
}

bool FileSystem::moveFile(const std::string &source, const std::string &target)
{
    return FileSystemOS::moveFile(source, target);
}

bool FileSystem::moveRecursively(const std::string &source, const std::string &target)
{
    struct stat st;
    if (source.empty() || target.empty() || ::lstat(source.c_str(), &st) != 0) {
        LOG(ERROR) << "Nembrik::FileSystem::moveRecursively: cannot find "
                   << LogUtils::obfuscatePath(source);
        return false;
    }

    // The mode comes from lstat, so a link to a folder takes this branch and is moved as a link
    // instead of having its target's entries moved.
    if (!S_ISDIR(st.st_mode)) {
        if (FileSystemOS::renameNoReplace(source, target) == 0)
            return true;
        LOG(INFO) << "Cannot move file: " << LogUtils::obfuscatePath(source) << " try copy";
        // Any failed rename leads here, not just one across file systems. The result is an error
        // number, 0 for success, and is passed to strerror directly instead of errno.
        const int code = FileSystemOS::copyNoReplace(source, target);
        if (code != 0) {
            LOG(ERROR) << "Cannot copy file: " << LogUtils::obfuscatePath(source) << " : "
                       << std::strerror(code);
            return false;
        }
        // ENOENT means the source has already gone, so the move is complete; deleting the target
        // in that case could destroy the last copy.
        if (::unlink(source.c_str()) != 0 && errno != ENOENT) {
            // Keeping both would turn the move into a duplicate.
            LOG(ERROR) << "Nembrik::FileSystem::moveRecursively: cannot remove the source "
                       << LogUtils::obfuscatePath(source) << " : " << std::strerror(errno);
            ::unlink(target.c_str());
            return false;
        }
        return true;
    }

    if (FileSystemOS::renameNoReplace(source, target) == 0)
        return true;
    LOG(DEBUG) << "moving recursively";
    // mkdir fails when the target exists, so a tree is never merged into an existing folder. The
    // mask drops the file type bits and keeps the permissions: 040755 becomes 0755, from which the
    // process umask may still take bits.
    if (::mkdir(target.c_str(), st.st_mode & 07777) != 0) {
        LOG(ERROR) << "Cannot create folder item: " << LogUtils::obfuscatePath(target);
        return false;
    }
    // Names are collected before anything moves, because moving entries out of a folder while
    // readdir walks it makes the listing unreliable. It also closes the handle before the
    // recursion, so deep trees do not hold one open descriptor per level.
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(source.c_str())) {
        while (const struct dirent *entry = ::readdir(dir)) {
            const std::string name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    } else {
        LOG(ERROR) << "Cannot move item: " << LogUtils::obfuscatePath(source);
        ::rmdir(target.c_str());
        return false;
    }
    // The first failure ends the loop and leaves the remaining entries at the source. Each
    // enclosing level then logs its own folder and fails as well.
    for (const std::string &name : names) {
        if (!moveRecursively(source + "/" + name, target + "/" + name)) {
            LOG(ERROR) << "Cannot move item: " << LogUtils::obfuscatePath(source);
            return false;
        }
    }
    // rmdir removes only an empty folder, so an entry added to the source during the move makes
    // this fail instead of being lost.
    if (::rmdir(source.c_str()) != 0) {
        // The entries are at the target now; keep them there.
        LOG(ERROR) << "Nembrik::FileSystem::moveRecursively: cannot remove the emptied folder "
                   << LogUtils::obfuscatePath(source) << " : " << std::strerror(errno);
        return false;
    }
    return true;
}

std::string FileSystem::toLocalFileName(const std::string &name)
{
    return FileSystemOS::toLocalFileName(name);
}

int FileSystem::getFileStat(const std::string &path, FileStat *st)
{
    return FileSystemOS::getFileStat(path, st);
}

int64_t FileSystem::getFileSize(FILE *file)
{
    if (file == nullptr)
        return -1;
    // The size is found by seeking to the end and back, so the stream must be seekable; a pipe
    // gives -1. Seeking also flushes pending output, so bytes written but still buffered are
    // counted.
    const off_t position = ::ftello(file);
    if (position < 0 || ::fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ::ftello(file);
    if (::fseeko(file, position, SEEK_SET) != 0)
        return -1;
    return size;
}

FILE *FileSystem::openOutputFile(const std::string &path, const char *mode)
{
    if (path.empty() || mode == nullptr)
        return nullptr;
    // The "e" flag, as in "wb" turned into "wbe", keeps child processes started later from
    // inheriting the descriptor.
    const std::string withCloexec = std::string(mode) + "e";
    return ::fopen(path.c_str(), withCloexec.c_str());
}

FILE *FileSystem::openInputFile(const std::string &path, const char *mode)
{
    if (path.empty() || mode == nullptr)
        return nullptr;
    // Without O_CREAT or O_TRUNC the call can neither create nor empty a file, whatever the mode
    // says. The mode should be a reading one, to match the read-only descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose releases both; on failure it still
    // belongs to this function and has to be closed here.
    FILE *file = ::fdopen(fd, mode);
    if (file == nullptr)
        ::close(fd);
    return file;
}

int FileSystem::seek(FILE *file, int64_t offset, int origin)
{
    return FileSystemOS::seek(file, offset, origin);
}

int64_t FileSystem::tell(FILE *file)
{
    return file == nullptr ? -1 : static_cast<int64_t>(::ftello(file));
}

bool FileSystem::getFileLuid(const std::string &path, std::string &luid)
{
    return FileSystemOS::getFileId(path, luid);
}

bool FileSystem::getFolderLuid(const std::string &path, std::string &luid)
{
    const std::string stamp = folderStamp(path);
    FolderMetadata stored;
    readFolderMetadata(path, {"id", "creationDate"}, stored); // a missing file yields no keys

    luid = stored["id"];
    // An empty stamp must not match, since a missing stored stamp is empty too and would pass as
    // equal. Example: a copied folder brings along "creationDate" 500, but its own stamp is 900,
    // so the copied id is rejected and a new one taken.
    if (!luid.empty() && !stamp.empty() && stored["creationDate"] == stamp)
        return true;

    if (!FileSystemOS::getFileId(path, luid)) {
        luid.clear();
        return false;
    }
    // The result is ignored because the luid is already valid without the cache; a failed write
    // only means that the next call finds no matching stamp and asks for the id again.
    writeFolderMetadata(path, {{"id", luid}, {"creationDate", stamp}}); // retried on the next call
    return true;
}

bool FileSystem::readFolderMetadata(const std::string &folderPath,
                                    const std::vector<std::string> &keys, FolderMetadata &metadata)
{
    metadata.clear();
    if (folderPath.empty())
        return false;
    const std::string filePath = metadataFilePath(folderPath);
    if (!fileExists(filePath))
        return false;
    QFile file(QString::fromStdString(filePath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    const FolderMetadata entries = FileSystemOS::parseMetadata(
        std::string(content.constData(), static_cast<std::size_t>(content.size())));
    // Keys absent from the file are left out of the result without an error, so true does not
    // promise that a requested key is present.
    for (const std::string &key : keys) {
        const auto it = entries.find(key);
        if (it != entries.end())
            metadata[key] = it->second;
    }
    return true;
}

bool FileSystem::writeFolderMetadata(const std::string &folderPath, const FolderMetadata &metadata)
{
    if (folderPath.empty())
        return false;
    return FileSystemOS::writeMetadataFile(metadataFilePath(folderPath), metadata);
}

std::string FileSystem::getFileChecksum(const std::string &path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(path.empty() ? nullptr : openInputFile(path, "rb"), &std::fclose);
    struct stat st;
    // The check uses the opened stream, not the path, so type and size belong to the very file
    // being hashed. A folder can also be opened read-only, hence the test for a regular file.
    if (!file || ::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG(ERROR) << "Cannot open file to generate md5 for a file: " << LogUtils::obfuscatePath(path);
        return std::string();
    }
    // Streamed through OpenSSL in blocks of at most 1 MiB: the scan hashes every new or changed
    // file. A smaller file is read in one block of its size and one byte more, which finds its end;
    // the block is not zeroed first (fread fills it).
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Fetched once: a fetch per file looks the algorithm up among the providers again.
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    bool ok = context && EVP_DigestInit_ex(context.get(), md5 != nullptr ? md5 : EVP_md5(), nullptr) == 1;
    // A 10-byte file gets an 11-byte block: the first read returns 10, which is short and ends the
    // loop. An empty file gets 1 byte, so the block size is never 0. A 3 MiB file takes three full
    // reads and a fourth that returns 0.
    const std::size_t blockSize = static_cast<std::size_t>(std::min<off_t>(st.st_size + 1, off_t{1} << 20));
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    while (ok) {
        const std::size_t read = std::fread(buffer.get(), 1, blockSize, file.get());
        if (read > 0)
            ok = EVP_DigestUpdate(context.get(), buffer.get(), read) == 1;
        // A short read means either the end or an error. Without the ferror test, a file read only
        // in part would yield a plausible but wrong checksum.
        if (read < blockSize) {
            ok = ok && !std::ferror(file.get());
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
    if (!ok) {
        LOG(ERROR) << "Cannot generate md5 for a file: " << LogUtils::obfuscatePath(path);
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3f gives '3', then 'f'.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}

int FileSystem::getDiskSpace(const char *path, uint64_t &total, uint64_t &free)
{
    return FileSystemOS::getDiskSpace(path, total, free);
}

bool FileSystem::isOnNetworkDrive(const std::string &path)
{
    return FileSystemOS::isOnNetworkDrive(path);
}

bool FileSystem::isOnRemovableDrive(const std::string &path)
{
    return FileSystemOS::isOnRemovableDrive(path);
}

} // namespace Nembrik
