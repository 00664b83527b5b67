/*
 * Feeds literal server replies to the media JSON parser and compares results, status, output
 * values and log lines; the request formatters are checked by their exact JSON text. Outputs are
 * preset to recognisable values such as 99, "old" or "keep", so a test can tell a value that was
 * written from one left alone. One parser object usually serves a whole test, which also shows
 * that the error kept from one reply does not leak into the next. Log checks take a mark first
 * where the number of lines or the origin of a message matters.
 */
#include "dovaris/DVMediaJsonParser.h"
#include "dovaris/DVSyncItemInfo.h"
#include "utils/cJSON.h"

#include "TestEnvironment.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

using namespace Nembrik;

namespace {

constexpr int kUntouched = 99; // a status value no parser writes

using TestEnvironment::lineCount;
using TestEnvironment::logMark;
using TestEnvironment::logSince;

// A well-formed error object, shared by the tests that need a parser to stop at the server's own
// error.
const std::string kErrorReply = R"({"error":{"code":"MED-1005","message":"gone"}})";
// The brackets balance, so this is valid JSON syntax. It has to be refused for its depth alone,
// which means that the parser's nesting limit must stay below 600.
const std::string kDeepReply = std::string(600, '[') + std::string(600, ']');

} // namespace

TEST(DVMediaJsonParserTest, ErrorObject)
{
    DVMediaJsonParser parser;
    struct Row { const char *reply; ESMPStatus result; bool found; const char *code; const char *message; };
    // Names match in any case, and both members must be present. A code of 1005 is present but not
    // text, so the error counts as found with an empty code, while a missing code or message gives
    // ESMP_MISSING_FIELD and found stays false.
    const Row rows[] = {
        {R"({"data":{}})", ESMP_OK, false, "", ""},
        {R"({"ERROR":{"Code":"SEC-1003","MESSAGE":"bad key"}})", ESMP_OK, true, "SEC-1003", "bad key"},
        {R"({"error":{"code":"SEC-1000"}})", ESMP_MISSING_FIELD, false, "", ""},
        {R"({"error":{"message":"m"}})", ESMP_MISSING_FIELD, false, "", ""},
        {R"({"error":{"code":1005,"message":"m"}})", ESMP_OK, true, "", "m"},
        {R"({"error":"boom"})", ESMP_MISSING_FIELD, false, "", ""},
    };
    for (const Row &row : rows) {
        // The test owns the tree and frees it at the end of each row; checkErrorMessage only reads
        // it.
        cJSON *tree = cJSON_Parse(row.reply);
        ASSERT_NE(tree, nullptr) << row.reply;
        // Starting from the opposite value shows that the flag is set on every path, including the
        // failing ones.
        bool found = !row.found;
        EXPECT_EQ(parser.checkErrorMessage(tree, found), row.result) << row.reply;
        EXPECT_EQ(found, row.found) << row.reply;
        // The third row follows one that stored SEC-1003, so its empty code also proves that each
        // check clears the previous error first.
        EXPECT_EQ(parser.getLastErrorCode(), row.code) << row.reply;
        EXPECT_EQ(parser.getLastErrorMessage(), row.message) << row.reply;
        cJSON_Delete(tree);
    }
    bool found = true;
    EXPECT_EQ(parser.checkErrorMessage(nullptr, found), ESMP_EMPTY_REPLY);
    EXPECT_FALSE(found);
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::DVMediaJsonParser::checkErrorMessage: error parsing JSON message: no \"message\" field"),
              std::string::npos);

    // The text variant folds everything into one bool: true needs a reply that parses and has no
    // error member. Empty text, broken JSON, a complete error object and an incomplete one all
    // give false.
    EXPECT_FALSE(parser.checkErrorMessages(""));
    EXPECT_FALSE(parser.checkErrorMessages("not json"));
    EXPECT_TRUE(parser.checkErrorMessages("{}"));
    EXPECT_FALSE(parser.checkErrorMessages(kErrorReply));
    EXPECT_EQ(parser.getLastErrorCode(), "MED-1005");
    EXPECT_FALSE(parser.checkErrorMessages(R"({"error":{}})"));
}

