/*
 * Pins down how server replies become items, ids, times and status codes. Most tests run a table
 * of replies through one shared parser and preset the outputs with marker values, so that they can
 * tell what a call wrote from what it left alone. Which outputs change on failure, and which
 * status is reported, differs between the parser's methods, and the tables record this for each.
 * The parser also keeps the last error code and message, and the final test checks that these do
 * not outlive their reply.
 */
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVSyncItemInfo.h"
#include "utils/cJSON.h"

#include "TestEnvironment.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Nembrik;

namespace {

// Lies outside the codes 0 to 5 that the tables expect, so finding it after a call means that the
// parser did not write the status.
constexpr int kUntouched = 99;
// A well-formed error reply has both a code and a message; the tables also use replies that lack
// one of them, and these get a different status.
const std::string kErrorReply = R"({"error":{"code":"MED-1016","message":"illicit"}})";

using TestEnvironment::lineCount;
using TestEnvironment::logMark;
using TestEnvironment::logSince;

// Gives null if the entry is of another type.
DVSyncItemInfo *file(const DVEntryList &list, std::size_t i) { return dynamic_cast<DVSyncItemInfo *>(list[i]); }

using Ids = std::vector<std::string>;

} // namespace

// One element per row inside a "media" list reply: accepted or refused, and the fields it gives.
TEST(DVItemJsonParserTest, FileElements)
{
    struct Row {
        const char *name;
        std::string element;
        bool accepted;
        // Called for accepted rows alone; refused rows pass nullptr.
        std::function<void(const DVSyncItemInfo &)> check;
    };
    // Limits are tried on both sides: an id of 64 characters and a name of 255 bytes pass, one
    // more of either is refused. Ids must be text here, in contrast to the folder parser, which
    // wants integers. A size with a fraction is tolerated and reads 0, but a negative size refuses
    // the whole element.
    const Row rows[] = {
        {"full element", R"({"ID":"123","Name":"a.txt","size":2147483648,"creationdate":1000,"date":1700000000999,
            "modificationdate":5,"url":"http://h/d/123","etag":"e1","folder":42,"status":"X","contenttype":"x/y"})",
         true, [](const DVSyncItemInfo &e) {
             EXPECT_EQ(e.getGuid(), "123");
             // The item's own id and its luid do not come from the server element and keep their
             // initial values.
             EXPECT_EQ(e.getId(), 0);
             EXPECT_EQ(e.getLuid(), "");
             EXPECT_EQ(e.getName(), "a.txt");
             // 2147483648 is 2^31, one more than a signed 32-bit number can hold, so a size cut to
             // 32 bits would fail here.
             EXPECT_EQ(e.getSize(), 2147483648LL);
             // The element's own creation date is used, not the value of "date".
             EXPECT_EQ(e.getInt64Property("creation_date"), 1000);
             EXPECT_EQ(e.getModificationDate(), 1700000000999LL);
             // Milliseconds become whole seconds: 1700000000999 gives 1700000000.
             EXPECT_EQ(e.getServerLastUpdate(), 1700000000);
             // The key "modificationdate" ends up here, while getModificationDate() takes its
             // value from "date".
             EXPECT_EQ(e.getServerModificationDate(), 5);
             // This is the item's local state. The "status" sent by the server goes to the
             // validation status checked below, where "X" gives 4.
             EXPECT_EQ(e.getStatus(), static_cast<int32_t>(EItemInfoStatus::FromServer));
             EXPECT_EQ(e.getStringProperty("remote_item_url"), "http://h/d/123");
             EXPECT_EQ(e.getRemoteItemEtag(), "e1");
             // The folder arrives as a number and is kept as text.
             EXPECT_EQ(e.getParentGuid(), "42");
             EXPECT_EQ(e.getValidationStatus(), 4);
             EXPECT_EQ(e.getContentType(), ""); // not taken from the server
         }},
        {"minimal element", R"({"id":"7","date":1500})", true, [](const DVSyncItemInfo &e) {
             EXPECT_EQ(e.getName(), "");
             EXPECT_EQ(e.getSize(), 0);
             EXPECT_EQ(e.getModificationDate(), 1500);
             // 1500 milliseconds are cut to 1 second, not rounded to 2.
             EXPECT_EQ(e.getServerLastUpdate(), 1);
             EXPECT_EQ(e.getServerModificationDate(), 0);
             EXPECT_EQ(e.getValidationStatus(), 1); // no status: accepted
             EXPECT_EQ(e.getParentGuid(), "");
         }},
        {"size with a fraction reads 0", R"({"id":"8","size":12.5})", true, [](const DVSyncItemInfo &e) { EXPECT_EQ(e.getSize(), 0); }},
        {"name with a slash is kept for the invalid-characters filter", R"({"id":"9","name":"a/b"})", true,
         [](const DVSyncItemInfo &e) { EXPECT_EQ(e.getName(), "a/b"); }},
        {"no id", R"({"name":"x"})", false, nullptr},
        {"id a number", R"({"id":123})", false, nullptr},
        {"id empty", R"({"id":""})", false, nullptr},
        {"id with a path", R"({"id":"../../etc"})", false, nullptr},
        {"id with a query", R"({"id":"1&action=delete"})", false, nullptr},
        {"id of 64 characters, the longest", R"({"id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})", true,
         [](const DVSyncItemInfo &e) { EXPECT_EQ(e.getGuid().size(), 64u); }},
        {"id of 65 characters", R"({"id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefx"})", false, nullptr},
        {"name ..", R"({"id":"10","name":".."})", false, nullptr},
        {"name .", R"({"id":"11","name":"."})", false, nullptr},
        {"name with an escaped NUL", R"({"id":"14","name":"a\u0000b"})", false, nullptr},
        {"name of 255 bytes, the longest", R"({"id":"15","name":")" + std::string(255, 'n') + R"("})", true,
         [](const DVSyncItemInfo &e) { EXPECT_EQ(e.getName().size(), 255u); }},
        {"name of 256 bytes", R"({"id":"16","name":")" + std::string(256, 'n') + R"("})", false, nullptr},
        {"negative size", R"({"id":"12","size":-1})", false, nullptr},
        {"element not an object", R"("13")", false, nullptr},
    };
    DVItemJsonParser parser;
    for (const Row &row : rows) {
        DVEntryList list;
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        // Remembers the place in the log, so that the line count below covers this row alone.
        const std::size_t mark = logMark();
        ASSERT_TRUE(parser.parseMediaListObject(std::string(R"({"data":{"media":[)") + row.element + "]}}", list, &status))
            << row.name;
        // The list as a whole was read, so the status is OK even for rows whose single element is
        // refused.
        EXPECT_EQ(status, ESMP_OK) << row.name;
        ASSERT_EQ(list.size(), row.accepted ? 1u : 0u) << row.name;
        if (row.accepted) {
            row.check(*file(list, 0));
        } else {
            const std::string logged = logSince(mark);
            EXPECT_EQ(lineCount(logged), 2) << row.name << "\n" << logged; // the reason, the refusal
            EXPECT_NE(logged.find("parseItemsListObject: error parsing source item info from json object"), std::string::npos);
        }
    }
    // A refused id must not be copied into the log; this reads the whole log, so it holds for
    // every row above.
    EXPECT_EQ(TestEnvironment::readLog().find("../../etc"), std::string::npos);
}

