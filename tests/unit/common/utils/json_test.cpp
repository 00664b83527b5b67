/*
 * Checks a small JSON library from text to tree and back, along with the helpers that read event
 * messages and those that guard Qt's JSON reader. Number and string decoding are table driven: a
 * row gives an input and the node it must produce, or marks the input as one that must fail. The
 * other tree tests parse or build a tree, walk it, and compare its compact print with literal
 * text. Parsed trees sit in an owning pointer, so a test can leave early at a fatal assertion
 * without leaking. Two number tests switch the process locale and rely on a scoped object to put
 * it back.
 */
#include "utils/JsonUtils.h"
#include "utils/cJSON.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace {

// Lets a unique_ptr release a tree through cJSON_Delete. The delete takes the children with it, so
// an item that has been added to a parent must not get a JsonPtr of its own.
struct JsonDeleter
{
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Text goes through c_str(), so the parser sees nothing after the first NUL byte. A failed parse
// gives an empty pointer, for which the deleter does not run.
JsonPtr parse(const std::string &text)
{
    return JsonPtr(cJSON_Parse(text.c_str()));
}

// Copies the malloc'ed text into a string and frees it. A failed print becomes "<null>", which is
// not valid JSON, so a comparison fails with a readable message instead of building a std::string
// from a null pointer.
std::string print(const cJSON *item)
{
    char *printed = cJSON_PrintUnformatted(item);
    if (!printed)
        return "<null>";
    std::string result(printed);
    std::free(printed);
    return result;
}

// Switches the whole process to a locale with a decimal comma for the life of the object.
class CommaLocale
{
public:
    // Passing nullptr only queries the current locale. The answer is copied at once because a
    // later setlocale call may overwrite the buffer it points to.
    CommaLocale() : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        // If the locale is not installed, setlocale returns null and leaves the current one in
        // force, so callers must check active() before relying on the comma.
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    // Looks at the decimal point really in use as well as the setlocale result, so a locale that
    // was accepted but still writes a dot does not count.
    bool active() const { return m_active && std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

private:
    std::string m_previous;
    bool m_active = false;
};

// --- numbers -------------------------------------------------------------------------------

struct NumberCase
{
    const char *name;
    const char *text;
    int kind; // -1: the parse fails
    // Rows for doubles hold 0 here, and the test compares it as well: a double node must leave
    // int64Value at 0.
    int64_t intValue;
    // Compared for exact equality, so the parser has to reach the same double as the compiler does
    // for the literal. Integer rows hold 0.
    double doubleValue;
};

// Makes gtest name the row in failure messages instead of dumping the bytes of the struct.
std::ostream &operator<<(std::ostream &os, const NumberCase &c)
{
    return os << c.name;
}

class JsonParseNumber : public ::testing::TestWithParam<NumberCase>
{
};

// Runs a row twice, first under the current locale and then under one with a decimal comma,
// because a parser built on strtod would stop at the dot of "1.0" in the second pass.
TEST_P(JsonParseNumber, GivesExactKindAndValue)
{
    const NumberCase &c = GetParam();
    for (const bool commaLocale : {false, true}) {
        // Declared inside the loop so that the old locale comes back at the end of the pass, also
        // when the pass ends by continue or by a fatal assertion.
        std::unique_ptr<CommaLocale> locale;
        if (commaLocale) {
            locale = std::make_unique<CommaLocale>();
            ASSERT_TRUE(locale->active()) << "locale de_DE.UTF-8 is not installed";
        }
        const JsonPtr item = parse(c.text);
        if (c.kind < 0) {
            EXPECT_EQ(item, nullptr);
            // Goes on to the next pass rather than returning, so that malformed numbers are tried
            // under the comma locale too.
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->kind, c.kind);
        EXPECT_EQ(item->int64Value, c.intValue);
        EXPECT_EQ(item->doubleValue, c.doubleValue);
    }
}

// The lowest int64 cannot be written as a plain literal: the minus is applied after
// 9223372036854775808 is read, and that number is one above the int64 maximum.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A number with a point or an exponent becomes a double even when its value is whole ("1.0",
// "1e3"); without either it is an int64, and "-0" turns into plain 0. 9007199254740993 is 2^53 +
// 1, which a double would round to 9007199254740992, so a detour through double shows up. The row
// names become test name suffixes and must therefore be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Json, JsonParseNumber, ::testing::Values(
    NumberCase{"MillisecondTime", "1700000000123", cJSON_Int64, 1700000000123, 0},
    NumberCase{"AboveDoublePrecision", "9007199254740993", cJSON_Int64, 9007199254740993, 0},
    NumberCase{"Int64Max", "9223372036854775807", cJSON_Int64, kMax, 0},
    NumberCase{"Int64Min", "-9223372036854775808", cJSON_Int64, kMin, 0},
    NumberCase{"MinusZero", "-0", cJSON_Int64, 0, 0},
    NumberCase{"OneDotZero", "1.0", cJSON_Double, 0, 1.0},
    NumberCase{"Fraction", "-12.375", cJSON_Double, 0, -12.375},
    NumberCase{"Exponent", "1e3", cJSON_Double, 0, 1000.0},
    NumberCase{"SignedExponent", "25E-1", cJSON_Double, 0, 2.5},
    NumberCase{"LongFraction", "0.12345678901234567890123", cJSON_Double, 0, 0.12345678901234567890123},
    // Whole numbers outside int64 fail instead of wrapping: ids must be exact.
    NumberCase{"TwoTo63", "9223372036854775808", -1, 0, 0},
    NumberCase{"BelowInt64Min", "-9223372036854775809", -1, 0, 0},
    NumberCase{"ThirtyDigits", "123456789012345678901234567890", -1, 0, 0},
    NumberCase{"DoubleOverflow", "1e999", -1, 0, 0},
    NumberCase{"LoneMinus", "-", -1, 0, 0},
    NumberCase{"ExponentWithoutDigits", "1e+", -1, 0, 0},
    NumberCase{"LeadingPlus", "+1", -1, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// --- strings -------------------------------------------------------------------------------

struct StringCase
{
    const char *name;
    // The whole JSON text with its quotes. It is a C string, so a row cannot hold a raw NUL byte.
    const char *json;
    const char *expected; // nullptr: the parse fails
};

std::ostream &operator<<(std::ostream &os, const StringCase &c)
{
    return os << c.name;
}

class JsonParseString : public ::testing::TestWithParam<StringCase>
{
};

TEST_P(JsonParseString, DecodesOrFails)
{
    const StringCase &c = GetParam();
    const JsonPtr item = parse(c.json);
    if (!c.expected) {
        EXPECT_EQ(item, nullptr);
        return;
    }
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->kind, cJSON_String);
    EXPECT_STREQ(item->text, c.expected);
}

// A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, in UTF-8 F0 9F 98 80. A surrogate escape without its partner becomes U+FFFD (EF BF BD),
// and an escape following a lone high one is still decoded by itself, hence the "A". Raw bytes
// that are not valid UTF-8 fail the parse instead of being replaced. Some literals are split in
// two because a hex escape would swallow a following letter such as A or b as another digit.
INSTANTIATE_TEST_SUITE_P(Json, JsonParseString, ::testing::Values(
    StringCase{"ShortEscapes", R"("a\tb\nc\rd\be\ff")", "a\tb\nc\rd\be\ff"},
    StringCase{"QuoteBackslashSlash", R"("\"\\\/")", "\"\\/"},
    StringCase{"OtherEscapedByte", R"("\q")", "q"},
    StringCase{"TwoByteEscape", R"("\u00E9")", "\xC3\xA9"},
    StringCase{"ThreeByteEscape", R"("\u20ac")", "\xE2\x82\xAC"},
    StringCase{"SurrogatePair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
    StringCase{"LoneHighSurrogate", R"("\uD83Dx")", "\xEF\xBF\xBDx"},
    StringCase{"HighThenNonLow", R"("\uD83D\u0041")", "\xEF\xBF\xBD" "A"},
    StringCase{"LoneLowSurrogate", R"("\uDE00")", "\xEF\xBF\xBD"},
    StringCase{"RawUtf8", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80"},
    StringCase{"EscapedNul", R"("a\u0000b")", nullptr},
    StringCase{"RawControlCharacter", "\"a\x01" "b\"", nullptr},
    StringCase{"ShortUnicodeEscape", R"("\u12")", nullptr},
    StringCase{"NonHexUnicodeEscape", R"("\u12G4")", nullptr},
    StringCase{"InvalidUtf8StrayContinuation", "\"\x80\"", nullptr},
    StringCase{"InvalidUtf8Cut", "\"\xC3\"", nullptr},
    StringCase{"InvalidUtf8Overlong", "\"\xC0\xAF\"", nullptr},
    StringCase{"InvalidUtf8Surrogate", "\"\xED\xA0\x80\"", nullptr},
    StringCase{"InvalidUtf8AboveMax", "\"\xF4\x90\x80\x80\"", nullptr},
    StringCase{"InvalidUtf8Latin1", "\"caf\xE9\"", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// --- structure and malformed input ---------------------------------------------------------

TEST(JsonParse, LiteralsAndTrailingText)
{
    // Whitespace is allowed before the value and around the separators. Parsing ends with the
    // first complete value, so the words after the bracket do no harm.
    const JsonPtr item = parse(" \n\t[true, false ,null] trailing text is not examined");
    ASSERT_NE(item, nullptr);
    // Must be fatal: the lines below dereference the items without checking them for null.
    ASSERT_EQ(cJSON_GetArraySize(item.get()), 3);
    EXPECT_EQ(cJSON_GetArrayItem(item.get(), 0)->kind, cJSON_True);
    EXPECT_EQ(cJSON_GetArrayItem(item.get(), 0)->int64Value, 1);
    EXPECT_EQ(cJSON_GetArrayItem(item.get(), 1)->kind, cJSON_False);
    EXPECT_EQ(cJSON_GetArrayItem(item.get(), 2)->kind, cJSON_NULL);
}

TEST(JsonParse, RejectsMalformedText)
{
    // Covers blank text, containers and strings that stop early, missing or surplus commas, names
    // without quotes or colon, a stray closing bracket, and literals that are cut short or
    // capitalised.
    for (const char *text : {"", "   ", "{", "[", "[1,", "[1,]", "[1 2]", "{\"a\"", "{\"a\":",
                             "{\"a\":1,}", "{a:1}", "{\"a\" 1}", "\"abc", "\"ab\\", "nul", "True",
                             "]", "[\"a\x01\"]"})
        EXPECT_EQ(parse(text), nullptr) << text;
    // A raw NUL inside a string ends the text there, leaving the string unterminated.
    EXPECT_EQ(parse(std::string("[\"a\0b\"]", 7)), nullptr);
}

// Every proper prefix of a document is incomplete. Each prefix sits in a heap block of exactly
// its size, so a read past the terminator shows up under the address sanitizer.
TEST(JsonParse, TruncatedTextNeverParses)
{
    const std::string document =
        R"({"data":[{"id":-12,"n":"caf\u00e9 \ud83d\ude00\"","t":1.5e3,"k":[true,false,null]}],"x":{}})";
    // Without this check a document that was malformed as a whole would let all the prefixes fail
    // for the wrong reason.
    ASSERT_NE(parse(document), nullptr);
    // Starts at length 0, a block with nothing but the terminator, and stops one byte short of the
    // full text. The outer brace closes with the last byte, so no shorter prefix is complete.
    for (std::size_t length = 0; length < document.size(); ++length) {
        std::unique_ptr<char[]> prefix(new char[length + 1]);
        std::memcpy(prefix.get(), document.data(), length);
        prefix[length] = '\0';
        // Calls the parser directly on the block. Going through parse() would copy the text into a
        // std::string, whose spare capacity could hide a read past the end.
        EXPECT_EQ(JsonPtr(cJSON_Parse(prefix.get())), nullptr) << prefix.get();
    }
}

TEST(JsonParse, DepthLimit)
{
    // Repeats the opening text, adds the inner value and closes as many times: depth 2 gives
    // "[[]]", or {"a":{"a":1}} for objects, which need an inner value to be well formed.
    const auto nested = [](int depth, const std::string &open, const std::string &close,
                           const char *inner = "") {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // The limit itself is still accepted and one level more is not, for arrays and objects alike.
    // The number inside the innermost object does not count as a level.
    EXPECT_NE(parse(nested(cJSON_MaxDepth, "[", "]")), nullptr);
    EXPECT_EQ(parse(nested(cJSON_MaxDepth + 1, "[", "]")), nullptr);
    EXPECT_NE(parse(nested(cJSON_MaxDepth, "{\"a\":", "}", "1")), nullptr);
    EXPECT_EQ(parse(nested(cJSON_MaxDepth + 1, "{\"a\":", "}", "1")), nullptr);
    // A hostile reply must not exhaust the stack.
    EXPECT_EQ(parse(std::string(100000, '[')), nullptr);
    // This text is balanced, so nothing but its depth can make it fail, unlike the run of opening
    // brackets above.
    EXPECT_EQ(parse(nested(100000, "[", "]")), nullptr);
}

TEST(JsonTree, ObjectMembersKeepOrderAndDuplicates)
{
    // Names differing only in case stay separate members in the tree, while a lookup ignores case
    // and returns the first match. It compares whole names, so neither "nam" nor "names" finds
    // "name".
    const JsonPtr object = parse(R"({"name":"a","Name":"b","size":3})");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(cJSON_GetArraySize(object.get()), 3);
    EXPECT_STREQ(cJSON_GetArrayItem(object.get(), 1)->name, "Name");
    EXPECT_EQ(cJSON_GetArrayItem(object.get(), 1)->prev, cJSON_GetArrayItem(object.get(), 0));
    EXPECT_STREQ(cJSON_GetObjectItem(object.get(), "NAME")->text, "a"); // first match, any case
    EXPECT_EQ(cJSON_GetObjectItem(object.get(), "SIZE")->int64Value, 3);
    EXPECT_EQ(cJSON_GetObjectItem(object.get(), "nam"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(object.get(), "names"), nullptr);
    // A negative index gives the first item, whereas an index past the end gives null.
    EXPECT_STREQ(cJSON_GetArrayItem(object.get(), -5)->text, "a");
    EXPECT_EQ(cJSON_GetArrayItem(object.get(), 3), nullptr);
    EXPECT_EQ(cJSON_GetArraySize(nullptr), 0);
}

TEST(JsonTree, AppendingToAParsedListKeepsTheLinks)
{
    const JsonPtr array = parse("[1,2]");
    ASSERT_NE(array, nullptr);
    // Adding hands the item over to the array, whose deleter frees it later. Two items are
    // appended so that the second must link behind an appended item and not just behind a parsed
    // one.
    cJSON_AddItemToArray(array.get(), cJSON_CreateInt64(3));
    cJSON_AddItemToArray(array.get(), cJSON_CreateInt64(4));
    EXPECT_EQ(print(array.get()), "[1,2,3,4]");
    EXPECT_EQ(cJSON_GetArrayItem(array.get(), 2)->prev, cJSON_GetArrayItem(array.get(), 1));
    EXPECT_EQ(cJSON_GetArrayItem(array.get(), 3)->prev, cJSON_GetArrayItem(array.get(), 2));

    const JsonPtr object = parse(R"({"a":{}})");
    ASSERT_NE(object, nullptr);
    // The inner object was parsed empty, so this also covers adding the first child to a container
    // that came from the parser.
    cJSON_AddItemToObject(cJSON_GetObjectItem(object.get(), "a"), "b", cJSON_CreateTrue());
    cJSON_AddItemToObject(object.get(), "c", cJSON_CreateFalse());
    EXPECT_EQ(print(object.get()), R"({"a":{"b":true},"c":false})");
}

// --- printing ------------------------------------------------------------------------------

TEST(JsonPrint, CompactForms)
{
    JsonPtr root(cJSON_CreateObject());
    cJSON_AddItemToObject(root.get(), "id", cJSON_CreateInt64(-1));
    cJSON_AddItemToObject(root.get(), "name", cJSON_CreateString("a/b"));
    cJSON_AddItemToObject(root.get(), "ok", cJSON_CreateTrue());
    cJSON_AddItemToObject(root.get(), "gone", cJSON_CreateFalse());
    // Adding a name that is already there appends a second member instead of replacing the first,
    // so both "id" entries are printed in the order they were added.
    cJSON_AddItemToObject(root.get(), "id", cJSON_CreateInt64(kMin));
    // A raw pointer is enough here, because the list passes to the root further down and is
    // released with it.
    cJSON *list = cJSON_CreateArray();
    cJSON_AddItemToArray(list, cJSON_CreateArray());
    cJSON_AddItemToArray(list, cJSON_CreateObject());
    // Adding null leaves the list as it is, so the print shows two elements and no placeholder.
    cJSON_AddItemToArray(list, nullptr);
    cJSON_AddItemToObject(root.get(), "list", list);
    EXPECT_EQ(print(root.get()),
              R"({"id":-1,"name":"a/b","ok":true,"gone":false,"id":-9223372036854775808,"list":[[],{}]})");
    EXPECT_EQ(cJSON_PrintUnformatted(nullptr), nullptr);
}

TEST(JsonPrint, IntegersRoundTripExactly)
{
    // Integers have to pass through parse and print without becoming doubles: the first value
    // would otherwise come back as 9007199254740992.
    const std::string text = R"([9007199254740993,-9223372036854775808,9223372036854775807,0,1700000000123])";
    const JsonPtr item = parse(text);
    EXPECT_EQ(print(item.get()), text);
}

TEST(JsonPrint, DoublesIgnoreTheLocale)
{
    // With a decimal comma in the output, 1.5 would print as "1,5" and read back as two array
    // elements.
    CommaLocale locale;
    ASSERT_TRUE(locale.active()) << "locale de_DE.UTF-8 is not installed";
    const JsonPtr item = parse("[1.5,0.0,2.5e9,-0.5,1e-7,1e9]");
    ASSERT_NE(item, nullptr);
    // A whole double such as 0.0 keeps its ".0" and 1e9 its exponent, so they read back as doubles
    // and not as integers.
    EXPECT_EQ(print(item.get()), "[1.5,0.0,2.5e+09,-0.5,1e-07,1e+09]");
}

TEST(JsonPrint, DoublesReadBackToTheSameValue)
{
    // Six decimals printed 1000000000.0002 as 1.000000e+09, which reads back as 1e9.
    for (const char *text : {"1000000000.0002", "0.1", "-2.2250738585072014e-308", "1.7976931348623157e308",
                             "123456789012345680000.0", "5e-324", "-0.0"}) {
        const JsonPtr item = parse(text);
        ASSERT_NE(item, nullptr) << text;
        const std::string printed = print(item.get());
        const JsonPtr back = parse(printed);
        ASSERT_NE(back, nullptr) << printed;
        EXPECT_EQ(back->kind, cJSON_Double) << printed;
        EXPECT_EQ(back->doubleValue, item->doubleValue) << printed;
        // Needed because -0.0 == 0.0 holds, so the comparison above would miss a lost sign.
        EXPECT_EQ(std::signbit(back->doubleValue), std::signbit(item->doubleValue)) << printed;
        EXPECT_EQ(print(back.get()), printed);
    }
}

TEST(JsonPrint, StringEscapes)
{
    // Holds each class of byte: short escapes, control characters without one, a quote and a
    // backslash, and bytes that go out unchanged, namely the slash, the UTF-8 pair and 0x7F.
    JsonPtr item(cJSON_CreateString("tab\t\x01\x1f\"q\\/\n\xC3\xA9\x7f"));
    // Control characters without a short escape are kept as \u00XX, not dropped.
    EXPECT_EQ(print(item.get()), "\"tab\\t\\u0001\\u001f\\\"q\\\\/\\n\xC3\xA9\x7f\"");
    const JsonPtr back = parse(print(item.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->text, item->text);
}

TEST(JsonPrint, NullTextAndNameGiveEmptyString)
{
    JsonPtr root(cJSON_CreateObject());
    cJSON *value = cJSON_CreateString("x");
    // The text is freed by hand, so the pointer has to be cleared as well; otherwise the root's
    // deleter would free it a second time.
    std::free(value->text);
    value->text = nullptr;
    cJSON_AddItemToObject(root.get(), nullptr, value);
    EXPECT_EQ(print(root.get()), R"({"":""})");
}

TEST(JsonPrint, FailsForWhatIsNotJson)
{
    JsonPtr unknown(cJSON_CreateObject());
    // A kind the printer has no form for must fail the print, giving null rather than partial
    // text.
    unknown->kind = 8;
    EXPECT_EQ(cJSON_PrintUnformatted(unknown.get()), nullptr);

    JsonPtr array(cJSON_CreateArray());
    // Starts as an integer node and is turned into a double through its fields, to place infinity,
    // which JSON cannot express, below an array. The failure of this one child must fail the whole
    // print.
    cJSON *number = cJSON_CreateInt64(0);
    number->kind = cJSON_Double;
    number->doubleValue = std::numeric_limits<double>::infinity();
    cJSON_AddItemToArray(array.get(), number);
    EXPECT_EQ(cJSON_PrintUnformatted(array.get()), nullptr);
}

// Built trees have no depth limit: deleting must not recurse, printing stops at the limit.
TEST(JsonPrint, DeepBuiltTree)
{
    // Chains arrays one inside the other. The loop starts at 1 because the root is already the
    // first level: depth 3 gives [[[]]].
    const auto build = [](int depth) {
        cJSON *root = cJSON_CreateArray();
        cJSON *inner = root;
        for (int i = 1; i < depth; ++i) {
            cJSON *next = cJSON_CreateArray();
            cJSON_AddItemToArray(inner, next);
            inner = next;
        }
        return JsonPtr(root);
    };
    // Each level prints one opening and one closing bracket and nothing else, hence two characters
    // per level.
    EXPECT_EQ(print(build(cJSON_MaxDepth).get()).size(), 2u * cJSON_MaxDepth);
    EXPECT_EQ(cJSON_PrintUnformatted(build(cJSON_MaxDepth + 1).get()), nullptr);
    build(200000); // released iteratively by the deleter
}

// --- event messages ------------------------------------------------------------------------

TEST(JsonMessage, Fields)
{
    const std::string message = R"({"x-category":"sync","count":3,"path":"a/b"})";
    EXPECT_EQ(getJsonCategory(message), "sync");
    EXPECT_EQ(getJsonField(message, "path"), "a/b");
    // A member that exists but holds a number gives the same empty result as one that is missing.
    EXPECT_EQ(getJsonField(message, "count"), ""); // not a string
}

TEST(JsonMessage, MissingFieldAndInvalidTextAreLogged)
{
    // A missing member and unreadable text both return an empty string, so the log is the one
    // place where the two differ. The member "category" does not stand in for "x-category".
    EXPECT_EQ(getJsonCategory(R"({"category":"sync"})"), "");
    EXPECT_NE(TestEnvironment::readLog().find("getJsonField: Error json message does not contain x-category"),
              std::string::npos);
    EXPECT_EQ(getJsonCategory("{not json"), "");
    EXPECT_NE(TestEnvironment::readLog().find("getJsonField: Error while parsing json event"),
              std::string::npos);
}

// Qt 5.15 leaks the first value of a repeated member name: such text, and text the engine cannot
// read (where a repeated name could hide from the check), never reach its reader.
TEST(JsonDocument, OnlyTextWithoutRepeatedNamesReachesQtsReader)
{
    // Wraps an object with a repeated name in 600 arrays. Its twin below has the same depth but no
    // repeated name, so both rows must be refused whatever the check finds inside.
    std::string deep = R"({"a":1,"a":2})";
    for (int i = 0; i < 600; ++i)
        deep = "[" + deep + "]";
    std::string deepUnique = "{}";
    for (int i = 0; i < 600; ++i)
        deepUnique = "[" + deepUnique + "]";
    const struct {
        const char *what;
        // A std::string with its own length, since one row has a NUL within its 24 bytes and would
        // otherwise be cut at that point.
        std::string text;
        bool read;
    } cases[] = {
        {"object", R"({"a":{"b":[1,2]},"c":"\u00fc"})", true},
        {"array of objects with one name each", R"([{"a":1},{"a":2}])", true},
        {"names differing in case", R"({"a":1,"A":1})", true},
        {"repeated name", R"({"a":[1],"a":{}})", false},
        {"repeated name deep down", R"({"x":[{"b":{"a":1,"a":{}}}]})", false},
        {"repeated name spelled with an escape", R"({"a":{},"\u0061":[]})", false},
        {"repeated name beside a 20-digit integer", R"({"n":99999999999999999999,"a":{},"a":[]})", false},
        {"repeated name below the engine's depth", deep, false},
        {"too deep for the engine", deepUnique, false},
        {"repeated name after a NUL", std::string("{\"a\":\"x\0\",\"a\":{},\"a\":[]}", 24), false},
        {"not JSON", "{not json", false},
        {"garbage after the object", R"({"a":1} {"a":{},"a":{}})", false},
    };
    for (const auto &c : cases) {
        // Filled beforehand, so a refused text must also clear the old document and not merely
        // leave it untouched.
        QJsonDocument document = QJsonDocument::fromJson("{\"old\":1}");
        std::string why;
        EXPECT_EQ(readJsonDocument(QByteArray::fromStdString(c.text), document, &why), c.read) << c.what;
        EXPECT_EQ(document.isNull(), !c.read) << c.what;
        // The reason is set when the text is refused and stays empty when it is read.
        EXPECT_EQ(why.empty(), c.read) << c.what;
    }
    std::string why;
    QJsonDocument document;
    EXPECT_FALSE(readJsonDocument(R"({"a":1,"a":2})", document, &why));
    EXPECT_EQ(why, "duplicate member name");
}

} // namespace