// Every reply parser against the shapes every reply can take: status per shape, one log line
// for a failure that is not the server's error object, no crash on hostile input.
TEST(DVMediaJsonParserTest, CommonReplyShapes)
{
    using Call = std::function<bool(DVMediaJsonParser &, const std::string &, ESMPStatus &)>;
    // The five numbers are the status expected for each reply shape. A value of -1 skips the
    // shape, and kUntouched means that the call fails without writing a status. In errorFound, 4
    // marks a parser that does not look for the error object and so fails on its missing fields
    // instead.
    struct Row {
        const char *name;
        Call call;
        int empty, notJson, malformedError, errorFound, wrongType;
        bool emptyResult = false;
    };
    // The lambdas below capture these outputs by reference, so they are shared by all rows and
    // shapes. Their contents are not compared here; the later tests do that parser by parser.
    std::string s1, s2;
    int64_t time = 0;
    int32_t code = 0;
    DVUserProfile profile;
    uint64_t u1 = 0, u2 = 0;
    int64_t q = 0;
    bool nl = false;
    Subscription sub;
    std::vector<SubscriptionPlan> plans;
    std::set<std::string> roles;
    ServerInfo info;
    std::vector<FolderLink> links;
    LinkInfo link;
    std::map<std::string, std::string> states;
    // The rows differ where the parsers do. parseSubscriptionPlans accepts an empty reply with
    // status 0 and returns true, and parseQuotaInfoObject reports 4 rather than 2 for text that is
    // not JSON. Changing a parser's status for one shape means changing its row.
    const Row rows[] = {
        {"parseLogin", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseLogin(r, s1, s2, &time, &st, &code); }, 3, 2, 2, 0, 4},
        {"parseLogout", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseLogout(r, &st); }, 3, 2, 2, 0, -1},
        {"parseJsonUserProfileObject", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseJsonUserProfileObject(r, profile, &st); }, 3, 2, 2, 0, 4},
        {"parseQuotaInfoObject", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseQuotaInfoObject(r, u1, u2, q, nl, st); }, 3, 4, 3, 2, 4},
        {"parseCurrentSubscription", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseCurrentSubscription(r, sub, st); }, 3, 2, 2, kUntouched, 4},
        {"parseSubscriptionPlans", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseSubscriptionPlans(r, plans, st); }, 0, 2, 2, kUntouched, 4, true},
        {"parseGetUserRoles", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseGetUserRoles(r, roles, st); }, 3, 2, 2, kUntouched, 4},
        {"parseServerInfoJson", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseServerInfoJson(r, info, st); }, 3, 2, -1, -1, -1},
        {"parseGetMediaLinkResponse", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseGetMediaLinkResponse(r, s1, st); }, 3, 2, 2, kUntouched, 4},
        {"parseGetFolderLinksResponse", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseGetFolderLinksResponse(r, links, st); }, 3, 2, 3, 2, 4},
        {"parseSaveFolderLinkResponse", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseSaveFolderLinkResponse(r, link, st); }, 3, 2, 2, kUntouched, 4},
        {"parseDeleteFolderLinkResponse", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseDeleteFolderLinkResponse(r, st); }, 3, 2, 3, 2, 4},
        {"parseGetValidationResponse", [&](DVMediaJsonParser &p, const std::string &r, ESMPStatus &st) { return p.parseGetValidationResponse(r, states, st); }, 3, 2, -1, 4, 4},
    };
    DVMediaJsonParser parser;
    for (const Row &row : rows) {
        // Runs one reply through the row's parser with a fresh status and log mark, so nothing
        // from an earlier shape can satisfy the checks.
        const auto run = [&](const std::string &reply, int expected, bool expectedResult, int lines,
                             const char *shape) {
            ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
            const std::size_t mark = logMark();
            EXPECT_EQ(row.call(parser, reply, status), expectedResult) << row.name << " " << shape;
            EXPECT_EQ(static_cast<int>(status), expected) << row.name << " " << shape;
            const std::string logged = logSince(mark);
            if (lines >= 0) {
                EXPECT_EQ(lineCount(logged), lines) << row.name << " " << shape << "\n" << logged;
            }
            // With more than one line it is enough that one of them names the parser, since a
            // helper such as checkErrorMessage logs under its own name.
            if (lines > 0) {
                EXPECT_NE(logged.find(std::string("Nembrik::DVMediaJsonParser::") + row.name), std::string::npos)
                    << row.name << " " << shape << "\n" << logged;
            }
        };
        // The empty reply is logged once even by parseSubscriptionPlans, which treats it as a
        // success.
        run("", row.empty, row.emptyResult, 1, "empty");
        run("{\"data\":", row.notJson, false, 1, "not JSON");
        run(kDeepReply, row.notJson, false, 1, "nested 600 deep");
        // Two lines are expected here: the malformed error object is logged in addition to the
        // failure of the reply parser.
        if (row.malformedError >= 0)
            run(R"({"error":{"code":"X"}})", row.malformedError, false, 2, "malformed error object");
        // The server's own error is not a parsing failure, so nothing may be logged. The caller
        // gets it from getLastErrorCode and getLastErrorMessage instead.
        if (row.errorFound >= 0 && row.errorFound != 4) {
            run(kErrorReply, row.errorFound, false, 0, "error object");
            EXPECT_EQ(parser.getLastErrorCode(), "MED-1005") << row.name;
            EXPECT_EQ(parser.getLastErrorMessage(), "gone") << row.name;
        } else if (row.errorFound == 4) {
            run(kErrorReply, 4, false, 1, "error object not looked for");
        }
        // Valid JSON of the wrong kind: first an array where the data object belongs, then an
        // array as the whole reply whose only element is the text "data". Neither may be taken for
        // the expected member.
        if (row.wrongType >= 0) {
            run(R"({"data":[{"user":1}],"responsetime":5})", row.wrongType, false, 1, "data is an array");
            run(R"(["data"])", row.wrongType, false, 1, "reply is an array");
        }
    }
}