TEST(DVItemJsonParserTest, ListReplies)
{
    struct Row { const char *name; std::string reply; bool folders; bool ok; int status; std::size_t count; };
    // A bad element is skipped and its neighbours stay: three elements with the second lacking an
    // id give 2 entries. A wrong or missing container fails the whole reply instead. The last row,
    // 100000 open brackets, must come back as unreadable JSON like any other broken text and not
    // use up the stack.
    const Row rows[] = {
        {"second element lacks id", R"({"data":{"media":[{"id":"1"},{"name":"n"},{"id":"3"}]}})", false, true, 0, 2},
        {"media asked, folders sent", R"({"data":{"folders":[{"id":1}]}})", false, false, 4, 0},
        {"list not an array", R"({"data":{"media":{"id":"1"}}})", false, false, 4, 0},
        {"folders through the file parser", R"({"data":{"folders":[{"id":"1"}]}})", true, true, 0, 1},
        {"no data", R"({"media":[]})", false, false, 4, 0},
        {"error object", kErrorReply, false, false, 5, 0},
        {"malformed error object", R"({"error":{"message":"m"}})", false, false, 2, 0},
        {"empty", "", false, false, 3, 0},
        {"not JSON", R"({"data":{"media":[{"id":"1"},)", false, false, 2, 0},
        {"nested too deep", std::string(100000, '['), false, false, 2, 0},
    };
    DVItemJsonParser parser;
    for (const Row &row : rows) {
        DVEntryList list;
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        // Which list is looked for depends on the method called, so a reply with "folders" fails
        // when "media" is asked for.
        const bool ok = row.folders ? parser.parseFoldersListObject(row.reply, list, &status)
                                    : parser.parseMediaListObject(row.reply, list, &status);
        EXPECT_EQ(ok, row.ok) << row.name;
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_EQ(list.size(), row.count) << row.name;
    }
    // The table had an error reply, but later rows were parsed after it, and its code is no longer
    // reported.
    EXPECT_EQ(parser.getLastErrorCode(), "");
    DVEntryList list;
    ESMPStatus status = ESMP_OK;
    // Parsed once more without checking the result, to set the code and message that the next
    // lines read.
    parser.parseMediaListObject(kErrorReply, list, &status);
    EXPECT_EQ(parser.getLastErrorCode(), "MED-1016");
    EXPECT_EQ(parser.getLastErrorMessage(), "illicit");
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::DVItemJsonParser::checkErrorMessageError parsing JSON message: no \"code\" field"),
              std::string::npos);
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Nembrik::DVItemJsonParser::parseItemsListObject: missing folders field in json object"),
              std::string::npos);
}

