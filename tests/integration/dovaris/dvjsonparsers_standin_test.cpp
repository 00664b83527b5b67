// The JSON parsers of the media and item layers on replies of the stand-in service, fetched
// over loopback HTTP.

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaJsonParser.h"
#include "dovaris/DVSyncItemInfo.h"

#include "standin/StandinService.h"

#include <httplib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Nembrik;

namespace {

// Each test fetches real replies over HTTP, passes them to the JSON parsers and compares the
// parsed values with what the service was told to hold. SetUp() must log in first: the session and
// key it parses from the login reply go into each request made through get() and post(). A broken
// login parser therefore stops all the tests here, not just one.
class DVJsonParsersStandinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp() makes GoogleTest skip the test body, so no test goes on
        // without a running service and a parsed login.
        ASSERT_TRUE(service.start()) << service.error();
        service.addUser("alice", "secret");
        client = std::make_unique<httplib::Client>(service.host(), service.port());
        const auto reply = client->Post("/sapi/login?action=login&responsetime=true", "login=alice&password=secret",
                                        "application/x-www-form-urlencoded; charset=UTF-8");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        int64_t serverTime = 0;
        int32_t authCode = 0;
        ESMPStatus status = ESMP_OK;
        ASSERT_TRUE(media.parseLogin(reply->body, session, key, &serverTime, &status, &authCode)) << reply->body;
        EXPECT_FALSE(key.empty());
        EXPECT_GT(serverTime, 1600000000);
    }

    /// An authenticated request; the reply body.
    std::string get(const std::string &path)
    {
        const auto reply = client->Get(withKey(path), headers());
        // A transport failure leaves no reply, so that is tested before the status. The text
        // returned on failure is not JSON, so a parser given it should refuse it and the calling
        // test stops there.
        return reply && reply->status == 200 ? reply->body : std::string("<failed>");
    }
    std::string post(const std::string &path, const std::string &body)
    {
        const auto reply = client->Post(withKey(path), headers(), body, "application/json");
        return reply && reply->status == 200 ? reply->body : std::string("<failed>");
    }
    // The key is joined with "&", so the path must already hold a query, as
    // "/sapi/profile?action=get" does.
    std::string withKey(const std::string &path) const { return path + "&validationkey=" + key; }
    httplib::Headers headers() const { return {{"Cookie", "JSESSIONID=" + session}, {"Accept", "*/*"}}; }

    // Members are destroyed in reverse order, so the client goes before the service it is
    // connected to.
    standin::StandinService service;
    std::unique_ptr<httplib::Client> client;
    DVMediaJsonParser media;
    std::string session, key;
};

} // namespace

TEST_F(DVJsonParsersStandinTest, AccountReplies)
{
    ESMPStatus status = ESMP_OK;
    DVUserProfile profile;
    ASSERT_TRUE(media.parseJsonUserProfileObject(get("/sapi/profile?action=get"), profile, &status));
    EXPECT_FALSE(profile.userId.empty());

    uint64_t individual = 1, used = 1;
    int64_t quota = 0;
    bool noLimit = true;
    EXPECT_TRUE(media.parseQuotaInfoObject(get("/sapi/media?action=get-storage-space&softdeleted=true"), individual,
                                           used, quota, noLimit, status));
    EXPECT_EQ(status, ESMP_OK);

    ServerInfo info;
    // Server information is requested without cookie or key, unlike the other replies in this
    // test.
    const auto serverInfo = client->Get("/sapi/system/information?action=get");
    ASSERT_TRUE(serverInfo);
    EXPECT_TRUE(media.parseServerInfoJson(serverInfo->body, info, status)) << serverInfo->body;

    std::vector<SubscriptionPlan> plans;
    EXPECT_TRUE(media.parseSubscriptionPlans(get("/sapi/subscription/plan?action=get"), plans, status));

    DVItemJsonParser items;
    std::string root;
    ASSERT_TRUE(items.parseGetMagicFolderGuid(get("/sapi/media/folder/root?action=get"), root, &status));
    EXPECT_EQ(root, std::to_string(service.rootId("alice")));
}

