/*
 * Reads JSON text into a tree of linked items, prints such a tree, and builds, searches and
 * releases it. cJSON_Parse makes the root and lets Parser fill it by recursive descent;
 * cJSON_PrintUnformatted walks a tree with Printer and returns a copy of the collected text. A
 * container points to its first and last child, and the children are linked by next and prev; code
 * that inserts must keep both ends right, because cJSON_Delete relies on last. Items, names and
 * texts come from calloc or malloc, so they are released with free.
 */
#include "utils/cJSON.h"

#include "utils/Logging.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// calloc matters: null links mean an empty container without siblings, and a null text or name can
// be passed to free.
cJSON *newItem(int kind)
{
    auto *item = static_cast<cJSON *>(std::calloc(1, sizeof(cJSON)));
    if (item)
        item->kind = kind;
    return item;
}

// Copies by length, so a NUL inside the data survives; the added terminator also lets the copy be
// used as a C string. The caller owns it.
char *copyText(const char *data, std::size_t length)
{
    auto *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, data, length);
    copy[length] = '\0';
    return copy;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits; stops at the first non-digit, so it never passes a terminator.
bool readHex4(const char *s, unsigned &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(s[i]);
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "00e9" ends as 0xE9.
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return true;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which parseUnicodeEscape ensures by
// replacing lone surrogates first. 0xE9 becomes C3 A9.
void appendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool inRange(char c, unsigned char low, unsigned char high)
{
    // char may be signed, and a byte such as 0xC3 would then compare as negative.
    const auto b = static_cast<unsigned char>(c);
    return b >= low && b <= high;
}

// Length of the well-formed UTF-8 sequence starting at s (a byte from 0x80 up), or 0 when it is
// malformed: a stray continuation byte, an overlong form, an encoded surrogate, a code point above
// U+10FFFF or a sequence cut short (the terminator is never a continuation byte).
int utf8SequenceLength(const char *s)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return inRange(s[1], 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form of a code point under
        // 0x800; after 0xED one above 0x9F would encode a surrogate.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        // The && order matters: s[2] is read only after s[1] proved to be a continuation byte, so
        // a truncated text is not read past its terminator.
        return inRange(s[1], low, high) && inRange(s[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // exceed U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(s[1], low, high) && inRange(s[2], 0x80, 0xBF) && inRange(s[3], 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

// Recursive descent over a zero-terminated text. Every item is linked into the tree as soon as it
// is allocated, so releasing the root after a failure releases everything built so far.
class Parser
{
public:
    // The text is only borrowed and must outlive the parser.
    explicit Parser(const char *text) : m_p(text) {}

    // Expects m_p on the first character of the value, with whitespace already skipped, and on
    // success leaves it just behind the value. After a failure the item may be half filled, so the
    // whole tree has to be given up.
    bool parseValue(cJSON *item, int depth)
    {
        switch (*m_p) {
        case 'n':
            return parseLiteral("null", 4, item, cJSON_NULL);
        case 'f':
            return parseLiteral("false", 5, item, cJSON_False);
        case 't':
            if (!parseLiteral("true", 4, item, cJSON_True))
                return false;
            // A true item also reads as 1 through int64Value; a false or null one keeps the 0 from
            // calloc.
            item->int64Value = 1;
            return true;
        case '"':
            item->kind = cJSON_String;
            return parseString(item->text, &item->textSize);
        case '[':
            // depth counts the enclosing containers: the root is parsed with 0, so an outermost
            // array gets 1 and an array inside it 2.
            return parseArray(item, depth + 1);
        case '{':
            return parseObject(item, depth + 1);
        default:
            if (*m_p == '-' || isDigit(*m_p))
                return parseNumber(item);
            return false;
        }
    }

    void skipWhitespace()
    {
        // Wider than the JSON standard, which names only space, tab, line feed and carriage
        // return: every byte from 1 to 32 is skipped.
        while (*m_p != '\0' && static_cast<unsigned char>(*m_p) <= 32)
            ++m_p;
    }

private:
    bool parseLiteral(const char *word, std::size_t length, cJSON *item, int kind)
    {
        // strncmp stops at a terminator, so a text that ends within the word is not overrun. What
        // follows the word is left to the caller: in "[nullx]" parseArray refuses the "x".
        if (std::strncmp(m_p, word, length) != 0)
            return false;
        m_p += length;
        item->kind = kind;
        return true;
    }

    // Integers go through from_chars into int64 and fail when out of range, so ids stay exact;
    // a fraction or an exponent makes a double, also read with from_chars (locale-independent).
    bool parseNumber(cJSON *item)
    {
        const char *start = m_p;
        const char *p = m_p;
        if (*p == '-')
            ++p;
        // A leading zero ends the integer part. In "[012]" the number is 0, and parseArray then
        // fails on the "1".
        if (*p == '0') {
            ++p;
        } else if (isDigit(*p)) {
            while (isDigit(*p))
                ++p;
        } else {
            return false;
        }
        bool isDouble = false;
        // A "." without a digit after it is not consumed: "[1.]" reads 1 and fails in parseArray
        // on the ".".
        if (*p == '.' && isDigit(p[1])) {
            isDouble = true;
            ++p;
            while (isDigit(*p))
                ++p;
        }
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            // Unlike a lone ".", an exponent without digits fails right here.
            if (!isDigit(*p))
                return false;
            while (isDigit(*p))
                ++p;
            isDouble = true;
        }
        if (isDouble) {
            double value = 0;
            const auto result = std::from_chars(start, p, value);
            // Requiring result.ptr to equal p makes sure that from_chars read exactly the
            // characters scanned above. A value beyond the range of double, such as 1e400, sets ec
            // and fails.
            if (result.ec != std::errc() || result.ptr != p)
                return false;
            item->kind = cJSON_Double;
            item->doubleValue = value;
        } else {
            int64_t value = 0;
            const auto result = std::from_chars(start, p, value);
            // 9223372036854775807 is the largest accepted value; one more fails instead of turning
            // into a rounded double.
            if (result.ec != std::errc() || result.ptr != p)
                return false;
            item->kind = cJSON_Int64;
            item->int64Value = value;
        }
        // The scan works on the local p, so m_p moves only once the number is accepted.
        m_p = p;
        return true;
    }

    // size null: a member name, which cannot hold a NUL.
    bool parseString(char *&out, std::size_t *size = nullptr)
    {
        ++m_p; // opening quote
        m_scratch.clear();
        for (;;) {
            const char *run = m_p;
            // Plain ASCII is appended in whole runs. The terminator is below 0x20 and therefore
            // ends a run as well.
            while (static_cast<unsigned char>(*m_p) >= 0x20 && static_cast<unsigned char>(*m_p) < 0x80
                   && *m_p != '"' && *m_p != '\\')
                ++m_p;
            m_scratch.append(run, static_cast<std::size_t>(m_p - run));

            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                break;
            }
            if (c < 0x20)
                return false; // the terminator (unterminated string) or a raw control character
            if (c >= 0x80) {
                const int length = utf8SequenceLength(m_p);
                if (length == 0)
                    return false;
                m_scratch.append(m_p, static_cast<std::size_t>(length));
                m_p += length;
                // Only this one character was checked; the next round looks at what follows it.
                continue;
            }
            ++m_p; // backslash
            if (!parseEscape())
                return false;
        }
        if (size == nullptr && m_scratch.find('\0') != std::string::npos)
            return false;
        out = copyText(m_scratch.data(), m_scratch.size());
        // The size counts the decoded bytes without the added terminator.
        if (size != nullptr)
            *size = m_scratch.size();
        return out != nullptr;
    }

    // m_p is just past the backslash.
    bool parseEscape()
    {
        const char c = *m_p;
        switch (c) {
        case 'b': m_scratch += '\b'; ++m_p; return true;
        case 'f': m_scratch += '\f'; ++m_p; return true;
        case 'n': m_scratch += '\n'; ++m_p; return true;
        case 'r': m_scratch += '\r'; ++m_p; return true;
        case 't': m_scratch += '\t'; ++m_p; return true;
        case 'u': return parseUnicodeEscape();
        default:
            break;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false; // truncated text or a raw control character
        if (static_cast<unsigned char>(c) < 0x80) {
            m_scratch += c; // \" \\ \/ and any other ASCII byte stand for themselves
            ++m_p;
        }
        // A backslash before a multi-byte character is dropped; the string loop checks the character.
        return true;
    }

    bool parseUnicodeEscape()
    {
        unsigned cp = 0;
        // m_p still stands on the "u" here, so the digits start one further on.
        if (!readHex4(m_p + 1, cp))
            return false;
        // Skips the "u" and its four digits.
        m_p += 5;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            // Each test guards the next read, so a text that ends here is not overrun. An escape
            // that is no low surrogate is not consumed and is decoded on its own by the string
            // loop.
            if (m_p[0] == '\\' && m_p[1] == 'u' && readHex4(m_p + 2, low) && low >= 0xDC00
                && low <= 0xDFFF) {
                m_p += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
                cp = 0xFFFD; // lone high surrogate
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD; // lone low surrogate
        }
        appendUtf8(m_scratch, cp);
        return true;
    }

    bool parseArray(cJSON *item, int depth)
    {
        // Bounds the recursion between parseValue, parseArray and parseObject, and with it the
        // stack used.
        if (depth > cJSON_MaxDepth)
            return false;
        item->kind = cJSON_Array;
        ++m_p;
        skipWhitespace();
        // The empty array needs its own test, because the loop demands a value after "[" and after
        // each ",". For the same reason "[1,]" fails.
        if (*m_p == ']') {
            ++m_p;
            return true;
        }
        cJSON *last = nullptr;
        for (;;) {
            // Linked before it is parsed, so that after a failure cJSON_Parse still reaches the
            // child from the root.
            cJSON *child = appendChild(item, last);
            if (!child || !parseValue(child, depth))
                return false;
            skipWhitespace();
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
            skipWhitespace();
        }
    }

    bool parseObject(cJSON *item, int depth)
    {
        if (depth > cJSON_MaxDepth)
            return false;
        item->kind = cJSON_Object;
        ++m_p;
        skipWhitespace();
        if (*m_p == '}') {
            ++m_p;
            return true;
        }
        cJSON *last = nullptr;
        for (;;) {
            // Also refuses a comma before the closing brace, as in {"a":1,}.
            if (*m_p != '"')
                return false;
            cJSON *child = appendChild(item, last);
            // Passing no size selects the rule for names, which refuses a NUL. Equal names are not
            // checked for: both members stay in the tree, and cJSON_GetObjectItem finds the first.
            if (!child || !parseString(child->name))
                return false;
            skipWhitespace();
            if (*m_p != ':')
                return false;
            ++m_p;
            skipWhitespace();
            if (!parseValue(child, depth))
                return false;
            skipWhitespace();
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
            skipWhitespace();
        }
    }

    // Appends an empty item in constant time. last is the caller's own cursor and must start as
    // null for a new container.
    static cJSON *appendChild(cJSON *parent, cJSON *&last)
    {
        cJSON *child = newItem(cJSON_NULL);
        if (!child)
            return nullptr;
        if (last) {
            last->next = child;
            child->prev = last;
        } else {
            parent->child = child;
        }
        last = child;
        // Updated with each child, not once at the end, because cJSON_Delete follows it even for a
        // container whose parsing broke off.
        parent->last = child;
        return child;
    }

    const char *m_p;
    std::string m_scratch; // decoded text of the string being parsed, reused between strings
};

// Collects the compact text in out. When printValue returns false, failure names the reason and
// out holds an unfinished text that must not be used.
class Printer
{
public:
    std::string out;
    const char *failure = nullptr;

    bool printValue(const cJSON *item, int depth)
    {
        switch (item->kind) {
        case cJSON_False: out += "false"; return true;
        case cJSON_True: out += "true"; return true;
        case cJSON_NULL: out += "null"; return true;
        case cJSON_Int64: return printInt64(item->int64Value);
        case cJSON_Double: return printDouble(item->doubleValue);
        case cJSON_String: printString(item->text, item->textSize); return true;
        case cJSON_Array: return printArray(item, depth + 1);
        case cJSON_Object: return printObject(item, depth + 1);
        default:
            failure = "unknown item kind";
            return false;
        }
    }

private:
    bool printInt64(int64_t value)
    {
        // Large enough for any int64: the longest text, "-9223372036854775808", has 20 characters.
        // That is why the result is not checked for an error.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr);
        return true;
    }

    // The shortest text that reads back to the same double; ".0" is added where that text is an
    // integer, so the value reads back as a double. to_chars ignores the locale.
    bool printDouble(double value)
    {
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(value)) {
            failure = "double is not finite";
            return false;
        }
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        if (result.ec != std::errc()) {
            failure = "double does not fit";
            return false;
        }
        out.append(buffer, result.ptr);
        // 5.0 comes out of to_chars as "5" and becomes "5.0", which parseNumber reads as a double
        // again; "1e+30" already has an "e" and stays.
        if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
            out += ".0";
        return true;
    }

    // size: the bytes of a string value; a member name (no size) ends at its terminator.
    void printString(const char *text, std::size_t size = std::string::npos)
    {
        static const char hex[] = "0123456789abcdef";
        out += '"';
        // A null text is printed as an empty string.
        if (text) {
            const char *end = text + (size == std::string::npos ? std::strlen(text) : size);
            for (const char *p = text; p != end; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 0x0F];
                    } else {
                        out += static_cast<char>(c);
                    }
                }
            }
        }
        out += '"';
    }

    bool printArray(const cJSON *item, int depth)
    {
        // The limit and the counting are those of Parser, so nesting that was accepted on reading
        // can be printed again. A deeper tree built by hand fails here instead of using up the
        // stack.
        if (depth > cJSON_MaxDepth) {
            failure = "nesting too deep";
            return false;
        }
        out += '[';
        for (const cJSON *child = item->child; child; child = child->next) {
            // A comma goes in front of every child but the first, so none is left over at the end.
            if (child != item->child)
                out += ',';
            if (!printValue(child, depth))
                return false;
        }
        out += ']';
        return true;
    }

    bool printObject(const cJSON *item, int depth)
    {
        if (depth > cJSON_MaxDepth) {
            failure = "nesting too deep";
            return false;
        }
        out += '{';
        for (const cJSON *child = item->child; child; child = child->next) {
            if (child != item->child)
                out += ',';
            // Names carry no size, so they are printed up to their terminator.
            printString(child->name);
            out += ':';
            if (!printValue(child, depth))
                return false;
        }
        out += '}';
        return true;
    }
};

} // namespace

