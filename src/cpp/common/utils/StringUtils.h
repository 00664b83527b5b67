#pragma once

// Text helpers shared by the whole sync library. Texts are UTF-8 std::string; every function is
// reentrant and independent of the process locale (case folding is ASCII-only).

#include <cstdint>
#include <string>
#include <vector>

struct cJSON;

namespace Nembrik {

class StringUtils
{
public:
    /// printf into out, always in the C locale: replaces out with the formatted text and returns
    /// its length. On a format error returns -1 and leaves out empty. Arguments may alias out. Never pass a user value as
    /// the format; use PRId64 and friends for fixed-width integers.
    static int format(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    /// Copy of text with the first occurrence of what replaced by with; the text unchanged when
    /// what does not occur. An empty what puts with in front of the text.
    static std::string replaceFirst(const std::string &text, const std::string &what,
                                    const std::string &with);
    /// Replaces every occurrence left to right; the search resumes after each inserted replacement,
    /// so a replacement containing what is not replaced again. An empty what changes nothing.
    static void replaceAll(std::string &text, const std::string &what, const std::string &with);

    /// The parts between delimiters in order, the part after the last one included; empty parts
    /// only when keepEmpty is set. An empty delimiter is a caller error: logged, empty result.
    static std::vector<std::string> split(const std::string &text, const std::string &delimiter,
                                          bool keepEmpty = false);
    /// False when either text is empty or the suffix is longer; else a byte comparison of the tail.
    static bool endsWith(const std::string &text, const std::string &suffix);
    /// Same length and equal after ASCII lower-casing of each byte.
    static bool equalsIgnoreCase(const std::string &a, const std::string &b);
    /// Copy without the trailing run of c.
    static std::string trimRight(const std::string &text, char c);
    /// new[] copy of a zero-terminated text, terminator included; release with delete[]. Null for null.
    static char *duplicate(const char *text);

    /// UTF-16 to UTF-8 and back; malformed sequences become U+FFFD.
    static std::string toUtf8(const std::u16string &wide);
    static std::u16string toWide(const std::string &utf8);

    /// Percent-encoding: the RFC 3986 unreserved characters A-Z a-z 0-9 - . _ ~ stay, every other
    /// byte becomes "%" and two upper-case hex digits.
    static std::string urlEncode(const std::string &text);

    /// The string values of a JSON array text in order (a non-string element gives ""); an object,
    /// invalid or empty text gives an empty list.
    static std::vector<std::string> jsonArrayToStringList(const std::string &json);
    /// Compact JSON array text of the strings; "" (not "[]") for an empty list.
    static std::string stringListToJsonArray(const std::vector<std::string> &list);
    /// The item printed compact; "" when it cannot be printed.
    static std::string printJson(const cJSON *item);

    /// Local-time suffix of conflict copies, "-Www-DD-MM-YYYY-HH-MM-SS" with a fixed English
    /// weekday (e.g. "-Mon-01-02-2024-13-05-09"): 24 characters for years 1000 to 9999 whatever
    /// the locale. "" when the time cannot be converted.
    static std::string formatConflictTimeSuffix(int64_t unixTime);
};

} // namespace Nembrik