TEST_F(DVJsonParsersStandinTest, ChangesAndRecords)
{
    const int64_t docs = service.addFolder("Docs");
    const std::string fileId = service.addFile("a.txt", "hello", docs);

    DVFolderJsonParser folders;
    // This one reply goes through three parsers below: one names the sources that changed, one
    // lists the ids of a single source, and one collects the new media ids. Starting from 1970
    // takes in the folder and the file just added.
    const std::string changes =
        get("/sapi/profile/changes?action=get&from=19700101T000000Z&type=picture,video,audio,file,folder"
            "&responsetime=true&sortby=creationdate&sortorder=descending&locked=true");
    std::vector<std::string> changed;
    int64_t time = 0;
    ESMPStatus status = ESMP_OK;
    ASSERT_TRUE(folders.parseItemsChangesObjectForPendingChanges(
        changes, {"picture", "video", "audio", "file", "folder"}, changed, &time, &status)) << changes;
    EXPECT_GT(time, 1600000000);
    ASSERT_NE(std::find(changed.begin(), changed.end(), "folder"), changed.end()) << changes;

    std::vector<std::string> added, updated, deleted, locked;
    ASSERT_TRUE(folders.parseItemsChangesObject(changes, "folder", added, updated, deleted, locked, &time, &status));
    ASSERT_NE(std::find(added.begin(), added.end(), std::to_string(docs)), added.end()) << changes;

    // The change lists hold only ids, so names and parents need a second request whose body is
    // built from those ids.
    std::string body;
    ASSERT_TRUE(media.formatItemsListForGetIds(added, body));
    DVEntryList folderList;
    ASSERT_TRUE(folders.parseFoldersListObject(post("/sapi/media/folder?action=get", body), folderList, &status));
    ASSERT_FALSE(folderList.empty());
    // Other folders may be in the list too, so values are compared on the matching entry alone;
    // sawDocs keeps the test from passing when no entry matches.
    bool sawDocs = false;
    for (auto *entry : folderList) {
        auto *folder = dynamic_cast<DVFolderItemInfo *>(entry);
        ASSERT_NE(folder, nullptr);
        if (folder->getGuid() == std::to_string(docs)) {
            sawDocs = true;
            EXPECT_EQ(folder->getName(), "Docs");
            EXPECT_EQ(folder->getParentGuid(), std::to_string(service.rootId("alice")));
            EXPECT_GT(folder->getServerLastUpdate(), 1600000000);
        }
    }
    EXPECT_TRUE(sawDocs);

    DVItemJsonParser files;
    GetChangesResponse response;
    ASSERT_TRUE(files.parseGetChangesResponse(changes, response, &time, &status));
    ASSERT_NE(std::find(response.media.newIds.begin(), response.media.newIds.end(), fileId), response.media.newIds.end());
    ASSERT_TRUE(media.formatItemsListForGetIds({fileId}, body));
    DVEntryList fileList;
    ASSERT_TRUE(files.parseMediaListObject(post("/sapi/media?action=get", body), fileList, &status));
    ASSERT_EQ(fileList.size(), 1u);
    auto *file = dynamic_cast<DVSyncItemInfo *>(fileList[0]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getGuid(), fileId);
    EXPECT_EQ(file->getName(), "a.txt");
    EXPECT_EQ(file->getSize(), 5);
    EXPECT_EQ(file->getParentGuid(), std::to_string(docs));
    // Position 0 means the parsed address is absolute, not a path relative to the service.
    EXPECT_EQ(file->getRemoteItemUrl().find("http://"), 0u);
    EXPECT_FALSE(file->getRemoteItemEtag().empty());

    // The server's error object on the same request.
    service.injectError("/sapi/media", "get", "MED-1016");
    DVEntryList refused;
    EXPECT_FALSE(files.parseMediaListObject(post("/sapi/media?action=get", body), refused, &status));
    // post() passes on only replies with status 200, so the code read here came from an error
    // object inside a successful HTTP reply. The return value alone would not tell this from
    // unreadable JSON; the status does.
    EXPECT_EQ(status, ESMP_ERROR_REPLY);
    EXPECT_EQ(files.getLastErrorCode(), "MED-1016");
}

TEST_F(DVJsonParsersStandinTest, SaveFolder)
{
    DVFolderJsonParser folders;
    DVFolderItemInfo folder;
    folder.setName("Made here");
    folder.setParentGuid(std::to_string(service.rootId("alice")));
    folder.setCreationTime(1700000000);
    folder.setModificationTime(1700000000);
    std::string body;
    ASSERT_TRUE(folders.formatItem(&folder, body));
    std::string guid;
    int64_t lastUpdate = 0;
    // The status starts as an error value, so the ESMP_OK below must have been set by the parser.
    ESMPStatus status = ESMP_MISSING_FIELD;
    const std::string reply = post("/sapi/media/folder?action=save", body);
    ASSERT_TRUE(folders.parseSaveFolder(reply, guid, &lastUpdate, &status)) << reply;
    EXPECT_EQ(status, ESMP_OK);
    EXPECT_FALSE(guid.empty());
    // This bound is a thousand times the one used for the times in the other tests, so a value cut
    // down to seconds would fail here.
    EXPECT_GT(lastUpdate, 1600000000000LL);
}
