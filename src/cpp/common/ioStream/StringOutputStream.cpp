/*
 * Appends a body to a string, testing for zero length first so that an empty write with null bytes
 * succeeds.
 */
#include "ioStream/StringOutputStream.h"

namespace Nembrik {

int64_t StringOutputStream::writeBuffer(const char *bytes, int64_t length)
{
    if (length == 0)
        return 0;
    if (length < 0 || bytes == nullptr)
        return -1;
    m_text.append(bytes, static_cast<std::size_t>(length));
    return length;
}

} // namespace Nembrik
