/*
 * Text helpers that keep no state between calls beyond constant tables and one locale object:
 * formatting, replacing, splitting, encoding and small JSON conversions. format() switches the
 * calling thread to the C locale for its duration, and formatConflictTimeSuffix builds its result
 * with it. Lists of strings pass through Qt's JSON classes, whereas a single cJSON item is printed
 * by the cJSON functions. Failures show in the return value as -1, null, an empty text or an empty
 * list.
 */
#include "utils/StringUtils.h"

#include "utils/JsonUtils.h"
#include "utils/Logging.h"
#include "utils/cJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>

namespace Nembrik {

namespace {

// The C locale for this thread while it lives: "%f" must not print a decimal comma into a URL.
class ScopedCLocale
{
public:
    ScopedCLocale()
    {
        // Created once on first use and kept for later calls on any thread. uselocale changes only
        // the calling thread, so other threads keep their own locale.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (cLocale)
            m_previous = uselocale(cLocale);
    }
    ~ScopedCLocale()
    {
        // Still zero when newlocale failed; the thread's locale was then not changed and there is
        // nothing to restore.
        if (m_previous)
            uselocale(m_previous);
    }
    // A copy would restore the previous locale a second time, possibly after someone else had
    // changed it.
    ScopedCLocale(const ScopedCLocale &) = delete;
    ScopedCLocale &operator=(const ScopedCLocale &) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(0);
};

} // namespace

int StringUtils::format(std::string &out, const char *fmt, ...)
{
    if (!fmt) {
        LOG(ERROR) << "Nembrik::StringUtils::format: null format";
        out.clear();
        return -1;
    }
    // Must outlive both vsnprintf calls: a different decimal separator in the second could change
    // the length that the first one measured.
    const ScopedCLocale cLocale;
    va_list args;
    va_start(args, fmt);
    va_list measureArgs;
    // vsnprintf uses up the argument list it is given, so measuring takes a copy and the original
    // stays fresh for the real pass.
    va_copy(measureArgs, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measureArgs);
    va_end(measureArgs);
    if (length < 0) {
        va_end(args);
        LOG(ERROR) << "Nembrik::StringUtils::format: cannot apply format " << fmt;
        out.clear();
        return -1;
    }
    // A buffer of its own, so that an argument may be out itself.
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    // vsnprintf also writes a terminator, which is why the buffer has one byte more than length;
    // the resize below drops it.
    std::vsnprintf(&result[0], result.size(), fmt, args);
    va_end(args);
    result.resize(static_cast<std::size_t>(length));
    out = std::move(result);
    return length;
}

std::string StringUtils::replaceFirst(const std::string &text, const std::string &what,
                                      const std::string &with)
{
    const std::size_t pos = text.find(what);
    // Unchanged, not empty: callers fill optional placeholders of templates and URLs, and a
    // template without the placeholder must survive.
    if (pos == std::string::npos)
        return text;
    std::string result = text;
    result.replace(pos, what.size(), with);
    return result;
}

void StringUtils::replaceAll(std::string &text, const std::string &what, const std::string &with)
{
    // An empty what would be found again at every step and the loop would not end.
    if (what.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Stepping over the inserted text makes the loop finish even when with contains what: "a"
        // to "aa" turns "aba" into "aabaa".
        pos += with.size();
    }
}

std::vector<std::string> StringUtils::split(const std::string &text, const std::string &delimiter,
                                            bool keepEmpty)
{
    std::vector<std::string> parts;
    if (delimiter.empty()) {
        LOG(ERROR) << "Nembrik::StringUtils::split: empty delimiter";
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(delimiter, start);
        const std::size_t end = pos == std::string::npos ? text.size() : pos;
        // "a,,b," split at "," gives "a" and "b", or "a", "", "b" and "" with keepEmpty. An empty
        // text gives one empty part with keepEmpty and none without.
        if (keepEmpty || end > start)
            parts.emplace_back(text, start, end - start);
        if (pos == std::string::npos)
            return parts;
        start = pos + delimiter.size();
    }
}

bool StringUtils::endsWith(const std::string &text, const std::string &suffix)
{
    if (text.empty() || suffix.empty() || suffix.size() > text.size())
        return false;
    return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StringUtils::equalsIgnoreCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    // Bytes from 0x80 up pass unchanged, so non-ASCII letters must match byte for byte.
    const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string StringUtils::trimRight(const std::string &text, char c)
{
    const std::size_t last = text.find_last_not_of(c);
    // A text made up only of c has no last other character and gives "".
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

char *StringUtils::duplicate(const char *text)
{
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    // The nothrow form reports lack of memory as null, so a null result does not by itself mean
    // that text was null.
    char *copy = new (std::nothrow) char[size];
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

std::string StringUtils::toUtf8(const std::u16string &wide)
{
    // By hand: QString::toUtf8 turns a lone surrogate into "?" rather than U+FFFD.
    std::string utf8;
    // Three bytes per unit is the upper bound: a surrogate pair needs four bytes but uses two
    // units.
    utf8.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00
            && wide[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits of the code point above 0x10000. D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            // The low surrogate is consumed here; otherwise the next round would see it as a lone
            // one.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // The lead byte takes the top four bits and each following byte six: 0x20AC becomes E2
            // 82 AC.
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return utf8;
}

std::u16string StringUtils::toWide(const std::string &utf8)
{
    return QString::fromStdString(utf8).toStdU16String();
}

std::string StringUtils::urlEncode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size() * 3);
    for (const char ch : text) {
        // As a signed char, a byte from 0x80 up would be negative and c >> 4 would index in front
        // of the hex table.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            result += ch;
        } else {
            result += '%';
            // High half first: "/" is 0x2F and becomes "%2F".
            result += hex[c >> 4];
            result += hex[c & 0x0F];
        }
    }
    return result;
}

std::vector<std::string> StringUtils::jsonArrayToStringList(const std::string &json)
{
    std::vector<std::string> list;
    const QJsonArray array = jsonDocumentOf(QByteArray::fromStdString(json)).array();
    list.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue &value : array)
        list.push_back(value.toString().toStdString());
    return list;
}

std::string StringUtils::stringListToJsonArray(const std::vector<std::string> &list)
{
    if (list.empty())
        return std::string();
    QJsonArray array;
    for (const std::string &text : list)
        array.append(QString::fromStdString(text));
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

std::string StringUtils::printJson(const cJSON *item)
{
    char *printed = cJSON_PrintUnformatted(item);
    if (!printed)
        return std::string();
    std::string result(printed);
    // The text was allocated with malloc by cJSON_PrintUnformatted, so it needs free rather than
    // delete[].
    std::free(printed);
    return result;
}

std::string StringUtils::formatConflictTimeSuffix(int64_t unixTime)
{
    // A fixed table rather than strftime "%a", which follows LC_TIME and may give a translated,
    // multi-byte name: conflict names must be the same on every machine.
    static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const auto time = static_cast<time_t>(unixTime);
    struct tm local;
    // The weekday range is checked because tm_wday indexes the table below.
    if (!localtime_r(&time, &local) || local.tm_wday < 0 || local.tm_wday > 6) {
        LOG(ERROR) << "Nembrik::StringUtils::formatConflictTimeSuffix: error in localtime_r (code "
                   << errno << ")";
        return std::string();
    }
    std::string suffix;
    // tm_mon counts from 0 and tm_year from 1900. The year is widened before the addition so that
    // a huge tm_year cannot overflow int.
    format(suffix, "-%s-%02d-%02d-%lld-%02d-%02d-%02d", weekdays[local.tm_wday], local.tm_mday,
           local.tm_mon + 1, static_cast<long long>(local.tm_year) + 1900, local.tm_hour,
           local.tm_min, local.tm_sec);
    return suffix;
}

} // namespace Nembrik
