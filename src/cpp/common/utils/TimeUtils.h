#pragma once

// Unix times in the compact form "YYYYMMDDTHHMMSS".

#include <cstdint>
#include <string>

namespace Nembrik {

class TimeUtils
{
public:
    /// Local time in the compact form; "" (and a logged error) when it cannot be converted.
    static std::string unixTimeLocalToString(uint32_t unixTime);
    /// UTC time in the compact form, with "Z" appended when utcMarker is set, e.g.
    /// "19700101T000000Z" for 0; "" (and a logged error) when it cannot be converted.
    static std::string unixTimeToString(int64_t unixTime, bool utcMarker);
};

} // namespace Nembrik