TEST(DVMediaJsonParserTest, RequestBodies)
{
    DVMediaJsonParser parser;
    std::string out = "unchanged";

    // Empty ids are dropped and text that is no number becomes 0, so four inputs give three ids.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; its exact digits show that ids do
    // not pass through floating point.
    EXPECT_TRUE(parser.formatItemsListForGetIds({"", "12", "x", "9007199254740993"}, out));
    EXPECT_EQ(out, R"({"data":{"ids":[12,0,9007199254740993],"fields":["name","url","creationdate","modificationdate","size","etag","folderid"]}})");
    // With nothing to ask for, both formatters return false and must leave the caller's string as
    // it was.
    out = "unchanged";
    EXPECT_FALSE(parser.formatItemsListForGetIds({}, out));
    EXPECT_FALSE(parser.formatGetValidationStatus(out, {}));
    EXPECT_EQ(out, "unchanged");
    // The pairs come out in string order, so "10" precedes "9".
    EXPECT_TRUE(parser.formatGetValidationStatus(out, {{"9", "2"}, {"10", "1"}}));
    EXPECT_EQ(out, R"({"data":{"ids":[{"id":"10","folder_id":"1"},{"id":"9","folder_id":"2"}]}})");
    // Here ids stay text and an empty one is kept, unlike in formatItemsListForGetIds. An empty
    // list is also a valid request and gives an empty array.
    EXPECT_TRUE(parser.formatGetMediaLink(out, {"5", ""}));
    EXPECT_EQ(out, R"({"data":{"set":{"items":["5",""]}}})");
    EXPECT_TRUE(parser.formatGetMediaLink(out, {}));
    EXPECT_EQ(out, R"({"data":{"set":{"items":[]}}})");

    // The second argument becomes the name of the array. Ids are converted strictly: text that is
    // no number throws, and so does 4294967296, which is 2^32 and one more than 32 unsigned bits
    // can hold.
    EXPECT_EQ(parser.formatGetLinkRequest({"3", "4"}, "ids"), R"({"data":{"ids":[3,4]}})");
    EXPECT_EQ(parser.formatGetLinkRequest({}, "folderids"), R"({"data":{"folderids":[]}})");
    EXPECT_THROW(parser.formatGetLinkRequest({"abc"}, "ids"), std::invalid_argument);
    EXPECT_THROW(parser.formatGetLinkRequest({"4294967296"}, "ids"), std::out_of_range);

    // Non-numeric text becomes 0 here instead of throwing as in formatGetLinkRequest; a number
    // that is too large still throws.
    EXPECT_EQ(parser.formatDeleteFolderLinkRequest("77"), R"({"data":{"folderids":[77]}})");
    EXPECT_EQ(parser.formatDeleteFolderLinkRequest("x"), R"({"data":{"folderids":[0]}})");
    // A truncated id would name another folder (4294967297 -> 1).
    EXPECT_THROW(parser.formatDeleteFolderLinkRequest("4294967297"), std::out_of_range);

    LinkPermissions permissions;
    // The value is above 2147483647, the largest signed 32-bit number, so it would turn negative
    // if it were written as a signed int.
    permissions.expires = 4000000000u;
    // With the flag false the permissions are left out altogether, even though expires is set.
    EXPECT_EQ(parser.formatSaveFolderLinkRequest("8", false, permissions), R"({"data":{"folderid":8}})");
    EXPECT_EQ(parser.formatSaveFolderLinkRequest("8", true, permissions), R"({"data":{"folderid":8,"expires":4000000000}})");
    // hasPassword alone decides whether the member is sent, so an empty password still appears as
    // "".
    permissions.hasPassword = true;
    EXPECT_EQ(parser.formatSaveFolderLinkRequest("8", true, permissions),
              R"({"data":{"folderid":8,"expires":4000000000,"password":""}})");

    // The quote inside the address must be escaped, or it would end the JSON string early.
    EXPECT_EQ(parser.formatUserEmail("a\"b@example.org"), R"({"data":{"email":{"address":"a\"b@example.org"}}})");
    EXPECT_THROW(parser.formatUserEmail(""), std::invalid_argument);
}

