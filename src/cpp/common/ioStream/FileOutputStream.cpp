/*
 * Appends data to a file and can empty it again. Opening keeps existing content and moves to its
 * end, so m_writtenBytes starts at the size found there. writeBuffer raises it only after a
 * successful flush, and reset() takes it and the observer back to 0.
 */
#include "ioStream/FileOutputStream.h"

#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Nembrik {

FileOutputStream::FileOutputStream(const std::string &path)
{
    if (path.empty()) {
        LOG(ERROR) << "FileOutputStream error: empty file path";
        return;
    }
    // "r+b" keeps the content but fails for a missing file, which "w+b" then creates. Trying "w+b"
    // first would empty an existing file.
    m_file = FileSystem::openOutputFile(path, "r+b");
    if (m_file == nullptr)
        m_file = FileSystem::openOutputFile(path, "w+b");
    if (m_file == nullptr) {
        LOG(ERROR) << "Nembrik::FileOutputStream::FileOutputStream: Cannot open file for output "
                      "stream "
                   << LogUtils::obfuscatePath(path);
        return;
    }
    const int64_t existing = FileSystem::getFileSize(m_file);
    if (existing >= 0 && FileSystem::seek(m_file, existing, SEEK_SET) == 0)
        m_writtenBytes = existing;
}

FileOutputStream::~FileOutputStream()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

int64_t FileOutputStream::writeBuffer(const char *bytes, int64_t length)
{
    if (length == 0)
        return 0;
    if (m_file == nullptr) {
        LOG(ERROR) << "FileOutputStream::write error: file is not opened";
        reset();
        return -1;
    }
    if (length < 0 || bytes == nullptr) {
        LOG(ERROR) << "Nembrik::FileOutputStream::writeBuffer: invalid buffer";
        return -1;
    }

    std::size_t remaining = static_cast<std::size_t>(length);
    const char *next = bytes;
    while (remaining > 0) {
        const std::size_t written = std::fwrite(next, 1, remaining, m_file);
        if (written == 0)
            break;
        next += written;
        remaining -= written;
    }
    // fwrite may only fill the stdio buffer. Flushing makes an error such as a full disk show in
    // this call.
    if (remaining > 0 || std::fflush(m_file) != 0) {
        LOG(ERROR) << "Nembrik::FileOutputStream::writeBuffer: error writing to stream ["
                   << std::strerror(errno) << "]";
        std::clearerr(m_file);
        return -1;
    }
    m_writtenBytes += length;
    return length;
}

int FileOutputStream::close()
{
    if (m_file == nullptr)
        return 1;
    // fclose gives up the stream even when it fails, so the pointer is cleared either way and the
    // destructor cannot close it twice.
    const int result = std::fclose(m_file);
    m_file = nullptr;
    return result;
}

void FileOutputStream::reset()
{
    if (m_file == nullptr)
        return;
    // Buffered bytes must go out before the cut. ftruncate does not move the position, so without
    // the seek the next write would leave a gap of zeros.
    std::fflush(m_file);
    if (::ftruncate(::fileno(m_file), 0) != 0 || FileSystem::seek(m_file, 0, SEEK_SET) != 0) {
        LOG(ERROR) << "Nembrik::FileOutputStream::reset: cannot truncate the file ["
                   << std::strerror(errno) << "]";
        // With the file closed, later writes fail instead of adding to the old content.
        close();
    }
    m_writtenBytes = 0;
    if (m_observer != nullptr)
        m_observer->setPosition(0);
}

} // namespace Nembrik
