/*
 * Checks how a text is cut into its top-level JSON objects, through the return value, the message
 * list and the signals of the tokenizer. A table of texts runs through one parameterised test, and
 * a separate test covers empty data and the handler that returns the list.
 */
#include "eventRelay/JsonMessageTokenizer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One text with the expected result of parse and the objects expected in order; messages may be
// filled although balanced is false.
struct TokenizerCase
{
    const char *name;
    QByteArray text;
    bool balanced;
    QStringList messages;
};

class JsonMessageTokenizerCases : public ::testing::TestWithParam<TokenizerCase>
{
};

} // namespace

TEST_P(JsonMessageTokenizerCases, FindsTheObjects)
{
    const TokenizerCase &c = GetParam();
    JsonMessageTokenizer tokenizer;
    // Both spies are attached before parse, since they count just the signals sent after they are
    // made.
    QSignalSpy invalid(&tokenizer, &JsonMessageTokenizer::invalidDataStream);
    QSignalSpy found(&tokenizer, &JsonMessageTokenizer::jsonMessageFound);
    EXPECT_EQ(tokenizer.parse(c.text), c.balanced);
    EXPECT_EQ(tokenizer.getMessages(), c.messages);
    EXPECT_EQ(found.count(), c.messages.size());
    EXPECT_EQ(invalid.count(), c.balanced ? 0 : 1);

    // Nothing is carried over: a good text after any of these stands on its own.
    EXPECT_TRUE(tokenizer.parse(R"({"x-category":"NEXT"})"));
    EXPECT_EQ(tokenizer.getMessages(), QStringList {R"({"x-category":"NEXT"})"});
}

// The name becomes part of the test name, so it must be unique and hold letters, digits or
// underscores alone. In escapedBackslash the two backslashes form one character, the next quote
// ends the string and the brace closes the object, so two are found; in escapedQuote the quote
// stays text. A stray closing brace yields no object at all, even with a whole one after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonMessageTokenizerCases,
    ::testing::Values(
        TokenizerCase {"single", R"({"x-category":"HISTORY"})", true, {R"({"x-category":"HISTORY"})"}},
        TokenizerCase {"two", R"({"a":1}{"b":2})", true, {R"({"a":1})", R"({"b":2})"}},
        TokenizerCase {"blanks", " x {\"a\":1}\n, {\"b\":2} y", true, {R"({"a":1})", R"({"b":2})"}},
        TokenizerCase {"nested", R"({"x-body":{"status":1},"x-category":"S"})", true,
                       {R"({"x-body":{"status":1},"x-category":"S"})"}},
        TokenizerCase {"bracesInStrings", R"({"path":"Budget}.xlsx","b":"{{"})", true,
                       {R"({"path":"Budget}.xlsx","b":"{{"})"}},
        TokenizerCase {"escapedQuote", R"({"p":"a\"}\"b"})", true, {R"({"p":"a\"}\"b"})"}},
        TokenizerCase {"escapedBackslash", R"({"p":"a\\"}{"q":"}"})", true, {R"({"p":"a\\"})", R"({"q":"}"})"}},
        TokenizerCase {"quoteOutsideObjects", R"(" {"a":"b"})", true, {R"({"a":"b"})"}},
        TokenizerCase {"unclosed", R"({"x-category":"HIS)", false, {}},
        TokenizerCase {"completeThenUnclosed", R"({"a":1}{"b":)", false, {R"({"a":1})"}},
        TokenizerCase {"strayClose", R"(}{"a":1})", false, {}},
        TokenizerCase {"utf8", "{\"name\":\"\xc3\xa9t\xc3\xa9}\"}", true, {QString::fromUtf8("{\"name\":\"\xc3\xa9t\xc3\xa9}\"}")}}),
    [](const ::testing::TestParamInfo<TokenizerCase> &info) { return std::string(info.param.name); });

TEST(JsonMessageTokenizer, EmptyDataKeepsTheLastListAndDoesNotComplete)
{
    JsonMessageTokenizer tokenizer;
    ASSERT_TRUE(tokenizer.parse(R"({"a":1})"));
    // Made after the first parse, so the counts belong to the empty call alone.
    QSignalSpy invalid(&tokenizer, &JsonMessageTokenizer::invalidDataStream);
    QSignalSpy completed(&tokenizer, &JsonMessageTokenizer::jsonMessageDataStreamCompleted);
    EXPECT_FALSE(tokenizer.parse(QByteArray()));
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(tokenizer.getMessages(), QStringList {R"({"a":1})"});

    JsonMessageHandler handler;
    EXPECT_TRUE(handler.parse(R"({"a":1}{"b":2})"));
    EXPECT_EQ(handler.getJsonMessagesList().size(), 2);
}
