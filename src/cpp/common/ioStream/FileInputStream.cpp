/*
 * Opens a file for an upload, records its size once and keeps later seeks within that size.
 */
#include "ioStream/FileInputStream.h"

#include "utils/FileSystem.h"
#include "utils/Logging.h"

namespace Nembrik {

FileInputStream::FileInputStream(const std::string &path)
{
    if (path.empty()) {
        LOG(ERROR) << "FileInputStream error: empty file path";
        return;
    }
    m_file = FileSystem::openInputFile(path, "rb");
    if (m_file == nullptr)
        return;
    const int64_t size = FileSystem::getFileSize(m_file);
    m_size = size > 0 ? size : 0;
    // Whatever the size query did to the position, reading starts at byte 0.
    FileSystem::seek(m_file, 0, SEEK_SET);
}

FileInputStream::~FileInputStream()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

int64_t FileInputStream::getPosition() const
{
    return m_file != nullptr ? FileSystem::tell(m_file) : 0;
}

int FileInputStream::seek(int64_t position)
{
    // The size itself is allowed as a position; it leaves 0 bytes to upload.
    if (m_file == nullptr || position < 0 || position > m_size)
        return -1;
    return FileSystem::seek(m_file, position, SEEK_SET);
}

} // namespace Nembrik
