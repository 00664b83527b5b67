#include "dovaris/DVJsonReader.h"
#include "dovaris/DVServerError.h"

#include <gtest/gtest.h>

using Nembrik::DVJsonReader;

TEST(DVJsonReaderTest, DuplicateKeysAreFoundAtAnyDepth)
{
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
    for (const char *text : {R"({"error":{"code":"C"}})", R"({"Error":{"code":"C","message":"m"}})",
                             R"([{"error":{"code":"C","message":"m"}}])", "", "{"}) {
        EXPECT_FALSE(error.read(text)) << text;
        EXPECT_TRUE(error.code.empty() && error.message.empty()) << text;
    }
}