TEST(DVMediaJsonParserTest, MediaItemMetaData)
{
    DVMediaJsonParser parser;
    DVSyncItemInfo entry;
    entry.setGuid("123");
    entry.setName("photo \"1\".jpg");
    entry.setContentType("image/jpeg");
    entry.setSize(0);
    entry.setCreationTime(1700000000);
    entry.setModificationTime(1700000100);
    entry.setParentGuid("42");
    std::string out;
    const std::size_t mark = logMark();
    // A size of exactly 0 is refused when the last argument is false. The same entry passes below
    // with true, because the size is then not sent at all.
    EXPECT_FALSE(parser.formatMediaItemMetaData(&entry, out, false));
    EXPECT_NE(logSince(mark).find(": invalid size parameter in item info"), std::string::npos);

    ASSERT_TRUE(parser.formatMediaItemMetaData(&entry, out, true));
    EXPECT_EQ(out.find("\"size\""), std::string::npos);
    EXPECT_EQ(out.find("\"creationdate\""), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix check. It stops
    // before the date, whose text depends on the local time zone.
    EXPECT_EQ(out.rfind(R"({"data":{"id":"123","name":"photo \"1\".jpg","contenttype":"image/jpeg","modificationdate":")", 0), 0u) << out;
    // The parent guid "42" is written as a number and closes the object.
    EXPECT_NE(out.find(R"(","folderid":42}})"), std::string::npos) << out;

    // The product is 6442450944, which does not fit in 32 bits, so a narrowed size would show up
    // in the text.
    entry.setSize(2147483648LL * 3);
    ASSERT_TRUE(parser.formatMediaItemMetaData(&entry, out, false));
    // 1700000000 is late on 14 November 2023 in UTC and falls on the 14th or 15th in local time.
    // The pattern stops after the first digit of the day so that it matches in either case.
    const std::size_t size = out.find("\"size\":6442450944,\"creationdate\":\"2023111");
    EXPECT_NE(size, std::string::npos) << out;
    EXPECT_LT(out.find("\"contenttype\""), size);
    EXPECT_LT(size, out.find("\"modificationdate\""));

    DVSyncItemInfo fresh; // no size at all: sent as -1, no guid, no parent
    fresh.setName("n");
    ASSERT_TRUE(parser.formatMediaItemMetaData(&fresh, out, false));
    EXPECT_EQ(out.rfind(R"({"data":{"name":"n","size":-1,"creationdate":")", 0), 0u) << out;
    EXPECT_EQ(out.find("folderid"), std::string::npos);

    fresh.setName("");
    EXPECT_FALSE(parser.formatMediaItemMetaData(&fresh, out, false));
    EXPECT_FALSE(parser.formatMediaItemMetaData(nullptr, out, false));
    // The name is valid again, so the negative modification time is the only reason left for the
    // last call to fail.
    fresh.setName("n");
    fresh.setModificationTime(-5); // no local-time text for it
    EXPECT_FALSE(parser.formatMediaItemMetaData(&fresh, out, true));
}

TEST(DVMediaJsonParserTest, Login)
{
    DVMediaJsonParser parser;
    struct Row { const char *name; const char *reply; bool ok; int status; const char *session; const char *key; int64_t time; int32_t code; };
    // The expected values show the order of the steps: auth_status_code, then responsetime, then
    // the session id, then the validation key. The row with an auth status code leaves the time at
    // -7, while a missing session id is noticed only after the time was stored. Milliseconds
    // become whole seconds, so 1999 gives 1 and 999 gives 0. A code of 4294967299 is 2^32 + 3 and
    // arrives as 3 in 32 bits.
    const Row rows[] = {
        {"full", R"({"data":{"jsessionid":"S1","validationkey":"K1"},"responsetime":1700000000999})", true, kUntouched, "S1", "K1", 1700000000, 0},
        {"keys in other case", R"({"Data":{"JSESSIONID":"S1","ValidationKey":"K1"},"ResponseTime":1999})", true, kUntouched, "S1", "K1", 1, 0},
        {"truncating division", R"({"data":{"jsessionid":"S"},"responsetime":999})", true, kUntouched, "S", "", 0, 0},
        {"no responsetime", R"({"data":{"jsessionid":"S"}})", false, 4, "", "old", -7, 0},
        {"session id a number", R"({"data":{"jsessionid":5},"responsetime":1000})", false, 3, "", "old", 1, 0},
        {"no session id", R"({"data":{},"responsetime":1000})", false, 4, "", "old", 1, 0},
        {"auth status code", R"({"data":{"auth_status_code":4294967299,"jsessionid":"S"},"responsetime":1000})", false, 0, "", "old", -7, 3},
        {"validation key not text", R"({"data":{"jsessionid":"S","validationkey":null},"responsetime":1000})", true, kUntouched, "S", "", 1, 0},
        {"error object", R"({"error":{"code":"SEC-1002","message":"open"}})", false, 0, "", "old", -7, 0},
    };
    for (const Row &row : rows) {
        // The session is cleared even when the login fails, but the key keeps "old" until the
        // login succeeds. A successful reply without a usable key then empties it. The code goes
        // from -7 to 0 unless the reply carries one.
        std::string session = "old", key = "old";
        int64_t time = -7;
        int32_t code = -7;
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        EXPECT_EQ(parser.parseLogin(row.reply, session, key, &time, &status, &code), row.ok) << row.name;
        // A successful login leaves the status at 99, so callers must rely on the returned bool
        // and not on the status.
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_EQ(session, row.session) << row.name;
        EXPECT_EQ(key, row.key) << row.name;
        EXPECT_EQ(time, row.time) << row.name;
        EXPECT_EQ(code, row.code) << row.name;
    }
    // A missing or empty validation key is only reported as information; the rows concerned still
    // log in.
    EXPECT_NE(TestEnvironment::readLog().find("[INFO] Missing validation key in Login response!"), std::string::npos);
    EXPECT_NE(TestEnvironment::readLog().find("[INFO] Empty validation key in Login response!"), std::string::npos);
}

TEST(DVMediaJsonParserTest, UserProfile)
{
    DVMediaJsonParser parser;
    DVUserProfile profile;
    // The presets separate three cases: a null first name becomes empty, an absent last name keeps
    // its value, and the three old emails must be replaced, not extended.
    profile.firstName = "keep";
    profile.lastName = "keep";
    profile.emails.resize(3);
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    ASSERT_TRUE(parser.parseJsonUserProfileObject(
        R"({"data":{"user":{"generic":{"userid":"u-1","firstname":null,"acceptedtermsandconditions":true,
            "emails":[{"address":"a@x","status":"valid","principal":1},
                      {"address":"b@x","status":"not yet validated","principal":true},
                      {"address":"c@x","status":"Valid","principal":false},
                      {"address":"d@x","status":"validating"},
                      {"address":5,"status":"validating","principal":true}]}}}})",
        profile, &status));
    EXPECT_EQ(static_cast<int>(status), kUntouched);
    EXPECT_EQ(profile.userId, "u-1");
    EXPECT_EQ(profile.firstName, "");
    EXPECT_EQ(profile.lastName, "keep");
    EXPECT_TRUE(profile.acceptedTermsAndConditions);
    // Five entries give four emails. The one for d@x has no principal member and is skipped with a
    // log line, while the last has all members but a numeric address, so it is kept with an empty
    // one at index 3.
    ASSERT_EQ(profile.emails.size(), 4u);
    EXPECT_EQ(profile.emails[0].status, 0);
    EXPECT_FALSE(profile.emails[0].principal); // only the literal true counts
    EXPECT_EQ(profile.emails[1].status, 1);
    EXPECT_TRUE(profile.emails[1].principal);
    EXPECT_EQ(profile.emails[2].status, 3); // compared exactly
    EXPECT_EQ(profile.emails[3].address, "");
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::DVMediaJsonParser::parseUserEmails: missing field in user email json item"),
              std::string::npos);

    // The same profile is parsed again: absent emails empty the list, whereas the absent terms
    // flag keeps its earlier true.
    ASSERT_TRUE(parser.parseJsonUserProfileObject(R"({"data":{"user":{"generic":{"userid":"u-2"}}}})", profile, &status));
    EXPECT_TRUE(profile.emails.empty());
    EXPECT_TRUE(profile.acceptedTermsAndConditions);

    // A user id that is not text gives ESMP_EMPTY_REPLY, although the reply itself is not empty,
    // and the stored id stays. A missing generic object gives ESMP_MISSING_FIELD.
    EXPECT_FALSE(parser.parseJsonUserProfileObject(R"({"data":{"user":{"generic":{"userid":42}}}})", profile, &status));
    EXPECT_EQ(status, ESMP_EMPTY_REPLY);
    EXPECT_EQ(profile.userId, "u-2");
    EXPECT_FALSE(parser.parseJsonUserProfileObject(R"({"data":{"user":{}}})", profile, &status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
    // The two helpers treat null differently: the list parser returns an empty list, the parser of
    // a single email throws.
    EXPECT_TRUE(parser.parseUserEmails(nullptr).empty());
    EXPECT_THROW(parser.parseUserEmail(nullptr), std::invalid_argument);
}

TEST(DVMediaJsonParserTest, Quota)
{
    DVMediaJsonParser parser;
    struct Row { const char *name; const char *reply; bool ok; int status; uint64_t individual, used; int64_t quota; bool noLimit; };
    // Only the literal true lifts the limit, so a nolimit of 1 still requires a quota. A negative
    // used value is refused, but a quota of -1 is passed on as it is. The first row uses values
    // above 32 bits to catch narrowing.
    const Row rows[] = {
        {"limited", R"({"data":{"individual":{"used":5},"used":6597069766656,"nolimit":false,"quota":10995116277760}})", true, 0, 5, 6597069766656ULL, 10995116277760LL, false},
        {"unlimited without quota", R"({"data":{"individual":{"used":5},"used":6,"nolimit":true}})", true, 0, 5, 6, 0, true},
        {"unlimited ignores quota", R"({"data":{"individual":{"used":5},"used":6,"nolimit":true,"quota":9}})", true, 0, 5, 6, 0, true},
        {"limited without quota", R"({"data":{"individual":{"used":5},"used":6,"nolimit":false}})", false, 4, 0, 0, 0, false},
        {"nolimit as 1 is not true", R"({"data":{"individual":{"used":5},"used":6,"nolimit":1}})", false, 4, 0, 0, 0, false},
        {"no individual used", R"({"data":{"individual":{},"used":6,"nolimit":true}})", false, 4, 0, 0, 0, false},
        {"negative used", R"({"data":{"individual":{"used":-1},"used":6,"nolimit":true}})", false, 4, 0, 0, 0, false},
        {"quota -1", R"({"data":{"individual":{"used":1},"used":1,"nolimit":false,"quota":-1}})", true, 0, 1, 1, -1, false},
    };
    for (const Row &row : rows) {
        // The presets of 77 and true must be gone even after a failure. The limited row without
        // quota holds valid used values, yet all outputs come back as 0 and false, so no half-read
        // quota reaches the caller.
        uint64_t individual = 77, used = 77;
        int64_t quota = 77;
        bool noLimit = true;
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        EXPECT_EQ(parser.parseQuotaInfoObject(row.reply, individual, used, quota, noLimit, status), row.ok) << row.name;
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_EQ(individual, row.individual) << row.name;
        EXPECT_EQ(used, row.used) << row.name;
        EXPECT_EQ(quota, row.quota) << row.name;
        EXPECT_EQ(noLimit, row.noLimit) << row.name;
    }
}

TEST(DVMediaJsonParserTest, SubscriptionPlansRoles)
{
    DVMediaJsonParser parser;
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    Subscription sub;
    sub.deleteDate = "keep";
    // An absent deletedate is allowed and leaves the old text in place; plan and status are
    // replaced.
    EXPECT_TRUE(parser.parseCurrentSubscription(R"({"data":{"subscription":{"plan":"P","status":"canceled"}}})", sub, status));
    EXPECT_EQ(sub.plan, "P");
    EXPECT_EQ(sub.status, "canceled");
    EXPECT_EQ(sub.deleteDate, "keep");
    EXPECT_FALSE(parser.parseCurrentSubscription(R"({"data":{"subscription":{"plan":"Q","status":1,"deletedate":"d"}}})", sub, status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
    EXPECT_EQ(sub.plan, "Q"); // set before the failing step
    EXPECT_EQ(sub.status, "canceled");
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::DVMediaJsonParser::parseCurrentSubscription: Missing 'status' in response!"),
              std::string::npos);

    std::vector<SubscriptionPlan> plans;
    status = static_cast<ESMPStatus>(kUntouched);
    // Entries without a name and entries that are no objects are skipped without failing the
    // reply. 4294967299 is 2^32 + 3 and is cut to 3 in 32 bits; a missing maxlicenses gives 0.
    EXPECT_TRUE(parser.parseSubscriptionPlans(
        R"({"data":{"plans":[{"name":"A","maxlicenses":4294967299},{"maxlicenses":2},{"name":"B"},7]}})", plans, status));
    EXPECT_EQ(static_cast<int>(status), kUntouched);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].name, "A");
    EXPECT_EQ(plans[0].maxLicenses, 3);
    EXPECT_EQ(plans[1].maxLicenses, 0);
    // An empty array is a success that adds nothing and does not clear the caller's list, so both
    // earlier plans remain.
    EXPECT_TRUE(parser.parseSubscriptionPlans(R"({"data":{"plans":[]}})", plans, status));
    EXPECT_EQ(plans.size(), 2u);

    std::set<std::string> roles;
    // The role whose name is a number is skipped, and NAME matches in any case. An object in place
    // of the array fails the whole call.
    EXPECT_TRUE(parser.parseGetUserRoles(R"({"data":{"roles":[{"name":"noquota"},{"name":3},{"NAME":"admin"}]}})", roles, status));
    EXPECT_EQ(roles, (std::set<std::string>{"admin", "noquota"}));
    EXPECT_FALSE(parser.parseGetUserRoles(R"({"data":{"roles":{"name":"x"}}})", roles, status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
}

TEST(DVMediaJsonParserTest, ServerInfo)
{
    DVMediaJsonParser parser;
    ServerInfo info;
    // The presets show what each kind of input does to a list: the absent audio member keeps
    // .keep, while the video member that is no array clears .old. In the picture list the empty
    // text and the number are dropped and the others get a leading dot.
    info.audioExtensions = {".keep"};
    info.videoExtensions = {".old"};
    info.sapiVersion = "keep";
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    ASSERT_TRUE(parser.parseServerInfoJson(
        R"({"sapiversion":7,"SAPI.upload.endpoint":"http://up","mediainfo":{"supportedtypes":{"picture":["jpg","",5,"png"],"video":{}}}})",
        info, status));
    EXPECT_EQ(static_cast<int>(status), kUntouched);
    EXPECT_EQ(info.sapiVersion, "keep");
    EXPECT_EQ(info.uploadEndpoint, "http://up");
    EXPECT_EQ(info.pictureExtensions, (std::vector<std::string>{".jpg", ".png"}));
    EXPECT_TRUE(info.videoExtensions.empty());
    EXPECT_EQ(info.audioExtensions, (std::vector<std::string>{".keep"}));
    // No member is required, so an empty object succeeds.
    EXPECT_TRUE(parser.parseServerInfoJson("{}", info, status));
    EXPECT_TRUE(parser.parseServerInfoJson(kErrorReply, info, status)); // no error-object step
}

TEST(DVMediaJsonParserTest, Links)
{
    DVMediaJsonParser parser;
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    std::string url = "old";
    std::size_t mark = logMark();
    // The text "ok" does not count as success. This reply carries success and url at the top
    // level, not under data as in the folder link replies.
    EXPECT_FALSE(parser.parseGetMediaLinkResponse(R"({"success":"ok"})", url, status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
    EXPECT_EQ(lineCount(logSince(mark)), 2); // the Debug status line and the error
    EXPECT_TRUE(parser.parseGetMediaLinkResponse(R"({"success":true,"url":"http://l/1"})", url, status));
    EXPECT_EQ(url, "http://l/1");

    std::vector<FolderLink> links;
    status = static_cast<ESMPStatus>(kUntouched);
    // The second link has no foldername and the third a numeric url, so both are skipped and the
    // fourth lands at index 1. Its password value of 1 is not the literal true and counts as no
    // password.
    ASSERT_TRUE(parser.parseGetFolderLinksResponse(
        R"({"data":{"links":[
            {"id":4294967296,"name":"L1","url":"http://l/a","password":true,"folderid":12,"foldername":"Docs","expires":4294967297},
            {"id":2,"name":"L2","url":"http://l/b","password":false,"folderid":13},
            {"id":3,"name":"L3","url":7,"password":false,"folderid":14,"foldername":"F"},
            {"id":4,"name":"L4","url":"http://l/d","password":1,"folderid":15,"foldername":"../x"}]}})",
        links, status));
    EXPECT_EQ(static_cast<int>(status), kUntouched);
    ASSERT_EQ(links.size(), 2u);
    // The id is 2^32 and must survive in 64 bits, while expires is 2^32 + 1 and is cut to 1 in its
    // 32-bit field.
    EXPECT_EQ(links[0].id, 4294967296LL);
    EXPECT_EQ(links[0].folderId, "12");
    EXPECT_EQ(links[0].folderName, "Docs");
    EXPECT_EQ(links[0].permissions.expires, 1u);
    EXPECT_TRUE(links[0].permissions.hasPassword);
    // The reply tells only that a password is set, not what it is, so the text stays empty.
    EXPECT_EQ(links[0].permissions.password, "");
    EXPECT_EQ(links[1].folderName, "../x"); // a display name, never a path
    EXPECT_FALSE(links[1].permissions.hasPassword);
    EXPECT_EQ(links[1].permissions.expires, 0u);

    links.clear();
    // A missing password member is stricter than a missing foldername: it ends the parsing with an
    // error. The link read before it stays in the list, so callers must not take a filled list for
    // success.
    EXPECT_FALSE(parser.parseGetFolderLinksResponse(
        R"({"data":{"links":[{"id":1,"name":"a","url":"u","password":false,"folderid":1,"foldername":"f"},
                             {"id":2,"name":"b","url":"u","folderid":2,"foldername":"g"}]}})",
        links, status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
    EXPECT_EQ(links.size(), 1u);

    LinkInfo link;
    mark = logMark();
    EXPECT_FALSE(parser.parseSaveFolderLinkResponse(R"({"data":{"success":true,"url":"u"}})", link, status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
    EXPECT_NE(logSince(mark).find("[INFO] Nembrik::DVMediaJsonParser::parseSaveFolderLinkResponse: Missing 'id' in response!"),
              std::string::npos);
    mark = logMark();
    EXPECT_FALSE(parser.parseSaveFolderLinkResponse(R"({"data":{"success":true,"id":5}})", link, status));
    EXPECT_NE(logSince(mark).find("parseSaveFolderLinkResponse Missing 'url' in response!"), std::string::npos);
    // A success value of 1 is accepted here. The id is again 2^53 + 1, which would come out
    // changed if it were read through a double.
    ASSERT_TRUE(parser.parseSaveFolderLinkResponse(R"({"data":{"success":1,"id":9007199254740993,"url":"http://l"}})", link, status));
    EXPECT_EQ(link.id, 9007199254740993LL);
    EXPECT_EQ(link.url, "http://l");

    // The success member alone is not enough; deletedcount must be present as well.
    EXPECT_TRUE(parser.parseDeleteFolderLinkResponse(R"({"data":{"success":true,"deletedcount":1}})", status));
    EXPECT_FALSE(parser.parseDeleteFolderLinkResponse(R"({"data":{"success":true}})", status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
}

TEST(DVMediaJsonParserTest, ValidationStates)
{
    DVMediaJsonParser parser;
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    std::map<std::string, std::string> states{{"1", "keep"}};
    // Results are merged into the map: the entry for "1" survives, and the numeric id 5 becomes
    // the key "5". Entries lacking an id or a text status are skipped, and of two entries for the
    // same id the later one wins, so "V" gives way to "U".
    ASSERT_TRUE(parser.parseGetValidationResponse(
        R"({"data":{"ids":[{"id":5,"status":"V"},{"id":6},{"status":"U"},{"id":7,"status":3},{"id":5,"status":"U"}]}})",
        states, status));
    EXPECT_EQ(static_cast<int>(status), kUntouched);
    EXPECT_EQ(states, (std::map<std::string, std::string>{{"1", "keep"}, {"5", "U"}}));
}

// An empty or non-JSON reply after an error reply must not report the earlier error's code.
TEST(DVMediaJsonParserTest, ErrorCodeDoesNotOutliveItsReply)
{
    DVMediaJsonParser parser;
    uint64_t individual = 0, used = 0;
    int64_t quota = 0;
    bool noLimit = false;
    ESMPStatus status = ESMP_OK;
    // The first call stores the error that the following replies have to clear. It must run on the
    // same parser object, since that is where the last error is kept.
    EXPECT_FALSE(parser.parseQuotaInfoObject(kErrorReply, individual, used, quota, noLimit, status));
    EXPECT_EQ(parser.getLastErrorCode(), "MED-1005");
    // Both replies fail before any error object could be looked up, so the clearing has to happen
    // ahead of the parsing.
    for (const char *reply : {"", "<html>proxy page</html>"}) {
        EXPECT_FALSE(parser.parseQuotaInfoObject(reply, individual, used, quota, noLimit, status));
        EXPECT_EQ(parser.getLastErrorCode(), "") << reply;
        EXPECT_EQ(parser.getLastErrorMessage(), "") << reply;
    }
}