TEST(DVItemJsonParserTest, RootFolder)
{
    struct Row { const char *name; const char *reply; bool ok; int status; const char *guid; };
    // The search ends at the first marked folder. If that one has no id the result is empty,
    // although a later marked folder has id 5. Finding no marked folder is still a success with an
    // empty guid; a reply without "data" is not.
    const Row rows[] = {
        {"first marked wins", R"({"data":{"folders":[{"id":1},{"id":2,"magic":true},{"id":3,"magic":true}]}})", true, 0, "2"},
        {"non-zero integer marks", R"({"data":{"folders":[{"id":4,"magic":7}]}})", true, 0, "4"},
        {"marked without id", R"({"data":{"folders":[{"magic":true},{"id":5,"magic":true}]}})", true, 0, ""},
        {"none marked", R"({"data":{"folders":[{"id":6,"magic":false}]}})", true, 0, ""},
        {"no folders", R"({"data":{}})", true, 0, ""},
        {"no data", R"({})", false, 4, ""},
        {"error object", R"({"error":{"code":"C","message":"m"}})", false, 5, ""},
    };
    DVItemJsonParser parser;
    for (const Row &row : rows) {
        // None of the rows expects "old", so the guid must be overwritten even when the call
        // fails.
        std::string guid = "old";
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        EXPECT_EQ(parser.parseGetMagicFolderGuid(row.reply, guid, &status), row.ok) << row.name;
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_EQ(guid, row.guid) << row.name;
    }
}

