#pragma once

#include "ioStream/OutputStream.h"

#include <cstdio>
#include <string>

namespace Nembrik {

/*
 * Writes a body into a file. An existing file is kept and written after its last byte, so a
 * download resumes where it stopped; size() starts at the file's length. The file is closed by
 * close() or the destructor.
 */
class FileOutputStream : public OutputStream
{
public:
    explicit FileOutputStream(const std::string &path);
    ~FileOutputStream() override;

    /// Stores every byte and flushes; -1 (nothing counted) on a short write or a failed flush,
    /// and when no file is open.
    int64_t writeBuffer(const char *bytes, int64_t length) override;
    /// The result of fclose; 1 when no file is open.
    int close() override;
    int64_t size() override { return m_writtenBytes; }
    /// Truncates the file to 0 and writes from its start; the observer's position becomes 0.
    /// When the file cannot be truncated it is closed, so that later writes fail rather than
    /// leave old bytes behind the new end.
    void reset() override;
    bool isFileStream() const override { return true; }

private:
    FILE *m_file = nullptr;
};

} // namespace Nembrik
