#pragma once

#include <QIODevice>

#include <cstdint>
#include <cstdio>

namespace Nembrik {

/// Read-only, random-access device over a slice [start, start + length) of an open file. Reads
/// with pread, so the file's own position is left alone, and never closes the file. A file that
/// ends before the slice does makes the read fail instead of stalling the upload.
class UploadFileDevice : public QIODevice
{
    Q_OBJECT
public:
    UploadFileDevice(FILE *file, int64_t start, int64_t length, QObject *parent = nullptr);

    /// Only QIODevice::ReadOnly; false without a file.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    int m_fd;
    int64_t m_start;
    int64_t m_length;
};

} // namespace Nembrik
