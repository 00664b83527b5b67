/*
 * Passes a body to the subclass's writeBuffer first and tells the optional observer afterwards, so
 * a failed write is not counted as progress.
 */
#include "ioStream/OutputStream.h"

namespace Nembrik {

int64_t OutputStream::write(const char *bytes, int64_t length)
{
    const int64_t stored = writeBuffer(bytes, length);
    if (stored >= 0 && m_observer != nullptr)
        m_observer->bytesWritten(stored);
    return stored;
}

void OutputStream::setTotalSize(int64_t size)
{
    if (m_observer != nullptr)
        m_observer->setTotalSize(size);
}

int64_t OutputStream::getTotalSize()
{
    return m_observer != nullptr ? m_observer->getTotalSize() : 0;
}

} // namespace Nembrik
