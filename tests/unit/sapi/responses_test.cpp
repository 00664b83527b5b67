/*
 * Checks how replies are parsed into a feature list or an error, and what is logged on the way.
 * ResponseWrapper tries the feature list first and the error object second, and its fromJson()
 * succeeds if either can be read. The helpers cut out the log text written during one parse, so
 * messages from earlier tests do not count.
 */
#include "sapi/ErrorResponse.h"
#include "sapi/GetFeatureResponse.h"
#include "sapi/ResponseWrapper.h"

#include "TestEnvironment.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Log lines written while the reading runs.
template <typename Fn>
std::string logOf(Fn fn)
{
    // The size marks where the new text will start, which holds as long as the log only grows
    // while fn runs.
    const std::size_t before = TestEnvironment::readLog().size();
    fn();
    return TestEnvironment::readLog().substr(before);
}

} // namespace

TEST(SapiResponsesTest, FeatureList)
{
    Sapi::GetFeatureResponse empty;
    EXPECT_TRUE(empty.fromJson(R"({"data":{"features":[]}})"));
    EXPECT_TRUE(empty.getFeatures().empty());

    Sapi::GetFeatureResponse two;
    ASSERT_TRUE(two.fromJson(R"({"data":{"features":[{"name":"a","status":"active"},{"name":"b","status":"off"}]}})"));
    ASSERT_EQ(two.getFeatures().size(), 2u);
    EXPECT_EQ(two.getFeatures()[1].name, "b");
    EXPECT_EQ(two.getFeatures()[1].status, "off");
}

TEST(SapiResponsesTest, WrapperReadsErrorAfterOneWrongBodyLine)
{
    Sapi::ResponseWrapper<Sapi::GetFeatureResponse> wrapper;
    const std::string log = logOf([&] {
        EXPECT_TRUE(wrapper.fromJson(R"({"error":{"code":"X","message":"m"}})"));
    });
    EXPECT_TRUE(wrapper.isError());
    EXPECT_EQ(wrapper.getError().getCode(), "X");
    EXPECT_EQ(wrapper.getError().getMessage(), "m");
    // A reply holding an error is still reported once as a wrong body, because the feature reading
    // runs first.
    EXPECT_EQ(count(log, "Sapi::GetFeatureResponse::fromJson: Wrong body while parsing "), 1u);
}

TEST(SapiResponsesTest, WrapperRefusesWhatIsNeither)
{
    struct Row { const char *name; const char *reply; };
    const Row rows[] = {
        {"feature without status", R"({"data":{"features":[{"name":"a","status":"active"},{"name":"b"}]}})"},
        {"error without message", R"({"error":{"code":"X"}})"},
        {"not JSON", "<html>"},
        {"empty", ""},
    };
    for (const Row &row : rows) {
        Sapi::ResponseWrapper<Sapi::GetFeatureResponse> wrapper;
        EXPECT_FALSE(wrapper.fromJson(row.reply)) << row.name;
        // A failed parse must not look like a received error, so isError() stays false even for
        // the reply with a code but no message.
        EXPECT_FALSE(wrapper.isError()) << row.name;
    }
    const std::string log = logOf([] {
        Sapi::ResponseWrapper<Sapi::GetFeatureResponse>().fromJson("{not json");
    });
    // Text that is not JSON fails in both readings, and each logs under its own class name.
    EXPECT_NE(log.find("Sapi::GetFeatureResponse::fromJson: Error "), std::string::npos);
    EXPECT_NE(log.find("Sapi::ErrorResponse::fromJson: Error "), std::string::npos);
}

TEST(SapiResponsesTest, ErrorResponseKeepsValuesOnFailure)
{
    Sapi::ErrorResponse error;
    ASSERT_TRUE(error.fromJson(R"({"error":{"code":"PRO-1115","message":"bad"}})"));
    // The message is present but the code is not, so a parser that stored members as it found them
    // would leave "other" behind.
    EXPECT_FALSE(error.fromJson(R"({"error":{"message":"other"}})"));
    EXPECT_FALSE(error.fromJson(R"({"Error":{"code":"X","message":"other"}})")); // names are exact
    EXPECT_EQ(error.getCode(), "PRO-1115");
    EXPECT_EQ(error.getMessage(), "bad");
}

// Qt's reader leaks the first value of a repeated member name: such replies never reach it.
TEST(SapiResponsesTest, RepeatedMemberNamesAreRefusedBeforeQt)
{
    Sapi::ErrorResponse error;
    // The second "error" would be valid by itself; the repeated name alone is enough to refuse the
    // reply.
    EXPECT_FALSE(error.fromJson(R"({"error":[1],"error":{"code":"SEC-1003","message":"m"}})"));
    Sapi::GetFeatureResponse features;
    EXPECT_FALSE(features.fromJson(R"({"data":{"features":[],"features":[{"name":"a"}]}})"));
    EXPECT_TRUE(features.fromJson(R"({"data":{"features":[]},"Data":1})")); // names are exact
}
