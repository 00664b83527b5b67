/*
 * Checks how TimeUtils writes Unix times in the compact date form, in UTC and in local time. Each
 * test picks its own time zone through the fixture, which puts the former one back afterwards, so
 * the results do not depend on the machine.
 */
#include "utils/TimeUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

using Nembrik::TimeUtils;

namespace {

// Sets TZ for one test and restores it.
class TimeUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        // Remembers whether TZ existed at all, since unset and empty mean different things.
        m_hadTz = tz != nullptr;
        m_tz = tz ? tz : "";
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void setTz(const char *tz)
    {
        setenv("TZ", tz, 1);
        // Makes the C library read the new TZ value before a conversion uses it.
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(TimeUtilsTest, UtcCompactForm)
{
    setTz("XST-05:30"); // must not matter
    EXPECT_EQ(TimeUtils::unixTimeToString(0, true), "19700101T000000Z");
    EXPECT_EQ(TimeUtils::unixTimeToString(0, false), "19700101T000000");
    EXPECT_EQ(TimeUtils::unixTimeToString(1706792709, true), "20240201T130509Z");
    // One second before the epoch: negative times count backwards into 1969.
    EXPECT_EQ(TimeUtils::unixTimeToString(-1, false), "19691231T235959");
    // The year would not fit the calendar fields, and the failure shows as an empty string.
    EXPECT_EQ(TimeUtils::unixTimeToString(std::numeric_limits<int64_t>::max(), true), "");
}

TEST_F(TimeUtilsTest, LocalCompactForm)
{
    setTz("XST-05:30");
    // A zone name with a minus sign lies east of UTC, so midnight becomes 05:30.
    EXPECT_EQ(TimeUtils::unixTimeLocalToString(0), "19700101T053000");
    setTz("UTC0");
    EXPECT_EQ(TimeUtils::unixTimeLocalToString(1706792709), "20240201T130509");
    // The 32-bit time is unsigned: its largest value lies in 2106, not before 1970.
    EXPECT_EQ(TimeUtils::unixTimeLocalToString(std::numeric_limits<uint32_t>::max()), "21060207T062815");
}

} // namespace