TEST(DVItemJsonParserTest, UploadReply)
{
    DVItemJsonParser parser;
    // Runs one upload reply and checks along the way that the status is left alone on success and
    // on failure. Callers have to go by the return value.
    const auto upload = [&](const std::string &reply, DVSyncItemInfo &entry, std::string &guid, int64_t &last) {
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        const bool ok = parser.parseMediaAddItem(reply, "files", guid, &last, &status, &entry);
        EXPECT_EQ(static_cast<int>(status), kUntouched) << reply;
        return ok;
    };
    std::string guid;
    int64_t last = -1;
    {
        DVSyncItemInfo entry;
        // A marker for the item's own id: it shows below whether the file element was read into
        // the entry.
        entry.setId(5);
        ASSERT_TRUE(upload(R"({"id":"77","lastupdate":1700000000999,"status":"V","etag":"E",
            "metadata":{"files":[{"id":"77","name":"other","size":3}]}})", entry, guid, last));
        EXPECT_EQ(guid, "77");
        // The upload reply gives the time in milliseconds, and the caller gets whole seconds.
        EXPECT_EQ(last, 1700000000);
        EXPECT_EQ(entry.getValidationStatus(), 0);
        EXPECT_EQ(entry.getRemoteItemEtag(), "E");
        EXPECT_EQ(entry.getName(), ""); // scanning: only the etag is taken
        // Still the marker, because with status "V" the file element was not applied.
        EXPECT_EQ(entry.getId(), 5);
    }
    {
        DVSyncItemInfo entry;
        entry.setId(5);
        // With status "U" the file element is read into the entry, and "Files" is found despite
        // its capital letter.
        ASSERT_TRUE(upload(R"({"id":"77","lastupdate":"1700000000999","status":"U","etag":"E",
            "metadata":{"Files":[{"id":"77","name":"a.txt","size":3,"date":1700000000999,"etag":"E2","folder":9}]}})",
                           entry, guid, last));
        EXPECT_EQ(last, 1700000000); // text form of the time
        EXPECT_EQ(entry.getName(), "a.txt");
        // Both levels carry an etag; the one from the file element replaces the outer "E".
        EXPECT_EQ(entry.getRemoteItemEtag(), "E2");
        EXPECT_EQ(entry.getParentGuid(), "9");
        // The marker 5 is gone: filling the entry from the element resets its own id to -1.
        EXPECT_EQ(entry.getId(), -1);
    }
    {
        DVSyncItemInfo entry;
        // Name and size are preset so that a half-applied element would be noticed.
        entry.setName("mine");
        entry.setSize(3);
        // A hostile metadata element is refused and leaves the entry as it was.
        EXPECT_FALSE(upload(R"({"id":"77","status":"U","metadata":{"files":[{"id":"77","name":"..","size":-3}]}})",
                            entry, guid, last));
        EXPECT_EQ(entry.getName(), "mine");
        EXPECT_EQ(entry.getSize(), 3);
        // The reply has no "lastupdate", so the time is 0 and not the value left by the previous
        // block. It is written even though the call returned false.
        EXPECT_EQ(last, 0);
    }
    {
        DVSyncItemInfo entry;
        // An empty file list is no failure. There is nothing to fill in, so the outer etag is the
        // one kept.
        EXPECT_TRUE(upload(R"({"id":"1/../2","status":"U","etag":"E","metadata":{"files":[]}})", entry, guid, last));
        EXPECT_EQ(guid, ""); // an id unsafe in URLs and file names is not taken
        EXPECT_EQ(entry.getRemoteItemEtag(), "E");
        // The upload reply must give its id as text, so the number 5 is not taken. With two file
        // elements neither id reaches the entry, and the call still succeeds.
        EXPECT_TRUE(upload(R"({"id":5,"metadata":{"files":[{"id":"1"},{"id":"2"}]}})", entry, guid, last));
        EXPECT_EQ(guid, "");
        EXPECT_EQ(entry.getId(), -1);
        EXPECT_EQ(entry.getGuid(), "");
    }
    DVSyncItemInfo entry;
    EXPECT_FALSE(upload("", entry, guid, last));
    EXPECT_FALSE(upload("{", entry, guid, last));
    // After a reply of this kind the parser holds the server's code, which the next line reads.
    EXPECT_FALSE(upload(kErrorReply, entry, guid, last));
    EXPECT_EQ(parser.getLastErrorCode(), "MED-1016");
}

