/*
 * Turns Unix times into compact date texts, in local time or in UTC. Both methods split the time
 * into fields with a reentrant library call and pass them to compactTime, so the forms differ only
 * in the zone and the optional "Z".
 */
#include "utils/TimeUtils.h"

#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <cerrno>
#include <ctime>

namespace Nembrik {

namespace {

std::string compactTime(const struct tm &t)
{
    std::string text;
    // tm_year 124 with tm_mon 0 gives "202401"; widening the year first avoids an int overflow.
    StringUtils::format(text, "%lld%02d%02dT%02d%02d%02d", static_cast<long long>(t.tm_year) + 1900,
                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

} // namespace

std::string TimeUtils::unixTimeLocalToString(uint32_t unixTime)
{
    // The unsigned argument means that times before 1970 cannot be expressed here.
    const auto time = static_cast<time_t>(unixTime);
    struct tm local;
    if (!localtime_r(&time, &local)) {
        LOG(ERROR) << "Nembrik::TimeUtils::unixTimeLocalToString: error in localtime_r (code "
                   << errno << ")";
        return std::string();
    }
    return compactTime(local);
}

std::string TimeUtils::unixTimeToString(int64_t unixTime, bool utcMarker)
{
    const auto time = static_cast<time_t>(unixTime);
    struct tm utc;
    if (!gmtime_r(&time, &utc)) {
        LOG(ERROR) << "Nembrik::TimeUtils::unixTimeToString: error in gmtime_r (code " << errno << ")";
        return std::string();
    }
    std::string text = compactTime(utc);
    if (utcMarker)
        text += 'Z';
    return text;
}

} // namespace Nembrik
