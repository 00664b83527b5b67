/*
 * Presents a byte range of an open file to Qt as a device whose position 0 is the start of the
 * range.
 */
#include "http/UploadFileDevice.h"

#include <cerrno>
#include <unistd.h>

namespace Nembrik {

UploadFileDevice::UploadFileDevice(FILE *file, int64_t start, int64_t length, QObject *parent)
    : QIODevice(parent), m_fd(file ? fileno(file) : -1), m_start(start), m_length(length)
{
}

bool UploadFileDevice::open(OpenMode mode)
{
    // Unbuffered is optional for the caller, as it is added below anyway; other extra flags, such
    // as Text, are refused.
    if (m_fd < 0 || m_start < 0 || m_length < 0 || (mode & ~QIODevice::Unbuffered) != ReadOnly)
        return false;
    return QIODevice::open(ReadOnly | Unbuffered);
}

qint64 UploadFileDevice::readData(char *data, qint64 maxSize)
{
    const int64_t offset = pos();
    // With start 400, length 600 and position 500, at most 100 bytes are read, from file offset
    // 900.
    const int64_t wanted = std::min<int64_t>(maxSize, m_length - offset);
    if (wanted <= 0)
        return 0;
    ssize_t got;
    do {
        got = ::pread(m_fd, data, static_cast<size_t>(wanted), static_cast<off_t>(m_start + offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        setErrorString(got == 0 ? QStringLiteral("file ended before the upload did")
                                : QStringLiteral("file read failed"));
        return -1;
    }
    return got;
}

} // namespace Nembrik