TEST(DVItemJsonParserTest, SaveFolderReply)
{
    struct Row { const char *name; const char *reply; bool ok; int status; const char *guid; int64_t last; };
    // An id may be text or an integer here, up to 64 characters. A missing or unusable id still
    // counts as success with an empty guid, so a caller must check the guid as well as the result.
    // An empty reply and a malformed error object fail without writing a status.
    const Row rows[] = {
        {"numeric id", R"({"id":42,"lastupdate":1700000000999})", true, 0, "42", 1700000000999LL},
        {"text id, no lastupdate", R"({"id":"43"})", true, 0, "43", 0},
        {"no id", R"({"lastupdate":5})", true, 0, "", 5},
        {"unsafe id", R"({"id":"4/3","lastupdate":5})", true, 0, "", 5},
        {"id of 64 characters", R"({"id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","lastupdate":5})", true, 0, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 5},
        {"id of 65 characters", R"({"id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefx","lastupdate":5})", true, 0, "", 5},
        {"id neither text nor integer", R"({"id":true,"lastupdate":5})", true, 0, "", 5},
        {"empty", "", false, kUntouched, "", -1},
        {"not JSON", "[", false, 2, "", -1},
        {"malformed error object", R"({"error":{}})", false, kUntouched, "", -1},
        {"error object", R"({"error":{"code":"FOL-1035","message":"m"}})", false, 5, "", -1},
    };
    DVItemJsonParser parser;
    for (const Row &row : rows) {
        // Both markers matter: on failure the guid is cleared, while the time keeps its -1.
        std::string guid = "old";
        int64_t last = -1;
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        EXPECT_EQ(parser.parseSaveFolder(row.reply, guid, &last, &status), row.ok) << row.name;
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_EQ(guid, row.guid) << row.name;
        // This time stays in milliseconds as sent, while the upload reply turns its own into
        // seconds.
        EXPECT_EQ(last, row.last) << row.name;
    }
    std::string guid;
    // The time and the status are optional outputs, and null must be accepted for both.
    EXPECT_TRUE(parser.parseSaveFolder(R"({"id":1})", guid, nullptr, nullptr));
}

TEST(DVItemJsonParserTest, SourceChanges)
{
    struct Row {
        const char *name;
        std::string reply;
        const char *source;
        bool ok;
        int status;
        int64_t time;
        // The expected ids, kept as text in the order in which they appear in the reply.
        Ids added, updated, deleted, locked;
    };
    // Ids from "S" join those from "D" in the deleted list, so [1] and [2] give "1" and "2". In
    // "L" the text "4" and the fraction 5.5 are not integers and read 0. Large ids keep all their
    // digits, even 9007199254740993, which a double cannot hold. A source without changes is a
    // success with empty lists.
    const Row rows[] = {
        {"all kinds", R"({"requesttime":1700000000999,"data":{"file":{"N":[1,2147483648],"U":[9007199254740993],"D":[1],"S":[2],"L":[3,"4",5.5]}}})",
         "file", true, kUntouched, 1700000000, {"1", "2147483648"}, {"9007199254740993"}, {"1", "2"}, {"3", "0", "0"}},
        {"source name in other case", R"({"requesttime":1000,"data":{"FILE":{"n":[7]}}})", "file", true, kUntouched, 1, {"7"}, {}, {}, {}},
        {"empty data", R"({"requesttime":999,"data":{}})", "file", true, kUntouched, 0, {}, {}, {}, {}},
        {"other source only", R"({"requesttime":1000,"data":{"folder":{"N":[1]}}})", "file", true, kUntouched, 1, {}, {}, {}, {}},
        {"requesttime as text", R"({"requesttime":"1999","data":{}})", "file", true, kUntouched, 1, {}, {}, {}, {}},
        {"ids not an array", R"({"requesttime":1000,"data":{"file":{"N":[1],"U":{"id":2}}}})", "file", false, kUntouched, 1, {"1"}, {}, {}, {}},
        {"no requesttime", R"({"data":{}})", "file", false, 4, -7, {}, {}, {}, {}},
        {"no data", R"({"requesttime":1000})", "file", false, 4, -7, {}, {}, {}, {}},
        {"data not an object", R"({"requesttime":1000,"data":[{"file":{"N":[1]}}]})", "file", false, 4, -7, {}, {}, {}, {}},
        {"no source name", R"({"requesttime":1000,"data":{}})", "", false, 1, -7, {}, {}, {}, {}},
        {"empty", "", "file", false, 3, -7, {}, {}, {}, {}},
        {"not JSON", R"({"requesttime":1000,"data":{"file":{"N":[1,2,)", "file", false, 2, -7, {}, {}, {}, {}},
        {"malformed error object", R"({"error":{"code":"X"}})", "file", false, 3, -7, {}, {}, {}, {}},
        {"error object", kErrorReply, "file", false, 0, -7, {}, {}, {}, {}},
    };
    DVItemJsonParser parser;
    for (const Row &row : rows) {
        Ids added, updated, deleted, locked;
        // Stays -7 when the reply fails before both "requesttime" and "data" are found. Once they
        // are, the time is written even if an id list fails later; that row ends with time 1 and
        // the added id "1" already in place.
        int64_t time = -7;
        ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
        const std::size_t mark = logMark();
        EXPECT_EQ(parser.parseItemsChangesObject(row.reply, row.source, added, updated, deleted, locked, &time, &status), row.ok)
            << row.name;
        // On success the status is not written, and the error object gives 0 although the call
        // fails, so the return value is what tells success from failure.
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_EQ(time, row.time) << row.name;
        EXPECT_EQ(added, row.added) << row.name;
        EXPECT_EQ(updated, row.updated) << row.name;
        EXPECT_EQ(deleted, row.deleted) << row.name;
        EXPECT_EQ(locked, row.locked) << row.name;
        // Failures other than the server's own error object must leave at least one line in the
        // log that names the parser.
        if (!row.ok && row.reply != kErrorReply) {
            const std::string logged = logSince(mark);
            EXPECT_GE(lineCount(logged), 1) << row.name;
            EXPECT_NE(logged.find("Nembrik::DVItemJsonParser::"), std::string::npos) << row.name;
        }
    }
}

