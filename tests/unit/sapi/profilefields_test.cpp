/*
 * Parses profile field replies, first with GetProfileFieldsResponse alone and then through
 * ResponseWrapper, which turns to the error object when the field list cannot be read. An empty
 * list is a valid reply, but a missing list, or a field without its name or editable flag, fails
 * the whole parse.
 */
#include "sapi/ResponseWrapper.h"
#include "sapi/profile/GetProfileFieldsResponse.h"

#include <gtest/gtest.h>

TEST(SapiProfileFieldsResponseTest, ReadsFieldsInReplyOrder)
{
    Sapi::GetProfileFieldsResponse empty;
    EXPECT_TRUE(empty.fromJson(R"({"data":{"profile":{"fields":[]}}})"));
    EXPECT_TRUE(empty.getFields().empty());

    Sapi::GetProfileFieldsResponse fields;
    ASSERT_TRUE(fields.fromJson(
        R"({"data":{"profile":{"fields":[{"name":"email","editable":true},{"name":"firstname","editable":"true"},)"
        R"({"name":"lastname","editable":1}]}}})"));
    // An editable value of the wrong type does not refuse the reply as a missing one does: its
    // field is kept and reads as false.
    ASSERT_EQ(fields.getFields().size(), 3u);
    EXPECT_EQ(fields.getFields()[0].name, "email");
    EXPECT_TRUE(fields.getFields()[0].editable);
    // Only a JSON true is editable.
    EXPECT_FALSE(fields.getFields()[1].editable);
    EXPECT_FALSE(fields.getFields()[2].editable);
}

TEST(SapiProfileFieldsResponseTest, RefusesIncompleteReplies)
{
    for (const char *reply : {R"({"data":{"profile":{"fields":[{"name":"email"}]}}})",
                              R"({"data":{"profile":{"fields":[{"editable":true}]}}})",
                              R"({"data":{"profile":{}}})", R"({"data":{}})", R"({})", "not json", ""}) {
        Sapi::GetProfileFieldsResponse response;
        EXPECT_FALSE(response.fromJson(reply)) << reply;
    }
    // The wrapper falls back to the error object, and refuses one without a message.
    Sapi::ResponseWrapper<Sapi::GetProfileFieldsResponse> error;
    ASSERT_TRUE(error.fromJson(R"({"error":{"code":"COM-1008","message":"bad"}})"));
    EXPECT_TRUE(error.isError());
    EXPECT_EQ(error.getError().getCode(), "COM-1008");
    // With neither a field list nor an error message, both readings fail.
    Sapi::ResponseWrapper<Sapi::GetProfileFieldsResponse> neither;
    EXPECT_FALSE(neither.fromJson(R"({"error":{"code":"COM-1008"}})"));
}