// Gives null for a null text, for malformed JSON and when memory runs out, without telling these
// apart. The caller owns the returned tree and releases it with cJSON_Delete.
cJSON *cJSON_Parse(const char *text)
{
    if (!text)
        return nullptr;
    cJSON *root = newItem(cJSON_NULL);
    if (!root)
        return nullptr;
    // Appending to the scratch string can throw. Catching it here keeps the exception from the
    // caller and lets the root be released below.
    try {
        Parser parser(text);
        parser.skipWhitespace();
        if (parser.parseValue(root, 0))
            return root;
    } catch (const std::bad_alloc &) {
        // out of memory while decoding a string: fall through and release the partial tree
    }
    cJSON_Delete(root);
    return nullptr;
}

char *cJSON_PrintUnformatted(const cJSON *item)
{
    if (!item)
        return nullptr;
    try {
        Printer printer;
        if (!printer.printValue(item, 0)) {
            LOG(ERROR) << "cJSON_PrintUnformatted: " << printer.failure;
            return nullptr;
        }
        // The caller releases this copy with free. It is null when memory runs out.
        return copyText(printer.out.data(), printer.out.size());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Iterative, so that no tree is too deep to release: each item's children are spliced into the
// list of items still to release, in front of its following siblings.
void cJSON_Delete(cJSON *item)
{
    while (item) {
        if (item->child) {
            // With children B and C of A and a following sibling D, C.next becomes D and A.next
            // becomes B, giving the chain A, B, C, D. Following next also means that siblings
            // after the item passed in are released with it.
            item->last->next = item->next;
            item->next = item->child;
        }
        // Read before the item is freed, and after the splice, which may have changed it.
        cJSON *next = item->next;
        std::free(item->text);
        std::free(item->name);
        std::free(item);
        item = next;
    }
}

cJSON *cJSON_CreateObject()
{
    return newItem(cJSON_Object);
}

cJSON *cJSON_CreateArray()
{
    return newItem(cJSON_Array);
}

cJSON *cJSON_CreateString(const char *text)
{
    if (!text)
        return nullptr;
    cJSON *item = newItem(cJSON_String);
    if (!item)
        return nullptr;
    item->textSize = std::strlen(text);
    item->text = copyText(text, item->textSize);
    if (!item->text) {
        // The fresh item has no name, text or children, so free is enough.
        std::free(item);
        return nullptr;
    }
    return item;
}

cJSON *cJSON_CreateInt64(int64_t value)
{
    cJSON *item = newItem(cJSON_Int64);
    if (item)
        item->int64Value = value;
    return item;
}

cJSON *cJSON_CreateTrue()
{
    return newItem(cJSON_True);
}

cJSON *cJSON_CreateFalse()
{
    return newItem(cJSON_False);
}

void cJSON_AddItemToArray(cJSON *array, cJSON *item)
{
    // With a null array the item is not taken over and stays with the caller.
    if (!array || !item)
        return;
    // The old links are overwritten without unlinking, so the item must not be in another list at
    // this point.
    item->next = nullptr;
    item->prev = array->last;
    if (array->last)
        array->last->next = item;
    else
        array->child = item;
    array->last = item;
}

void cJSON_AddItemToObject(cJSON *object, const char *name, cJSON *item)
{
    if (!object || !item)
        return;
    // A null name is stored as "", so the member still has a name to print and to find.
    const char *source = name ? name : "";
    char *copy = copyText(source, std::strlen(source));
    if (!copy) {
        LOG(ERROR) << "cJSON_AddItemToObject: out of memory";
        // The item counts as handed over once object and item are non-null, so it is released
        // here, and the caller must not release it after this call.
        cJSON_Delete(item);
        return;
    }
    // Freed only after the copy was made, so name may be the item's own current name.
    std::free(item->name);
    item->name = copy;
    cJSON_AddItemToArray(object, item);
}

int cJSON_GetArraySize(const cJSON *array)
{
    int size = 0;
    // Walks the whole list on each call, as no count is stored; a null array has size 0.
    for (const cJSON *child = array ? array->child : nullptr; child; child = child->next)
        ++size;
    return size;
}

cJSON *cJSON_GetArrayItem(const cJSON *array, int index)
{
    cJSON *child = array ? array->child : nullptr;
    // An index past the end gives null; zero and negative ones give the first item. Each call
    // starts from the front, so following next is cheaper for visiting a long array.
    while (child && index > 0) {
        child = child->next;
        --index;
    }
    return child;
}

// Compares names without regard to ASCII case, so "ID" finds "id"; among several matches the first
// in order wins. The result still belongs to the tree.
cJSON *cJSON_GetObjectItem(const cJSON *object, const char *name)
{
    if (!object || !name)
        return nullptr;
    for (cJSON *child = object->child; child; child = child->next) {
        // Array elements normally have no name and are passed over.
        if (!child->name)
            continue;
        const char *a = child->name;
        const char *b = name;
        // The end of b needs no test of its own: its terminator differs from any character of a
        // that is not one, which stops the loop.
        while (*a != '\0' && asciiLower(*a) == asciiLower(*b)) {
            ++a;
            ++b;
        }
        // Both must have ended: "id" against "idx" stops with a at its end and b on "x".
        if (*a == '\0' && *b == '\0')
            return child;
    }
    return nullptr;
}
