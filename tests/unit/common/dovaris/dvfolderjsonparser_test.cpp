/*
 * Tests how folders are read from and written to the server's JSON. The element table wraps one
 * folder at a time in a list reply, and checks whether it is accepted and which fields or defaults
 * it ends up with. The formatting test goes the other way, from item to request text. The last
 * test calls the folder parser through its base class, to show that the inherited operations
 * create folder items and refuse an entry that is not a folder.
 */
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVSyncItemInfo.h"
#include "utils/TimeUtils.h"

#include "TestEnvironment.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace Nembrik;

namespace {

// Gives null when the entry is not a folder, so callers can check the type before they use it.
DVFolderItemInfo *folder(const DVEntryList &list, std::size_t i) { return dynamic_cast<DVFolderItemInfo *>(list[i]); }

} // namespace

TEST(DVFolderJsonParserTest, FolderElements)
{
    struct Row {
        const char *name;
        std::string element;
        bool accepted;
        // Runs for accepted rows alone, which is why refused rows can carry nullptr.
        std::function<void(const DVFolderItemInfo &)> check;
    };
    const Row rows[] = {
        {"root folder", R"({"id":7,"name":"Root","magic":true,"date":1700000000999})", true, [](const DVFolderItemInfo &f) {
             EXPECT_EQ(f.getGuid(), "7");
             EXPECT_EQ(f.getName(), "Root");
             EXPECT_EQ(f.getType(), 1);
             // The element has no creation date of its own, so "date" fills this field as well as
             // the modification date.
             EXPECT_EQ(f.getInt64Property("creation_date"), 1700000000999LL);
             EXPECT_EQ(f.getModificationDate(), 1700000000999LL);
             // Whole seconds, while the dates above stay in milliseconds: 1700000000999 / 1000
             // gives 1700000000, with the rest cut off.
             EXPECT_EQ(f.getServerLastUpdate(), 1700000000);
             EXPECT_EQ(f.getParentGuid(), "");
         }},
        {"defaults kept", R"({"id":8,"name":"A","magic":false,"parentid":7})", true, [](const DVFolderItemInfo &f) {
             EXPECT_EQ(f.getType(), 0);
             EXPECT_EQ(f.getParentGuid(), "7");
             // From here on the element says nothing about these fields, so the values are the
             // defaults of an item.
             EXPECT_EQ(f.getAccess(), 1);
             EXPECT_EQ(f.getShareType(), 0);
             EXPECT_TRUE(f.isShareAllowed());
             EXPECT_TRUE(f.isLinkAllowed());
             EXPECT_EQ(f.getLinkId(), -1);
         }},
        {"sharing fields", R"({"ID":9,"name":"S","Access":"readonly","shareallowed":false,"linkallowed":0,"type":"link",
            "linkid":4294967297,"devicename":"laptop"})", true, [](const DVFolderItemInfo &f) {
             // Keys match in any letter case, here "ID" and "Access", but the values do not: the
             // next row spells "ReadOnly" and "Share" differently and keeps the defaults.
             EXPECT_EQ(f.getAccess(), 0);
             EXPECT_FALSE(f.isShareAllowed());
             // The number 0 is accepted as false here, next to the real boolean used for sharing.
             EXPECT_FALSE(f.isLinkAllowed());
             EXPECT_EQ(f.getShareType(), 2);
             EXPECT_EQ(f.getLinkId(), 1); // low 32 bits
             EXPECT_EQ(f.getDeviceName(), "laptop");
         }},
        {"unknown texts keep defaults", R"({"id":10,"name":"U","access":"ReadOnly","type":"Share","linkid":4294967295})", true,
         [](const DVFolderItemInfo &f) {
             EXPECT_EQ(f.getAccess(), 1);
             EXPECT_EQ(f.getShareType(), 0);
             // 4294967295 has all low 32 bits set, which reads as -1 in a signed number, the same
             // as the default for no link.
             EXPECT_EQ(f.getLinkId(), -1);
         }},
        {"id as text", R"({"id":"11","name":"T"})", false, nullptr},
        {"id with a fraction", R"({"id":11.5,"name":"T"})", false, nullptr},
        {"name not text", R"({"id":12,"name":5})", true, [](const DVFolderItemInfo &f) { EXPECT_EQ(f.getName(), ""); }},
        {"no id", R"({"name":"x","magic":true})", false, nullptr},
        {"name ..", R"({"id":13,"name":".."})", false, nullptr},
        {"name with an escaped NUL", R"({"id":14,"name":"D\u0000x"})", false, nullptr},
        {"name of 256 bytes", R"({"id":15,"name":")" + std::string(256, 'n') + R"("})", false, nullptr},
    };
    DVFolderJsonParser parser;
    for (const Row &row : rows) {
        DVEntryList list;
        // Starts with a failure code, so the ESMP_OK expected below must have been written by the
        // parser.
        ESMPStatus status = ESMP_MISSING_FIELD;
        // A refused element does not make the reply fail: the call still returns true and the list
        // is just empty.
        ASSERT_TRUE(parser.parseFoldersListObject(std::string(R"({"data":{"folders":[)") + row.element + "]}}", list, &status))
            << row.name;
        EXPECT_EQ(status, ESMP_OK);
        ASSERT_EQ(list.size(), row.accepted ? 1u : 0u) << row.name;
        if (row.accepted) {
            // The row's check dereferences the result, so a wrong item type has to stop the test
            // here.
            ASSERT_NE(folder(list, 0), nullptr) << row.name;
            row.check(*folder(list, 0));
        }
    }
    // Read once after the loop; the warnings come from rows that leave out access or share type.
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("[WARNING] Nembrik::DVFolderJsonParser::parseSourceItem: A folder don't have access permissions"), std::string::npos);
    EXPECT_NE(log.find("[WARNING] Nembrik::DVFolderJsonParser::parseSourceItem: A folder doesn't have share type"), std::string::npos);

    DVSyncItemInfo file;
    // The target is a file item, which the folder parser cannot fill, and the log reports it as a
    // null result item.
    EXPECT_FALSE(parser.parseSourceItem(nullptr, &file));
    EXPECT_NE(TestEnvironment::readLog().find(": Cannot parse folder because the result item is null"), std::string::npos);
}

