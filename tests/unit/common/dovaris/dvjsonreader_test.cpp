/*
 * Table-driven checks of duplicate-key detection and of reading a server's error object, from
 * reply text or from a parsed tree. Both error paths need code and message to be present, and
 * differ in how strictly the member names are matched and in what is reported. Log checks compare
 * only what was written after a remembered offset, because the test log is shared and keeps
 * growing.
 */
#include "dovaris/DVJsonReader.h"
#include "dovaris/DVServerError.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

using Nembrik::DVJsonReader;

TEST(DVJsonReaderTest, DuplicateKeysAreFoundAtAnyDepth)
{
    // A duplicate means the same name twice within one object. {"a":{"a":1}} repeats it on two
    // levels and [{"a":1},{"a":2}] in two siblings, so neither counts; text that does not parse
    // gives false.
    const struct {
        const char *text;
        bool duplicate;
    } cases[] = {
        {R"({"a":[1],"a":1})", true},
        {R"({"x":[{"b":{"a":1,"a":{}}}]})", true},
        {R"({"a":1,"A":1})", false}, // exact names, as Qt reads them
        {R"({"a":{"a":1}})", false},
        {R"([{"a":1},{"a":2}])", false},
        {"not json", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DVJsonReader::hasDuplicateKeys(std::string(c.text)), c.duplicate) << c.text;
}

TEST(DVJsonReaderTest, ServerErrorObject)
{
    Nembrik::DVServerError error;
    ASSERT_TRUE(error.read(R"({"error":{"code":"SEC-1003","message":"invalid validation key"}})"));
    EXPECT_EQ(error.code, "SEC-1003");
    EXPECT_EQ(error.message, "invalid validation key");
    EXPECT_TRUE(error.read(R"({"error":{"code":7,"message":null}})")); // present, not text
    EXPECT_EQ(error.code, "");
    // A failed read has to leave both fields empty: the first text holds the code "C" but no
    // message, and that code must not stay behind.
    for (const char *text : {R"({"error":{"code":"C"}})", R"({"Error":{"code":"C","message":"m"}})",
                             R"([{"error":{"code":"C","message":"m"}}])", "", "{"}) {
        EXPECT_FALSE(error.read(text)) << text;
        EXPECT_TRUE(error.code.empty() && error.message.empty()) << text;
    }
}

// The one reader of the error object: the reply parsers match its names in any case, the status
// mapping and the server-API responses exactly.
TEST(DVJsonReaderTest, ServerErrorObjectOfATree)
{
    using Names = Nembrik::DVServerError::Names;
    const struct {
        const char *name;
        const char *reply;
        Names names;
        Nembrik::ESMPStatus result;
        bool found;
        const char *code;
    } rows[] = {
        {"names in any case", R"({"Error":{"CODE":"C","Message":"m"}})", Names::AnyCase, Nembrik::ESMP_OK, true, "C"},
        {"exact: another case is no error", R"({"Error":{"code":"C","message":"m"}})", Names::Exact, Nembrik::ESMP_OK, false, ""},
        {"exact: code in another case", R"({"error":{"Code":"C","message":"m"}})", Names::Exact, Nembrik::ESMP_MISSING_FIELD, false, ""},
        {"no error member", R"({"data":{}})", Names::AnyCase, Nembrik::ESMP_OK, false, ""},
        {"no message", R"({"error":{"code":"C"}})", Names::AnyCase, Nembrik::ESMP_MISSING_FIELD, false, ""},
        {"error not an object", R"({"error":"C"})", Names::AnyCase, Nembrik::ESMP_MISSING_FIELD, false, ""},
        {"code not a text", R"({"error":{"code":7,"message":"m"}})", Names::Exact, Nembrik::ESMP_OK, true, ""},
    };
    for (const auto &row : rows) {
        const DVJsonReader::Tree tree = DVJsonReader::parse(row.reply);
        // The stale texts and the inverted flag make every row prove that readObject writes its
        // outputs, even when it finds no error.
        Nembrik::DVServerError error{"stale", "stale"};
        bool found = !row.found;
        EXPECT_EQ(error.readObject(tree.get(), row.names, found), row.result) << row.name;
        EXPECT_EQ(found, row.found) << row.name;
        EXPECT_EQ(error.code, row.code) << row.name;
        EXPECT_EQ(error.message, row.found ? "m" : "") << row.name;
    }
    bool found = true;
    Nembrik::DVServerError error;
    EXPECT_EQ(error.readObject(nullptr, Names::AnyCase, found), Nembrik::ESMP_EMPTY_REPLY);
    EXPECT_FALSE(found);

    // The fourth argument is the start of the log line, and the missing member's name is added to
    // it. The second call passes none, so "field" may occur just once in the new log text.
    const std::size_t from = TestEnvironment::readLog().size();
    const DVJsonReader::Tree noMessage = DVJsonReader::parse(R"({"error":{"code":"C"}})");
    error.readObject(noMessage.get(), Names::AnyCase, found, "Test::check: no ");
    error.readObject(noMessage.get(), Names::AnyCase, found); // no line given: nothing logged
    const std::string log = TestEnvironment::readLog().substr(from);
    EXPECT_NE(log.find("Test::check: no \"message\" field"), std::string::npos);
    EXPECT_EQ(log.find("field", log.find("field") + 1), std::string::npos);
}
