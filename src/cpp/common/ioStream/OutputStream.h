#pragma once

#include "ioStream/OutputStreamObserver.h"

#include <cstdint>

namespace Nembrik {

/// Sink of a response body. Used by one thread at a time.
class OutputStream
{
public:
    OutputStream() = default;
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;
    virtual ~OutputStream() = default;

    /// writeBuffer, then, when it stored something (result not negative), tells the observer the
    /// stored length. Returns the result of writeBuffer.
    virtual int64_t write(const char *bytes, int64_t length);
    /// Stores length bytes; the number stored (always all of them), or -1.
    virtual int64_t writeBuffer(const char *bytes, int64_t length) = 0;
    virtual int close() = 0;
    /// Bytes held.
    virtual int64_t size() = 0;
    /// Expected total, kept by the observer; nothing / 0 without one.
    virtual void setTotalSize(int64_t size);
    virtual int64_t getTotalSize();
    /// Starts the body again from its beginning.
    virtual void reset() = 0;
    virtual bool isFileStream() const = 0;

    /// Attaches an observer that the stream does not own; it must outlive the writes.
    void setObserver(OutputStreamObserver *observer) { m_observer = observer; }

protected:
    int64_t m_writtenBytes = 0;
    OutputStreamObserver *m_observer = nullptr;
};

} // namespace Nembrik