TEST(DVItemJsonParserTest, PendingSources)
{
    DVItemJsonParser parser;
    const std::string reply = R"({"requesttime":"1999","data":{"folder":{"N":[]},"picture":{"S":[4]},"video":{},
        "file":{"L":[1]},"changes":[{"type":"profile"},{"type":"feature"},{"type":"profile"}]}})";
    // An entry from before the call; it must survive, as the parser appends to the list and does
    // not clear it.
    Ids changed{"earlier"};
    int64_t time = -7;
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    const std::size_t mark = logMark();
    // The result follows the order of the sources asked for, not that of the reply, where "folder"
    // comes first.
    ASSERT_TRUE(parser.parseItemsChangesObjectForPendingChanges(
        reply, {"picture", "video", "file", "folder", "profile"}, changed, &time, &status));
    EXPECT_EQ(static_cast<int>(status), kUntouched);
    EXPECT_EQ(time, 0); // no text form here
    // "folder" counts as changed although its list is empty, since the key "N" is present. "video"
    // has no such key and is left out. "profile" is named twice in the reply but added once.
    EXPECT_EQ(changed, (Ids{"earlier", "picture", "file", "folder", "profile"}));
    const std::string logged = logSince(mark);
    EXPECT_NE(logged.find("[INFO] There are NEW remote items for source folder"), std::string::npos);
    EXPECT_NE(logged.find("[INFO] There are DELETED remote items for source picture"), std::string::npos);
    EXPECT_NE(logged.find("[INFO] There are LOCKED remote items for source file"), std::string::npos);

    changed.clear();
    // The profile has changed, but nobody asked for it, so nothing is reported.
    ASSERT_TRUE(parser.parseItemsChangesObjectForPendingChanges(R"({"requesttime":1,"data":{"changes":[{"type":"profile"}]}})",
                                                                {"folder"}, changed, &time, &status));
    EXPECT_TRUE(changed.empty());
    // The reverse case: the profile is asked for, but the reply has no "changes".
    ASSERT_TRUE(parser.parseItemsChangesObjectForPendingChanges(R"({"requesttime":1,"data":{}})", {"profile"}, changed, &time, &status));
    EXPECT_TRUE(changed.empty());

    struct Row { const char *name; std::string reply; int status; };
    // Every failure sets a status here, and the error object gives 5, whereas
    // parseItemsChangesObject() reports 0 for the same reply.
    const Row rows[] = {
        {"empty", "", 3}, {"not JSON", "{", 2}, {"malformed error object", R"({"error":[]})", 3},
        {"error object", kErrorReply, 5}, {"no data", R"({"requesttime":1})", 4}, {"no requesttime", R"({"data":{}})", 4},
    };
    for (const Row &row : rows) {
        // Emptied for each row, so the check at the end shows that a failed call adds nothing.
        changed.clear();
        status = static_cast<ESMPStatus>(kUntouched);
        EXPECT_FALSE(parser.parseItemsChangesObjectForPendingChanges(row.reply, {"file"}, changed, &time, &status)) << row.name;
        EXPECT_EQ(static_cast<int>(status), row.status) << row.name;
        EXPECT_TRUE(changed.empty()) << row.name;
    }
}