TEST(DVFolderJsonParserTest, FormatItem)
{
    DVFolderJsonParser parser;
    // A new folder has neither guid nor parent, so the expected text has no "id" and no
    // "parentid".
    DVFolderItemInfo created;
    created.setName("New \"one\"");
    created.setCreationTime(1700000000);
    created.setModificationTime(1700000100);
    created.setDeviceName("pc");
    std::string out;
    ASSERT_TRUE(parser.formatItem(&created, out));
    EXPECT_EQ(out, "{\"data\":{\"name\":\"New \\\"one\\\"\",\"magic\":false,\"creationdate\":\"" +
                       TimeUtils::unixTimeLocalToString(1700000000) + "\",\"modificationdate\":\"" +
                       TimeUtils::unixTimeLocalToString(1700000100) + "\",\"devicename\":\"pc\"}}");

    DVFolderItemInfo root;
    // This is 2^53 + 1, which a double cannot hold; the output must show the same digits, so the
    // id must not pass through floating point.
    root.setGuid("9007199254740993");
    root.setParentGuid("5");
    root.setType(1);
    root.setName("");
    root.setModificationTime(-1); // no local-time text: sent empty
    ASSERT_TRUE(parser.formatItem(&root, out));
    // Searching backwards from position 0 makes this a test for the start of the text. It stops
    // before the creation date, which this item never set.
    EXPECT_EQ(out.rfind(R"({"data":{"id":9007199254740993,"name":"","parentid":5,"magic":true,"creationdate":")", 0), 0u) << out;
    EXPECT_NE(out.find(R"("modificationdate":""}})"), std::string::npos) << out;
    EXPECT_FALSE(parser.formatItem(nullptr, out));
}

TEST(DVFolderJsonParserTest, InheritedOperations)
{
    DVFolderJsonParser parser;
    // Calls go through the base type, so the folder variants are reached only if the operations
    // are virtual.
    DVItemJsonParser &base = parser;
    EXPECT_NE(dynamic_cast<DVFolderItemInfo *>(base.createEntry().get()), nullptr);
    DVEntryList list;
    ESMPStatus status = ESMP_OK;
    // A file element read through the folder parser: "id" text reads 0, the list still holds folders.
    ASSERT_TRUE(base.parseMediaListObject(R"({"data":{"media":[{"id":3,"name":"f"}]}})", list, &status));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(folder(list, 0), nullptr);
    std::string guid;
    // A file item on purpose: the list call above creates its own entries, while the upload call
    // has to fill the one it is given.
    DVSyncItemInfo entry;
    int64_t last = 0;
    // The upload's file entry is no folder: the folder variant refuses to fill it.
    EXPECT_FALSE(base.parseMediaAddItem(R"({"id":"3","metadata":{"files":[{"id":3}]}})", "files", guid, &last, &status, &entry));
}
