#pragma once

#include "ioStream/OutputStream.h"

#include <string>

namespace Nembrik {

/// Collects a body in memory (JSON replies).
class StringOutputStream : public OutputStream
{
public:
    StringOutputStream() = default;

    /// Appends the bytes; the length, or -1 for a negative length or null bytes.
    int64_t writeBuffer(const char *bytes, int64_t length) override;
    int close() override { return 0; }
    int64_t size() override { return static_cast<int64_t>(m_text.size()); }
    void reset() override { m_text.clear(); }
    bool isFileStream() const override { return false; }

    const std::string &getString() const { return m_text; }

private:
    std::string m_text;
};

} // namespace Nembrik
