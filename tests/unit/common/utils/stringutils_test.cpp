/*
 * Checks the text helpers of StringUtils: formatting, replacing, splitting, comparing, conversion
 * to UTF-16 and back, URL and JSON encoding, and the suffix for conflict names. Several tests
 * switch the process to a German locale to show that results do not follow it, and put the former
 * locale back at the end. Time zone and locale are process-wide state, so a test that changes them
 * has to restore them for those that run later. Failure and empty input are covered beside the
 * normal cases, because the helpers report them through the returned value.
 */
#include "utils/StringUtils.h"
#include "utils/cJSON.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using Nembrik::StringUtils;

namespace {

using Strings = std::vector<std::string>;

TEST(StringUtilsFormat, PrintsInTheCLocaleAndReturnsLength)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // German writes a decimal comma, so a formatter that followed the locale would give 002,2. If
    // the locale is missing, setlocale changes nothing, and leaving the test here needs no
    // restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    std::string out = "old";
    // The integer is one beyond the range in which a double holds each whole number, so a detour
    // through double would alter it. 2.25 is an exact tie and rounds to the even digit, 2.2. The
    // length is 6 + 17 + 1 + 5 = 29.
    EXPECT_EQ(StringUtils::format(out, "%s/%" PRId64 "/%05.1f", "items", INT64_C(-9007199254740993), 2.25), 29);
    EXPECT_EQ(out, "items/-9007199254740993/002.2");
    // The result must be built before out is overwritten, since the argument points into it. Two
    // brackets bring 29 characters to 31.
    EXPECT_EQ(StringUtils::format(out, "<%s>", out.c_str()), 31); // the argument is the out text
    EXPECT_EQ(out, "<items/-9007199254740993/002.2>");
    EXPECT_EQ(StringUtils::format(out, "%s", ""), 0);
    EXPECT_EQ(out, "");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(StringUtilsFormat, FormatErrorGivesMinusOne)
{
    // In the C locale a wide character beyond ASCII cannot be converted.
    const wchar_t unencodable[] = {static_cast<wchar_t>(0xE9), 0};
    // Old content shows that a failed format clears the target and does not leave stale text
    // behind.
    std::string out = "old";
    EXPECT_EQ(StringUtils::format(out, "%ls", unencodable), -1);
    EXPECT_EQ(out, "");
}

// A row for both replace tests; they differ in how they treat an empty search text.
struct ReplaceCase
{
    const char *text, *what, *with, *expected;
};

TEST(StringUtilsReplace, ReplaceFirst)
{
    for (const ReplaceCase &c : {
             // Just the first of the two matches changes. An empty search text matches at the
             // start, so the replacement is put in front.
             ReplaceCase{"a/b/a", "a", "x", "x/b/a"},
             ReplaceCase{"root/dir/file", "root/", "", "dir/file"},
             ReplaceCase{"root/dir", "other/", "x", "root/dir"}, // absent: unchanged, not blanked
             ReplaceCase{"ab", "abc", "x", "ab"},                // longer than the text
             ReplaceCase{"ab", "", "x", "xab"},
         })
        EXPECT_EQ(StringUtils::replaceFirst(c.text, c.what, c.with), c.expected) << c.text << " " << c.what;
}

TEST(StringUtilsReplace, ReplaceAll)
{
    for (const ReplaceCase &c : {
             // Each of the three letters becomes two, giving six. An empty search text changes
             // nothing here, which also rules out an endless loop.
             ReplaceCase{"aaa", "a", "aa", "aaaaaa"}, // inserted text is not searched again
             ReplaceCase{"a''b''", "''", "'", "a'b'"},
             ReplaceCase{"abc", "x", "y", "abc"},
             ReplaceCase{"abc", "", "y", "abc"},
             ReplaceCase{"a-b-c", "-", "", "abc"},
         }) {
        // replaceAll edits its argument in place, so the literal is copied first.
        std::string text = c.text;
        StringUtils::replaceAll(text, c.what, c.with);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(StringUtilsSplit, EmptyPartsOnlyWhenKept)
{
    // The text has four parts: a, an empty one, b, and an empty one after the last comma.
    EXPECT_EQ(StringUtils::split("a,,b,", ","), (Strings{"a", "b"}));
    EXPECT_EQ(StringUtils::split("a,,b,", ",", true), (Strings{"a", "", "b", ""}));
    EXPECT_EQ(StringUtils::split("a::b", "::"), (Strings{"a", "b"}));
    EXPECT_EQ(StringUtils::split("", ","), Strings{});
    // With empty parts kept, an empty text is one empty part, not none. An empty separator gives
    // no parts at all.
    EXPECT_EQ(StringUtils::split("", ",", true), Strings{""});
    EXPECT_EQ(StringUtils::split("abc", ""), Strings{});
}

TEST(StringUtilsCompare, EndsWithAndEqualsIgnoreCase)
{
    EXPECT_TRUE(StringUtils::endsWith("report.pdf", ".pdf"));
    EXPECT_TRUE(StringUtils::endsWith("pdf", "pdf"));
    EXPECT_FALSE(StringUtils::endsWith("pdf", "a.pdf"));
    // An empty suffix counts as no match, unlike the usual string rule, even for an empty text.
    EXPECT_FALSE(StringUtils::endsWith("report.pdf", ""));
    EXPECT_FALSE(StringUtils::endsWith("", ""));
    EXPECT_FALSE(StringUtils::endsWith("report.PDF", ".pdf"));

    // ASCII folding only, whatever the locale: bytes from 0x80 up compare as they are.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    EXPECT_TRUE(StringUtils::equalsIgnoreCase("Docs-1.TXT", "docs-1.txt"));
    // The bytes are the UTF-8 forms of upper and lower case A umlaut. The literals are split
    // because B and b are hex digits and would otherwise be read as part of the escape.
    EXPECT_FALSE(StringUtils::equalsIgnoreCase("\xC3\x84" "B", "\xC3\xA4" "b"));
    EXPECT_FALSE(StringUtils::equalsIgnoreCase("\xC4", "\xE4")); // Latin-1 A/a umlaut bytes
    EXPECT_FALSE(StringUtils::equalsIgnoreCase("abc", "abcd"));
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(StringUtilsEdit, TrimRightAndDuplicate)
{
    EXPECT_EQ(StringUtils::trimRight("a/b///", '/'), "a/b");
    EXPECT_EQ(StringUtils::trimRight("///", '/'), "");
    EXPECT_EQ(StringUtils::trimRight("/a", '/'), "/a");

    // The caller owns the copy and releases it with delete[]; a null source gives null.
    char *copy = StringUtils::duplicate("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    delete[] copy;
    EXPECT_EQ(StringUtils::duplicate(nullptr), nullptr);
}

TEST(StringUtilsConvert, Utf16RoundTrip)
{
    // The accented letter takes two bytes in UTF-8 and one unit in UTF-16; the emoji takes four
    // bytes and a surrogate pair.
    const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    const std::u16string wide = StringUtils::toWide(utf8);
    EXPECT_EQ(wide, u"caf\u00e9 \U0001F600");
    EXPECT_EQ(StringUtils::toUtf8(wide), utf8);
    // A high surrogate without its partner becomes the replacement character U+FFFD, three bytes
    // in UTF-8, and the text after it survives. The same character stands in for the invalid byte
    // 0xFF in the other direction.
    EXPECT_EQ(StringUtils::toUtf8(u"a" + std::u16string(1, char16_t(0xD800)) + u"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(StringUtils::toWide("a\xFF"), u"a\uFFFD");
    EXPECT_EQ(StringUtils::toWide(""), u"");
}

TEST(StringUtilsUrl, EncodesAllButUnreserved)
{
    EXPECT_EQ(StringUtils::urlEncode("AZaz09-._~"), "AZaz09-._~");
    // A space becomes %20, not a plus sign, and a slash is encoded too, so a whole path cannot be
    // passed through unchanged.
    EXPECT_EQ(StringUtils::urlEncode("a+b c/d?e=f&%"), "a%2Bb%20c%2Fd%3Fe%3Df%26%25");
    // Encoding works byte by byte, with upper-case hex digits and two digits even for small
    // values.
    EXPECT_EQ(StringUtils::urlEncode("\xC3\xA9\x01"), "%C3%A9%01");
}

TEST(StringUtilsJson, StringListRoundTrip)
{
    const Strings list{"a", "caf\xC3\xA9", "q\"uote", ""};
    const std::string json = StringUtils::stringListToJsonArray(list);
    EXPECT_EQ(json, "[\"a\",\"caf\xC3\xA9\",\"q\\\"uote\",\"\"]");
    EXPECT_EQ(StringUtils::jsonArrayToStringList(json), list);

    // An empty list gives an empty string, not a pair of brackets, and the empty string reads back
    // as an empty list.
    EXPECT_EQ(StringUtils::stringListToJsonArray({}), "");
    EXPECT_EQ(StringUtils::jsonArrayToStringList(""), Strings{});
    EXPECT_EQ(StringUtils::jsonArrayToStringList(R"({"a":"b"})"), Strings{});
    // A truncated array yields nothing; the element already read is not handed back.
    EXPECT_EQ(StringUtils::jsonArrayToStringList("[\"a\","), Strings{});
    // Elements that are not strings become empty strings, so the others keep their positions.
    EXPECT_EQ(StringUtils::jsonArrayToStringList(R"([1,"x",null])"), (Strings{"", "x", ""}));
}

TEST(StringUtilsJson, PrintJson)
{
    cJSON *array = cJSON_CreateArray();
    // The array takes over its items, so the one cJSON_Delete at the end frees them as well.
    cJSON_AddItemToArray(array, cJSON_CreateInt64(7));
    cJSON_AddItemToArray(array, cJSON_CreateString("x"));
    EXPECT_EQ(StringUtils::printJson(array), R"([7,"x"])");
    // With its kind overwritten the array cannot be printed, and the failure shows as an empty
    // string.
    array->kind = 99;
    EXPECT_EQ(StringUtils::printJson(array), "");
    cJSON_Delete(array);
    EXPECT_EQ(StringUtils::printJson(nullptr), "");
}

// Conflict names must not depend on the machine: LC_TIME would translate "%a".
TEST(StringUtilsConflictSuffix, FixedEnglishWeekdayInAnyLocale)
{
    const std::string previousLocale = std::setlocale(LC_ALL, nullptr);
    const char *previousTz = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    const std::string savedTz = previousTz ? previousTz : "";
    setenv("TZ", "UTC0", 1);
    tzset();

    const int64_t time = 1706792709; // 2024-02-01 13:05:09 UTC, a Thursday
    // The day comes before the month: 01-02 is the first of February.
    EXPECT_EQ(StringUtils::formatConflictTimeSuffix(time), "-Thu-01-02-2024-13-05-09");
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    const std::string suffix = StringUtils::formatConflictTimeSuffix(time);
    EXPECT_EQ(suffix, "-Thu-01-02-2024-13-05-09");
    // The parts are 4 for the weekday, 3 + 3 + 5 for the date and 9 for the time, hyphens
    // included.
    EXPECT_EQ(suffix.size(), 24u);
    EXPECT_EQ(StringUtils::formatConflictTimeSuffix(time + 3 * 86400).substr(0, 5), "-Sun-");

    setenv("TZ", "XST-05:30", 1); // local time is UTC+5:30
    tzset();
    // The suffix uses local time: 13:05:09 plus 5:30 is 18:35:09.
    EXPECT_EQ(StringUtils::formatConflictTimeSuffix(time), "-Thu-01-02-2024-18-35-09");

    std::setlocale(LC_ALL, previousLocale.c_str());
    // An unset TZ is not the same as an empty one, so it is removed again and not set to an empty
    // text.
    if (previousTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