TEST(DVItemJsonParserTest, ChangesResponse)
{
    DVItemJsonParser parser;
    GetChangesResponse response;
    int64_t time = 0;
    ESMPStatus status = static_cast<ESMPStatus>(kUntouched);
    // One reply fills all groups at once. Picture, audio and file ids share the media group, and
    // "S" counts as deleted there, as it does for a single source.
    ASSERT_TRUE(parser.parseGetChangesResponse(
        R"({"requesttime":5000,"data":{"link":{"N":[1]},"folder":{"U":[2]},"contact":{"D":[3]},
            "file":{"N":[14]},"picture":{"N":[11],"S":[12]},"audio":{"N":[13]},"changes":[{"type":"profile"}]}})",
        response, &time, &status));
    EXPECT_EQ(time, 5);
    EXPECT_EQ(response.links.newIds, Ids{"1"});
    EXPECT_EQ(response.folders.updatedIds, Ids{"2"});
    EXPECT_EQ(response.contacts.deletedIds, Ids{"3"});
    // The order of media types is fixed by the parser: the reply lists file before picture, yet 14
    // comes last.
    EXPECT_EQ(response.media.newIds, (Ids{"11", "13", "14"})); // picture, video, audio, file
    EXPECT_EQ(response.media.deletedIds, Ids{"12"});
    EXPECT_TRUE(response.profileChanged);

    // Differs from the first reply by the space after "type":, which is enough for the profile
    // change not to be found.
    ASSERT_TRUE(parser.parseGetChangesResponse(R"({"requesttime":5000,"data":{"changes":[{"type": "profile"}]}})",
                                               response, &time, &status));
    EXPECT_FALSE(response.profileChanged); // the raw text is searched
    // The media ids of the first call are gone, so a successful call replaces the response and
    // does not add to it.
    EXPECT_TRUE(response.media.newIds.empty());

    // A marker that shows whether a failing call touches the response.
    response.folders.newIds = {"keep"};
    EXPECT_FALSE(parser.parseGetChangesResponse(R"({"data":{"folder":{"N":[9]}}})", response, &time, &status));
    EXPECT_EQ(status, ESMP_MISSING_FIELD);
    // The folder list is valid and the audio one is not. The folder id 9 must not show up, so
    // results are handed over only after every group has been read.
    EXPECT_FALSE(parser.parseGetChangesResponse(R"({"requesttime":1,"data":{"folder":{"N":[9]},"audio":{"U":7}}})",
                                                response, &time, &status));
    EXPECT_EQ(response.folders.newIds, Ids{"keep"}); // unchanged on failure
}

// An empty or non-JSON reply after an error reply must not report the earlier error's code.
TEST(DVItemJsonParserTest, ErrorCodeDoesNotOutliveItsReply)
{
    DVItemJsonParser parser;
    std::string guid;
    ESMPStatus status = ESMP_OK;
    // Gives the parser an error code to remember, which the replies below must clear.
    EXPECT_FALSE(parser.parseSaveFolder(R"({"error":{"code":"FOL-1004","message":"no folder"}})", guid, nullptr, &status));
    EXPECT_EQ(parser.getLastErrorCode(), "FOL-1004");
    // Neither reply can be parsed as JSON, so the old code has to be dropped before or regardless
    // of parsing.
    for (const char *reply : {"", "<html>proxy page</html>"}) {
        EXPECT_FALSE(parser.parseSaveFolder(reply, guid, nullptr, &status));
        EXPECT_EQ(parser.getLastErrorCode(), "") << reply;
    }
}
