#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Nembrik {

/*
 * Source of an upload body: a file opened for reading, with its size taken at open. The file
 * stays open for the stream's life; when the user renames or moves it meanwhile, the same data
 * is still read. The HTTP connection reads through getFile() from the current position.
 */
class FileInputStream
{
public:
    explicit FileInputStream(const std::string &path);
    FileInputStream(const FileInputStream &) = delete;
    FileInputStream &operator=(const FileInputStream &) = delete;
    virtual ~FileInputStream();

    /// Current position; 0 when no file is open.
    int64_t getPosition() const;
    /// Size taken at open; 0 when no file is open.
    int64_t getSize() const { return m_size; }
    /// Seeks to position (0 to the size); 0 on success, -1 beyond the size, when negative or
    /// when no file is open.
    int seek(int64_t position);
    /// The open stream (null when none); still owned by this object.
    FILE *getFile() const { return m_file; }

private:
    FILE *m_file = nullptr;
    int64_t m_size = 0;
};

} // namespace Nembrik
