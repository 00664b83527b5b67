#pragma once

// The sync library's own tree-based JSON engine: every REST reply is read and every request body
// written with it. Whole numbers stay exact signed 64-bit integers (ids, sizes, millisecond
// times); only a number with a fraction or an exponent becomes a double.
//
// Items, their texts and printed buffers live on the runtime heap: release a tree with
// cJSON_Delete (on its root) and a printed text with free(). Nothing here throws; failures
// return null. Trees carry no locks and are used by one thread at a time.

#include <cstddef>
#include <cstdint>

/// Values of cJSON::kind.
constexpr int cJSON_False = 0;
constexpr int cJSON_True = 1;
constexpr int cJSON_NULL = 2;
constexpr int cJSON_Int64 = 3;
constexpr int cJSON_String = 4;
constexpr int cJSON_Array = 5;
constexpr int cJSON_Object = 6;
constexpr int cJSON_Double = 7;

/// Deepest nesting of arrays and objects that the parser accepts and the printer prints.
constexpr int cJSON_MaxDepth = 512;

/// One JSON value; arrays and objects hold their elements as a linked child list.
struct cJSON
{
    cJSON *next;        // next sibling in the parent's list; null for the last
    cJSON *prev;        // previous sibling; null for the first
    cJSON *child;       // first element or member of an array or object; null when empty
    cJSON *last;        // last element or member, so that appending takes one step; null when empty
    int kind;           // one of the cJSON_* kind values above
    char *text;         // owned UTF-8 text of a string item, zero-terminated; null for other kinds
    std::size_t textSize; // bytes of text before its terminator: more than strlen when it holds a NUL
    int64_t int64Value; // value of an integer item; 1 for a parsed true; 0 otherwise
    double doubleValue; // value of a double item; 0 otherwise
    char *name;         // owned member name inside an object; null otherwise
};

/// Parses the first JSON value of a zero-terminated UTF-8 text; text after it is not examined.
/// Returns null (and builds nothing) when the text does not start with a valid value: also for an
/// integer outside int64, a double outside the double range, nesting deeper than cJSON_MaxDepth,
/// a raw control character, invalid UTF-8, or an escaped NUL (\u0000) in a member name. An escaped
/// NUL in a string value is kept: the text holds it and textSize counts past it. An escaped
/// surrogate pair becomes one 4-byte UTF-8 sequence; a lone escaped surrogate becomes U+FFFD.
cJSON *cJSON_Parse(const char *text);

/// Prints the item and everything below it without blanks or line breaks, independent of the
/// process locale. Returns a runtime-heap text to release with free(), or null for a null item,
/// an unknown kind, a non-finite double or nesting deeper than cJSON_MaxDepth. A null string text
/// or member name prints as "".
char *cJSON_PrintUnformatted(const cJSON *item);

/// Releases the item, every sibling after it, and everything below them.
void cJSON_Delete(cJSON *item);

/// Creators: new detached items, or null when memory runs out.
cJSON *cJSON_CreateObject();
cJSON *cJSON_CreateArray();
cJSON *cJSON_CreateString(const char *text); // copies the text; null text gives null
cJSON *cJSON_CreateInt64(int64_t value);
cJSON *cJSON_CreateTrue();
cJSON *cJSON_CreateFalse();

/// Appends a detached item to the array's children in one step; the array then owns it. A null
/// item changes nothing. Lists are linked only through these functions and the parser.
void cJSON_AddItemToArray(cJSON *array, cJSON *item);
/// Gives the item a copy of the name (null counts as "") and appends it to the object's members;
/// a member of the same name stays. The object then owns the item; should the name copy fail,
/// the item is released.
void cJSON_AddItemToObject(cJSON *object, const char *name, cJSON *item);

/// Number of children of an array or object; 0 for null.
int cJSON_GetArraySize(const cJSON *array);
/// The child at a 0-based index; null beyond the end; a negative index gives the first child.
cJSON *cJSON_GetArrayItem(const cJSON *array, int index);
/// The first member whose name equals the name ignoring ASCII letter case; null when none.
cJSON *cJSON_GetObjectItem(const cJSON *object, const char *name);
