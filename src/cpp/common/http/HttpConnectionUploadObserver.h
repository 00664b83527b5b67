#pragma once

#include <cstdint>

namespace Nembrik {

/// Receives the upload progress of the requests of an HTTP connection while it is set there.
/// The position is offset + bytes sent by the current request, so a resumed upload counts from
/// the bytes already on the server.
class HttpConnectionUploadObserver
{
public:
    virtual ~HttpConnectionUploadObserver() = default;

    /// Bytes of the body sent so far by the current request (running, not a delta).
    virtual void uploadProgress(int64_t bytesSent) { m_totalSent = m_offset + bytesSent; }
    /// Bytes already on the server before the current request.
    virtual void setOffset(int64_t offset) { m_offset = offset; }

    int64_t getOffset() const { return m_offset; }
    int64_t getTotalSent() const { return m_totalSent; }

protected:
    int64_t m_offset = 0;
    int64_t m_totalSent = 0;
};

} // namespace Nembrik
