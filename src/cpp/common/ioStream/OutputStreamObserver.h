#pragma once

#include <cstdint>

namespace Nembrik {

/// Watches an output stream: counts the bytes stored and holds the expected total size.
/// The download progress observer implements it.
class OutputStreamObserver
{
public:
    virtual ~OutputStreamObserver() = default;
    /// count bytes were just stored.
    virtual void bytesWritten(int64_t count) = 0;
    /// The stream now holds count bytes (0 after a reset); nothing is reported.
    virtual void setPosition(int64_t count) = 0;
    virtual void setTotalSize(int64_t size) = 0;
    virtual int64_t getTotalSize() = 0;
};

} // namespace Nembrik
