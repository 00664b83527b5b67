// Tests of the stand-in service through plain HTTP against the real program.
#include "standin/StandinService.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using json = nlohmann::json;
using standin::StandinService;

namespace {

// A client of the service as the sync client speaks to it: cookie, validation key, no redirects.
class Session {
public:
    // The session keeps a reference to the service and copies nothing, so the service must outlive
    // it. No connection is made here, which lets a Session be built before the service is started.
    explicit Session(const StandinService &s) : service_(s) {}

    // User and password go into the form body as given, so callers pass them already
    // percent-encoded: "s3cret%20pass" stands for "s3cret pass". A successful login overwrites
    // session and key, and later calls on this object use the new pair.
    httplib::Result login(const std::string &user, const std::string &password)
    {
        std::string body = "login=" + user + "&password=" + password;
        auto res = http().Post("/sapi/login?action=login&responsetime=true", body,
                              "application/x-www-form-urlencoded; charset=UTF-8");
        // A refused login, such as a 401, leaves the earlier session and key in place. The caller
        // gets the result either way and must check that a reply came before reading its status.
        if (res && res->status == 200) {
            json j = json::parse(res->body);
            session = j["data"]["jsessionid"];
            key = j["data"]["validationkey"];
        }
        return res;
    }

    // Appends the key as a further query argument or as the first one: "/sapi/features" becomes
    // "/sapi/features?validationkey=K", "/sapi/profile?action=get" becomes
    // "/sapi/profile?action=get&validationkey=K". Before a login the argument is sent with an
    // empty value.
    std::string withKey(const std::string &path) const
    {
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "validationkey=" + key;
    }
    httplib::Headers headers(httplib::Headers extra = {}) const
    {
        // Without a login there is no cookie at all, so a fresh Session acts as an anonymous
        // client. The headers are taken by value, and the caller's own set stays unchanged.
        if (!session.empty())
            extra.emplace("Cookie", "JSESSIONID=" + session);
        return extra;
    }
    httplib::Result get(const std::string &path, httplib::Headers extra = {})
    {
        return http().Get(withKey(path).c_str(), headers(extra));
    }
    httplib::Result post(const std::string &path, const std::string &body,
                         const std::string &type = "application/json", httplib::Headers extra = {})
    {
        return http().Post(withKey(path).c_str(), headers(extra), body, type.c_str());
    }
    // A missing reply is recorded as a test failure and yields a null value. The parser runs with
    // exceptions off, so a body that is not JSON yields a discarded value instead of ending the
    // test here. Use get() where the status or an empty body matters.
    json getJson(const std::string &path)
    {
        auto res = get(path);
        EXPECT_TRUE(res);
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    json postJson(const std::string &path, const json &body)
    {
        auto res = post(path, body.dump());
        EXPECT_TRUE(res);
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    // The default start is the epoch, so everything that exists counts as new and turns up under
    // "N". To see later events alone, pass a time from nextSecond(). The time has whole seconds
    // and a "Z", the form that utcText() writes.
    json changes(const std::string &from = "19700101T000000Z",
                 const std::string &types = "picture,video,audio,file,folder")
    {
        return getJson("/sapi/profile/changes?action=get&from=" + from + "&type=" + types +
                       "&responsetime=true&sortby=creationdate&sortorder=descending&locked=true");
    }
    // Uploads a whole new file; returns the add-item reply.
    json upload(const std::string &name, int64_t folder, const std::string &bytes)
    {
        // An upload takes two requests: the metadata announces name, size and folder and gets an
        // id, then the bytes are sent under that id. If the metadata is refused there is no id,
        // and the conversion to a string below throws, so use this helper for uploads expected to
        // be accepted.
        json meta = postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                             {{"data", {{"name", name}, {"size", bytes.size()}, {"creationdate", "20240131T235959"},
                                        {"modificationdate", "20240131T235959"}, {"folderid", folder}}}});
        std::string id = meta["id"];
        // The id header ties these bytes to the metadata saved before, and the size header states
        // the whole length. No "Content-Range" is needed because all bytes go in one request; the
        // resume test shows the form for a part.
        auto res = post("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true", bytes,
                        "application/octet-stream",
                        {{"X-nembrik-id", id}, {"X-nembrik-file-size", std::to_string(bytes.size())}});
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    // Connects on first use: the service's port is known only once it runs.
    httplib::Client &http()
    {
        if (!http_) {
            http_ = std::make_unique<httplib::Client>(service_.host(), service_.port());
            // Thirty seconds without data end a read, so a service that hangs makes the test fail
            // instead of blocking it for good.
            http_->set_read_timeout(30);
        }
        return *http_;
    }
    // Public so that tests can combine them freely, for example a valid cookie with a wrong key.
    std::string session, key;

private:
    const StandinService &service_;
    std::unique_ptr<httplib::Client> http_;
};

// Turns milliseconds since the epoch into the text the feed takes as "from". The division drops
// the fraction of the second: 1706745599999 gives 1706745599 seconds and so "20240131T235959Z".
std::string utcText(int64_t ms)
{
    std::time_t t = ms / 1000;
    std::tm tm{};
    // gmtime_r works in UTC whatever the zone of the machine, and fills a local struct, so threads
    // do not share a result buffer.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Reads one id list out of a changes reply, such as source "file" and kind "N". The service leaves
// out empty lists, so a missing source or kind means no ids. The checks must come first: reading
// an absent key of a const JSON object is undefined. "data" itself must be there.
std::vector<int64_t> idsOf(const json &feed, const std::string &source, const std::string &kind)
{
    if (!feed["data"].contains(source) || !feed["data"][source].contains(kind))
        return {};
    return feed["data"][source][kind].get<std::vector<int64_t>>();
}

// Lets a test look for an id without depending on the order in which the feed lists them.
bool contains(const std::vector<int64_t> &v, int64_t id)
{
    return std::find(v.begin(), v.end(), id) != v.end();
}

// Each test gets its own fixture object and so its own service, with one user "alice" and one
// client logged in as her. Nothing a test creates, expires or breaks in its service is seen by
// another test.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start comes first, since the host and port that the client connects to are known once
        // the service runs. A fatal failure in SetUp keeps the test body from running at all.
        ASSERT_TRUE(service.start()) << service.error();
        service.addUser("alice", "s3cret pass", {{"userid", "7001"}, {"email", "alice@example.com"}});
        root = service.rootId("alice");
        // This proves just that a reply came; a 401 would pass too. The session check on the next
        // line shows that the login was accepted.
        ASSERT_TRUE(client.login("alice", "s3cret%20pass"));
        ASSERT_FALSE(client.session.empty());
    }

    // Waits until the service clock has moved into a later second, so "from" separates before/after.
    std::string nextSecond()
    {
        // The service's own clock is read, in milliseconds, rather than the test's. With a
        // fraction of 400 ms the sleep is 1000 - 400 + 5 = 605 ms, ending just inside the next
        // second. The returned text names that second, so what was done before the call lies
        // before it and what follows lies at or after it.
        int64_t t = client.changes()["requesttime"];
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 - t % 1000 + 5));
        return utcText(t + 1000);
    }

    // Declared before the client, which holds a reference to it: members are destroyed in reverse
    // order, so the client goes first.
    StandinService service;
    Session client{service};
    int64_t root = 0;
};

// Covers the ways a request can be turned away: wrong password, wrong key, no cookie, and a
// session that was logged out. A second Session for the same user shows that sessions are
// independent of each other.
TEST_F(StandinTest, LoginGivesSessionAndKeyAndNewLoginsKeepOldSessions)
{
    Session other(service);
    auto bad = other.login("alice", "wrong");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);

    auto res = other.login("alice", "s3cret%20pass");
    ASSERT_TRUE(res);
    json j = json::parse(res->body);
    EXPECT_TRUE(j["data"]["jsessionid"].is_string());
    EXPECT_FALSE(j["data"]["validationkey"].get<std::string>().empty());
    EXPECT_TRUE(j["responsetime"].is_number_integer());
    EXPECT_FALSE(j["data"].contains("auth_status_code"));

    // Both sessions stay valid.
    json profile = client.getJson("/sapi/profile?action=get");
    EXPECT_EQ(profile["data"]["user"]["generic"]["userid"], "7001");
    EXPECT_EQ(other.getJson("/sapi/profile?action=get")["data"]["user"]["generic"]["userid"], "7001");

    // Wrong validation key: SEC-1003 with HTTP 200; no cookie: 401.
    Session wrongKey(service);
    // The cookie is a valid one borrowed from the other session, so the key alone can be the
    // reason for the refusal. The error arrives inside a 200 reply, which means a client has to
    // read the body.
    wrongKey.session = other.session;
    wrongKey.key = "nope";
    auto r = wrongKey.get("/sapi/profile?action=get");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["error"]["code"], "SEC-1003");
    Session anonymous(service);
    EXPECT_EQ(anonymous.get("/sapi/profile?action=get")->status, 401);

    // Logout answers an empty body; the session is gone afterwards.
    auto out = other.http().Get("/sapi/login?action=logout&responsetime=true", other.headers());
    // The request went through http() directly, with the cookie but without a validation key, and
    // logout still answers 200.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 200);
    EXPECT_TRUE(out->body.empty());
    // Logout ends the one session whose cookie was sent. The other session of the same user goes
    // on working.
    EXPECT_EQ(other.get("/sapi/profile?action=get")->status, 401);
    EXPECT_EQ(client.get("/sapi/profile?action=get")->status, 200);
}

TEST_F(StandinTest, ExpiredSessionsAnswer401UntilNextLogin)
{
    // The return value counts the sessions ended. It is 1 because the login in SetUp is the single
    // one for alice.
    EXPECT_EQ(service.expireSessions("alice"), 1);
    auto res = client.get("/sapi/media?action=get-storage-space&softdeleted=true");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // The login stores the new cookie and key in the client, so the same request succeeds when
    // repeated.
    ASSERT_TRUE(client.login("alice", "s3cret%20pass"));
    EXPECT_EQ(client.get("/sapi/media?action=get-storage-space&softdeleted=true")->status, 200);

    // Here the session stays while its key no longer fits, so the answer is the key error SEC-1003
    // in the body, not the 401 of an expired session.
    service.expireValidationKeys();
    EXPECT_EQ(json::parse(client.get("/sapi/profile?action=get")->body)["error"]["code"], "SEC-1003");
}

TEST_F(StandinTest, ServerInformationNeedsNoSessionAndNamesNoUploadEndpoint)
{
    // This session never logs in and the request bypasses withKey(), so neither cookie nor key is
    // sent.
    Session anonymous(service);
    auto res = anonymous.http().Get("/sapi/system/information?action=get");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    json j = json::parse(res->body);
    // The dotted text is one literal key at the top level, not a path through nested objects.
    EXPECT_FALSE(j.contains("sapi.upload.endpoint"));
    EXPECT_FALSE(j["mediainfo"]["supportedtypes"]["picture"].empty());
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // that still allows a charset after the type.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
}

TEST_F(StandinTest, FirstFeedHasTheMagicRootAndOmitsEmptyArrays)
{
    json feed = client.changes();
    EXPECT_TRUE(feed["requesttime"].is_number_integer());
    // The braces make a list holding the one id, not a vector of that length. The root is the sole
    // folder of a new account and counts as new from the epoch on.
    EXPECT_EQ(idsOf(feed, "folder", "N"), std::vector<int64_t>{root});
    EXPECT_FALSE(feed["data"]["folder"].contains("U"));
    EXPECT_FALSE(feed["data"].contains("file"));

    json rootReply = client.getJson("/sapi/media/folder/root?action=get");
    ASSERT_EQ(rootReply["data"]["folders"].size(), 1u);
    EXPECT_EQ(rootReply["data"]["folders"][0]["id"], root);
    EXPECT_EQ(rootReply["data"]["folders"][0]["magic"], true);
    EXPECT_FALSE(rootReply["data"]["folders"][0]["name"].get<std::string>().empty());

    // Nothing changed since: the data object is empty, so a fast check sees no change.
    std::string from = nextSecond();
    // "profile" and "feature" are asked for as well, so an empty object shows that creating the
    // account left no such entries after "from".
    json later = client.changes(from, "folder,picture,video,audio,file,profile,feature");
    EXPECT_TRUE(later["data"].empty()) << later.dump();
}

TEST_F(StandinTest, FeedReportsWhatAnotherDeviceDid)
{
    int64_t docs = service.addFolder("Docs");
    int64_t archive = service.addFolder("Archive");
    std::string keep = service.addFile("keep.txt", "one", docs);
    std::string renamed = service.addFile("old.txt", "two", docs);
    std::string moved = service.addFile("moved.txt", "three", docs);
    std::string gone = service.addFile("gone.txt", "four", docs);
    // What was made above now lies before "from". Changes to it must show as "U" or "D", while
    // items created below must show as "N".
    std::string from = nextSecond();

    std::string added = service.addFile("new.txt", "five", archive);
    // The etag is read before changeFile() replaces the content, because afterwards the old value
    // could no longer be fetched for the comparison.
    std::string oldEtag = client.postJson("/sapi/media?action=get", {{"data", {{"ids", {std::stoll(keep)}}}}})
                              ["data"]["media"][0]["etag"];
    std::string newEtag = service.changeFile(keep, "one, changed");
    service.rename(renamed, "new name.txt");
    service.move(moved, archive);
    service.trash(gone);
    // rename() takes the id as text for files and folders alike, hence the conversion of the
    // numeric folder id.
    service.rename(std::to_string(archive), "Archive 2024");

    json feed = client.changes(from, "picture,video,audio,file,folder,link");
    EXPECT_EQ(idsOf(feed, "file", "N"), std::vector<int64_t>{std::stoll(added)});
    auto updated = idsOf(feed, "file", "U");
    EXPECT_TRUE(contains(updated, std::stoll(keep)));
    EXPECT_TRUE(contains(updated, std::stoll(renamed)));
    EXPECT_TRUE(contains(updated, std::stoll(moved)));
    // Exactly three: the new file and the trashed one must not appear among the updated ones as
    // well.
    EXPECT_EQ(updated.size(), 3u);
    EXPECT_EQ(idsOf(feed, "file", "D"), std::vector<int64_t>{std::stoll(gone)});
    // Archive is listed because it was renamed. Docs lost two files in the same time and is not
    // listed, so a change in what a folder holds does not count as an update of the folder itself.
    EXPECT_EQ(idsOf(feed, "folder", "U"), std::vector<int64_t>{archive});
    EXPECT_FALSE(feed["data"]["folder"].contains("N"));
    EXPECT_FALSE(feed["data"].contains("picture"));
    EXPECT_FALSE(feed["data"].contains("link"));

    // Content change: new etag; rename and move keep it.
    EXPECT_NE(oldEtag, newEtag);
    // The reply keeps the order of the ids asked for, which the checks by index below rely on:
    // keep first, then moved.
    json media = client.postJson("/sapi/media?action=get",
                                 {{"data", {{"ids", {std::stoll(keep), std::stoll(moved), std::stoll(gone)}}}}});
    ASSERT_EQ(media["data"]["media"].size(), 2u); // the trashed one is left out
    EXPECT_EQ(media["data"]["media"][0]["etag"], newEtag);
    EXPECT_EQ(media["data"]["media"][1]["folder"], archive);
    EXPECT_EQ(client.changes(from, "file,folder")["requesttime"].is_number_integer(), true);
}

TEST_F(StandinTest, ItemsByIdComeInTheShapesTheClientReads)
{
    // seedTree() returns a map from path to id, with "A/a.jpg" for a file inside folder A. Folder
    // ids are numbers there and file ids are strings, so the two are read differently below.
    json ids = service.seedTree({{{"folder", "A"}, {"children", {{{"file", "a.jpg"}, {"size", 1000}}}}}});
    int64_t folder = ids["A"];
    int64_t file = std::stoll(ids["A/a.jpg"].get<std::string>());

    // The id 999999 belongs to nothing and is passed over without an error: three ids go in, two
    // folders come back. Although "fields" names just the name, the checks below expect parent,
    // date and magic too.
    json folders = client.postJson("/sapi/media/folder?action=get",
                                   {{"data", {{"ids", {folder, root, 999999}}, {"fields", {"name"}}}}});
    ASSERT_EQ(folders["data"]["folders"].size(), 2u);
    const json &f = folders["data"]["folders"][0];
    EXPECT_TRUE(f["id"].is_number_integer());
    EXPECT_EQ(f["parentid"], root);
    EXPECT_EQ(f["magic"], false);
    EXPECT_TRUE(f["date"].is_number_integer());
    // The root has no "parentid" key at all, rather than a null or zero one, and a reader has to
    // test for its presence.
    EXPECT_FALSE(folders["data"]["folders"][1].contains("parentid"));

    json media = client.postJson("/sapi/media?action=get", {{"data", {{"ids", {file}}}}});
    ASSERT_EQ(media["data"]["media"].size(), 1u);
    const json &e = media["data"]["media"][0];
    // A file's own id is text while its folder is a number. Folder elements, checked above, carry
    // their id as a number.
    EXPECT_EQ(e["id"], std::to_string(file));
    EXPECT_EQ(e["folder"], folder);
    EXPECT_EQ(e["size"], 1000);
    EXPECT_NE(e["url"].get<std::string>().find("://"), std::string::npos);
    for (const char *key : {"date", "creationdate", "modificationdate"})
        EXPECT_TRUE(e[key].is_number_integer()) << key;
    EXPECT_TRUE(e["etag"].is_string());

    // The feed lists pictures under their own source.
    EXPECT_EQ(idsOf(client.changes(), "picture", "N"), std::vector<int64_t>{file});
}

TEST_F(StandinTest, PagesOfAThousandFileIds)
{
    // 1200 files exceed one page of 1000 ids, which makes the difference between the feed and the
    // item request visible.
    json tree = json::array();
    for (int i = 0; i < 1200; ++i)
        tree.push_back({{"file", "f" + std::to_string(i) + ".txt"}, {"content", "x"}});
    json ids = service.seedTree(tree);
    std::vector<int64_t> all;
    for (auto &[path, id] : ids.items())
        all.push_back(std::stoll(id.get<std::string>()));
    // The change feed is not paged: all 1200 ids arrive in one reply.
    ASSERT_EQ(idsOf(client.changes(), "file", "N").size(), 1200u);

    // A request for 1000 ids must be answered in full, without a lower limit that cuts it short.
    std::vector<int64_t> page(all.begin(), all.begin() + 1000);
    json media = client.postJson("/sapi/media?action=get", {{"data", {{"ids", page}}}});
    EXPECT_EQ(media["data"]["media"].size(), 1000u);
}

// Follows one upload through its states: announced, cut off after part of the data, continued,
// complete. The same offset query is asked in each state, and the item must stay out of sight
// until the last byte has arrived.
TEST_F(StandinTest, UploadResumesAfterACutConnection)
{
    // 600000 bytes, 'a' up to offset 299999 and 'b' after it. The comparison with the stored
    // content at the end would show bytes lost or repeated at the seam.
    const std::string bytes = std::string(300000, 'a') + std::string(300000, 'b');
    json meta = client.postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                                {{"data", {{"name", "big.bin"}, {"size", bytes.size()}, {"folderid", root},
                                           {"creationdate", "20240131T235959"}, {"modificationdate", "20240131T235959"}}}});
    ASSERT_TRUE(meta["id"].is_string()) << meta.dump();
    ASSERT_TRUE(meta["lastupdate"].is_number_integer());
    std::string id = meta["id"];
    const std::string size = std::to_string(bytes.size());
    const std::string uploadUrl = "/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true";

    // Before any data the item is invisible, and the offset query says "from byte 0" (a 308
    // without "Range"); an id the service does not know says "start from scratch".
    EXPECT_FALSE(client.changes()["data"].contains("file"));
    auto offset = client.get(uploadUrl, {{"Content-Range", "bytes */" + size}, {"X-nembrik-id", id},
                                         {"X-nembrik-file-size", size}});
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->status, 308);
    EXPECT_FALSE(offset->has_header("Range"));
    auto unknown = client.get(uploadUrl, {{"Content-Range", "bytes */" + size},
                                          {"X-nembrik-id", "99999999999"}, {"X-nembrik-file-size", size}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(json::parse(unknown->body)["error"]["code"], "MED-1000");

    // The fault is bound to POST because the offset query uses the same path and action with GET.
    // Without the method, such a query could use up the fault, which fires once.
    service.injectCut("/sapi/upload/file", "save", 250000, "POST");
    auto cut = client.post(uploadUrl, bytes, "application/octet-stream",
                           {{"X-nembrik-id", id}, {"X-nembrik-file-size", size}});
    // Depending on when the connection breaks, the client sees no reply at all or one that is not
    // a success; both are accepted.
    EXPECT_TRUE(!cut || cut->status != 200);

    offset = client.get(uploadUrl, {{"Content-Range", "bytes */" + size}, {"X-nembrik-id", id},
                                    {"X-nembrik-file-size", size}});
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->status, 308);
    // The end of the range is inclusive: 250000 bytes held are 0 to 249999, so the upload goes on
    // at 250000.
    EXPECT_EQ(offset->get_header_value("Range"), "bytes=0-249999");
    EXPECT_TRUE(client.postJson("/sapi/media?action=get", {{"data", {{"ids", {std::stoll(id)}}}}})["data"]["media"].empty());

    // A continuation that does not start at the bytes held is refused.
    auto wrong = client.post(uploadUrl, bytes.substr(100), "application/octet-stream",
                             {{"X-nembrik-id", id}, {"X-nembrik-file-size", size},
                              {"Content-Range", "bytes 100-599999/" + size}});
    // The part was consistent in itself, 599900 bytes from offset 100, but the service holds
    // 250000. The refusal must leave those held bytes alone, or the continuation that follows
    // would not fit.
    EXPECT_EQ(json::parse(wrong->body)["error"]["code"], "MED-1006");

    // Sends the remaining 350000 bytes, offsets 250000 to 599999. The size header still gives the
    // length of the whole file, not of this part.
    auto rest = client.post(uploadUrl, bytes.substr(250000), "application/octet-stream",
                            {{"X-nembrik-id", id}, {"X-nembrik-file-size", size},
                             {"Content-Range", "bytes 250000-599999/" + size}});
    ASSERT_TRUE(rest);
    json done = json::parse(rest->body);
    EXPECT_EQ(done["id"], id);
    EXPECT_EQ(done["status"], "U");
    const json &element = done["metadata"]["files"][0];
    // The reply to the last part already carries the final date and etag. The checks below compare
    // them with what a separate item request returns, so a client may record them without asking
    // again.
    EXPECT_EQ(element["date"], done["lastupdate"]);
    EXPECT_EQ(element["size"], 600000);
    EXPECT_EQ(service.content(id), bytes);

    json media = client.postJson("/sapi/media?action=get", {{"data", {{"ids", {std::stoll(id)}}}}});
    EXPECT_EQ(media["data"]["media"][0]["etag"], done["etag"]);
    EXPECT_EQ(media["data"]["media"][0]["date"], done["lastupdate"]);
    EXPECT_TRUE(contains(idsOf(client.changes(), "file", "N"), std::stoll(id)));

    // Once complete, the offset query answers a JSON object without error.
    offset = client.get(uploadUrl, {{"Content-Range", "bytes */" + size}, {"X-nembrik-id", id},
                                    {"X-nembrik-file-size", size}});
    // A finished upload answers 200 where an unfinished one answers 308, so the status tells
    // whether data is still wanted.
    EXPECT_EQ(offset->status, 200);
    EXPECT_EQ(offset->body, "{}");
}

TEST_F(StandinTest, MetadataOnlyUpdateRenamesAndMovesWithoutNewContent)
{
    json done = client.upload("a.txt", root, "hello");
    std::string id = done["id"];
    int64_t sub = service.addFolder("Sub");
    // An id without a size makes this an update of an existing item: name and folder change and no
    // data request follows.
    json reply = client.postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                                 {{"data", {{"id", id}, {"name", "b.txt"}, {"modificationdate", "20240201T120000"},
                                            {"folderid", sub}}}});
    EXPECT_EQ(reply["id"], id);
    json e = client.postJson("/sapi/media?action=get", {{"data", {{"ids", {std::stoll(id)}}}}})["data"]["media"][0];
    EXPECT_EQ(e["name"], "b.txt");
    EXPECT_EQ(e["folder"], sub);
    // The etag belongs to the content and stays the same, while the date moves on to the time of
    // this update. A client can therefore tell a rename from new content.
    EXPECT_EQ(e["etag"], done["etag"]);
    EXPECT_EQ(e["date"], reply["lastupdate"]);

    // Unknown or trashed ids: MED-1005, so the client uploads the file as new.
    service.trash(id);
    reply = client.postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                            {{"data", {{"id", id}, {"name", "c.txt"}, {"folderid", sub}}}});
    EXPECT_EQ(reply["error"]["code"], "MED-1005");
}

// Downloads through the address the service itself hands out, whole and in part, then makes that
// address stale in two ways and checks that they can be told apart by status.
TEST_F(StandinTest, RangedDownloadGivesExactlyTheRequestedBytes)
{
    std::string bytes;
    // Byte i is the letter at i % 26, so a range that starts a little off gives other text. Offset
    // 40000, for example, must be 'm', since 40000 % 26 is 12.
    for (int i = 0; i < 100000; ++i)
        bytes += char('a' + i % 26);
    std::string id = service.addFile("letters.txt", bytes);
    json e = client.postJson("/sapi/media?action=get", {{"data", {{"ids", {std::stoll(id)}}}}})["data"]["media"][0];
    std::string url = e["url"];
    std::string path = url.substr(url.find('/', url.find("://") + 3));

    auto whole = client.http().Get(path.c_str(), client.headers());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, bytes);

    // Both ends of the range are inclusive, so this asks for the last 60000 bytes and the answer
    // is 206 instead of 200.
    auto part = client.http().Get(path.c_str(), client.headers({{"Range", "bytes=40000-99999"}}));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, bytes.substr(40000));

    Session anonymous(service);
    // Knowing the address is not enough: without the session cookie the download is refused.
    EXPECT_EQ(anonymous.http().Get(path.c_str())->status, 401);

    // A URL of an older content version is expired; a trashed file is not found.
    service.changeFile(id, "other");
    EXPECT_EQ(client.http().Get(path.c_str(), client.headers())->status, 403);
    service.trash(id);
    // Built by hand from the id, because the address obtained earlier is refused with 403 as
    // outdated. This way the 404 is owed to the trash alone.
    std::string fresh = "/sapi/download/file?action=get&id=" + id;
    EXPECT_EQ(client.http().Get(fresh.c_str(), client.headers())->status, 404);
}

TEST_F(StandinTest, TrashOfAFolderTakesItsWholeSubtree)
{
    // Three folders nested in each other and two files on different levels, so a deletion that
    // stops after the first level would be noticed.
    json ids = service.seedTree({{{"folder", "Top"},
                                  {"children",
                                   {{{"file", "t.txt"}},
                                    {{"folder", "Mid"}, {"children", {{{"file", "m.txt"}}, {{"folder", "Low"}}}}}}}}});
    // Taken after seeding, so the feed below starts with the deletion and not with the creation of
    // the tree.
    std::string from = nextSecond();
    int64_t top = ids["Top"];
    auto res = client.post("/sapi/media/folder?action=softdelete&id=" + std::to_string(top), "",
                           "application/x-www-form-urlencoded; charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Success has an empty body, which is why the request uses post(): postJson() could not parse
    // it.
    EXPECT_TRUE(res->body.empty());

    json feed = client.changes(from);
    auto folders = idsOf(feed, "folder", "D");
    auto files = idsOf(feed, "file", "D");
    // Each folder and file of the subtree gets a deletion entry of its own: Top, Mid and Low here,
    // and the two files below. A client need not work out the descendants itself.
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_TRUE(contains(folders, ids["Top/Mid/Low"].get<int64_t>()));
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(contains(files, std::stoll(ids["Top/Mid/m.txt"].get<std::string>())));

    // Again: FOL-1004; a file already in the trash: MED-1022; the root: refused.
    EXPECT_EQ(json::parse(client.post("/sapi/media/folder?action=softdelete&id=" + std::to_string(top), "",
                                      "application/x-www-form-urlencoded")->body)["error"]["code"], "FOL-1004");
    // This file was never trashed by its own id. It went with its folder, and that alone makes it
    // count as already in the trash.
    EXPECT_EQ(json::parse(client.post("/sapi/media?action=softdelete&id=" + ids["Top/t.txt"].get<std::string>(), "",
                                      "application/x-www-form-urlencoded")->body)["error"]["code"], "MED-1022");
    EXPECT_EQ(json::parse(client.post("/sapi/media/folder?action=softdelete&id=" + std::to_string(root), "",
                                      "application/x-www-form-urlencoded")->body)["error"]["code"], "MED-1034");
}

TEST_F(StandinTest, FolderSaveCreatesRenamesAndMoves)
{
    const std::string url = "/sapi/media/folder?action=save";
    // An empty creation date is accepted and does not stop the folder from being made.
    json created = client.postJson(url, {{"data", {{"name", "New"}, {"parentid", root}, {"magic", false},
                                                   {"creationdate", ""}, {"modificationdate", "20240131T235959"}}}});
    ASSERT_TRUE(created["id"].is_number_integer()) << created.dump();
    int64_t id = created["id"];
    json other = client.postJson(url, {{"data", {{"name", "Other"}, {"parentid", root}}}});

    // With an id, the same action changes an existing folder; name and parent are both taken from
    // this one request.
    json moved = client.postJson(url, {{"data", {{"id", id}, {"name", "Renamed"}, {"parentid", other["id"]}}}});
    json element = client.postJson("/sapi/media/folder?action=get", {{"data", {{"ids", {id}}}}})["data"]["folders"][0];
    EXPECT_EQ(element["name"], "Renamed");
    EXPECT_EQ(element["parentid"], other["id"]);
    EXPECT_EQ(element["date"], moved["lastupdate"]);

    // A folder marked as magic is not created a second time. The request answers with the id of
    // the existing root.
    EXPECT_EQ(client.postJson(url, {{"data", {{"name", "root again"}, {"magic", true}}}})["id"], root);
    // A move into its own subfolder is refused whole: the new name is not taken either.
    EXPECT_EQ(client.postJson(url, {{"data", {{"id", other["id"]}, {"name", "Other2"}, {"parentid", id}}}})["error"]["code"],
              "FOL-1000");
    EXPECT_EQ(client.postJson("/sapi/media/folder?action=get", {{"data", {{"ids", {other["id"]}}}}})["data"]["folders"][0]["name"],
              "Other");
    EXPECT_EQ(client.postJson(url, {{"data", {{"name", "x"}, {"parentid", 987654}}}})["error"]["code"], "FOL-1004");
}

// However an item came to its folder and name, the name is taken there and free where it was.
TEST_F(StandinTest, ANameIsTakenWhereItsItemNowIs)
{
    const std::string metadata = "/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true";
    const std::string folderSave = "/sapi/media/folder?action=save";
    // Gives the error code of a reply, or an empty string if there is none, so that "" reads as
    // "accepted" in the checks below.
    auto code = [](const json &reply) { return reply.contains("error") ? reply["error"]["code"].get<std::string>() : ""; };
    // Probes whether a name is free by announcing a file and sending no data. An announced file
    // does not hold its name, as the end of this test shows, so the probes leave the names as they
    // found them and can be repeated. An empty result means free.
    auto newFile = [&](const std::string &name, int64_t folder) {
        return code(client.postJson(metadata, {{"data", {{"name", name}, {"size", 1}, {"folderid", folder}}}}));
    };
    const std::string taken = "MED-1040";
    int64_t a = service.addFolder("A"), b = service.addFolder("B");
    // upload() also sends the data, so this file is complete and does take its name, unlike the
    // probes.
    std::string f = client.upload("f.txt", a, "x")["id"];
    EXPECT_EQ(newFile("f.txt", a), taken);
    // Files and folders share one set of names within a folder. This line tries a folder under a
    // file's name, the next one a file under a folder's name, and the error code depends on what
    // is being saved.
    EXPECT_EQ(code(client.postJson(folderSave, {{"data", {{"name", "f.txt"}, {"parentid", a}}}})), "FOL-1010");
    EXPECT_EQ(newFile("A", root), taken) << "a folder's name";

    service.rename(f, "g.txt"); // another device
    EXPECT_EQ(newFile("f.txt", a), "");
    EXPECT_EQ(newFile("g.txt", a), taken);
    service.move(f, b);
    EXPECT_EQ(newFile("g.txt", a), "");
    EXPECT_EQ(newFile("g.txt", b), taken);
    // No name is given, so the file keeps "g.txt" and takes that name along. The move can succeed
    // because the earlier probe for "g.txt" in this folder did not occupy it.
    json back = client.postJson(metadata, {{"data", {{"id", f}, {"folderid", a}}}}); // a move, no new content
    ASSERT_EQ(code(back), "") << back.dump();
    EXPECT_EQ(newFile("g.txt", b), "");
    EXPECT_EQ(newFile("g.txt", a), taken);

    json d = client.postJson(folderSave, {{"data", {{"name", "D"}, {"parentid", root}}}});
    EXPECT_EQ(newFile("D", root), taken);
    // No parent is given, so the folder is renamed in place. The old name must become free and the
    // new one taken, as for files.
    client.postJson(folderSave, {{"data", {{"id", d["id"]}, {"name", "E"}}}});
    EXPECT_EQ(newFile("D", root), "");
    EXPECT_EQ(newFile("E", root), taken);

    service.trash(f);
    EXPECT_EQ(newFile("g.txt", a), "") << "a trashed item frees its name";

    // A file takes its name once its data is complete.
    json first = client.postJson(metadata, {{"data", {{"name", "h.txt"}, {"size", 2}, {"folderid", b}}}});
    EXPECT_EQ(newFile("h.txt", b), "");
    client.post("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true", "hh",
                "application/octet-stream", {{"X-nembrik-id", first["id"]}, {"X-nembrik-file-size", "2"}});
    EXPECT_EQ(newFile("h.txt", b), taken);
}

TEST_F(StandinTest, QuotaCountsCompleteFilesAndRefusesTooLargeUploads)
{
    service.setAccount({{"quota", 1000}});
    client.upload("a.txt", root, std::string(600, 'x'));
    json q = client.getJson("/sapi/media?action=get-storage-space&softdeleted=true")["data"];
    EXPECT_EQ(q["used"], 600);
    EXPECT_EQ(q["individual"]["used"], 600);
    EXPECT_EQ(q["quota"], 1000);
    EXPECT_EQ(q["nolimit"], false);
    // 600 bytes used plus 500 announced make 1100, above the quota of 1000. The refusal comes with
    // the metadata, before any data is sent.
    json refused = client.postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                                   {{"data", {{"name", "b.txt"}, {"size", 500}, {"folderid", root}}}});
    EXPECT_EQ(refused["error"]["code"], "MED-1007");
}

TEST_F(StandinTest, UsedBytesFollowNewContentTrashAndOwner)
{
    // Asks the service anew at each call, so that every check sees the total after the step just
    // made.
    auto used = [&] { return client.getJson("/sapi/media?action=get-storage-space&softdeleted=true")["data"]["used"]; };
    std::string a = client.upload("a.txt", root, std::string(600, 'x'))["id"];
    ASSERT_EQ(used(), 600);
    // The old 600 bytes are replaced, not added to: 200 remain, not 800.
    service.changeFile(a, std::string(200, 'y')); // another device replaces the content
    EXPECT_EQ(used(), 200);

    // New content uploaded over the complete file counts once it is complete.
    json meta = client.postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                                {{"data", {{"id", a}, {"size", 50}}}});
    ASSERT_EQ(meta["id"], a) << meta.dump();
    EXPECT_EQ(used(), 200);
    client.post("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true", std::string(50, 'z'),
                "application/octet-stream", {{"X-nembrik-id", a}, {"X-nembrik-file-size", "50"}});
    EXPECT_EQ(used(), 50);

    int64_t sub = service.addFolder("Sub");
    service.addFile("b.txt", std::string(100, 'b'), sub);
    service.addUser("bob", "pw");
    service.addFile("theirs.txt", std::string(1000, 'c'), 0, "bob");
    // 50 bytes of the replaced file plus 100 in the subfolder. The 1000 bytes of bob belong to
    // another account and must not show up here.
    EXPECT_EQ(used(), 150);
    service.trash(a);
    // Trashed content stops counting at once, although the request says "softdeleted=true". The
    // deletion of the folder below takes its file's 100 bytes away too.
    EXPECT_EQ(used(), 100);
    client.post("/sapi/media/folder?action=softdelete&id=" + std::to_string(sub), "",
                "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(used(), 0);
}

TEST_F(StandinTest, InjectedFaultsHitTheNextMatchingRequestOnce)
{
    const std::string quota = "/sapi/media?action=get-storage-space&softdeleted=true";
    service.injectError("/sapi/media", "get-storage-space", "SEC-1000");
    auto r = client.get(quota);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["error"]["code"], "SEC-1000");
    // The injected error was used up by the request before, so the same request now gets its
    // normal answer.
    EXPECT_FALSE(json::parse(client.get(quota)->body).contains("error"));

    for (int status : {401, 403, 500, 503}) {
        // An empty action matches a request whatever its action is, here "get-storage-space". The
        // method limits the fault to GET.
        service.injectStatus("/sapi/media", "", status, "GET");
        EXPECT_EQ(client.get(quota)->status, status);
        EXPECT_EQ(client.get(quota)->status, 200);
    }

    // A fault on another path does not fire here.
    service.injectStatus("/sapi/profile", "get", 500);
    EXPECT_EQ(client.get(quota)->status, 200);
    // The fault set for the profile path is still waiting, since the storage request did not match
    // it. Without clearing, the next line would get the 500.
    service.clearFaults();
    EXPECT_EQ(client.get("/sapi/profile?action=get")->status, 200);

    // A cut download delivers the first bytes and then closes the connection.
    std::string id = service.addFile("data.bin", std::string(200000, 'z'));
    std::string url = client.postJson("/sapi/media?action=get", {{"data", {{"ids", {std::stoll(id)}}}}})
                          ["data"]["media"][0]["url"];
    std::string path = url.substr(url.find("/sapi/"));
    service.injectCut("/sapi/download/file", "", 1000);
    size_t received = 0;
    // The receiver counts the bytes as they come in. The result is an error, because the body ends
    // before its announced length, so the count is the way to see what was delivered.
    auto cut = client.http().Get(path.c_str(), client.headers(),
                                 [&](const char *, size_t n) { received += n; return true; });
    EXPECT_FALSE(cut);
    EXPECT_EQ(received, 1000u);
    EXPECT_EQ(client.http().Get(path.c_str(), client.headers())->body.size(), 200000u);

    // A cut on an ordinary request gives no reply at all.
    service.injectCut("/sapi/profile", "get", 0);
    EXPECT_FALSE(client.get("/sapi/profile?action=get"));
    // The client connects anew after the closed connection, and the fault is spent, so the
    // repeated request succeeds.
    EXPECT_TRUE(client.get("/sapi/profile?action=get"));
}

TEST_F(StandinTest, BadInputGivesErrorRepliesAndNeverStopsTheService)
{
    struct Case {
        const char *path;
        std::string body;
        // A null pointer means that the request must be answered without an error.
        const char *code;
    };
    // The codes follow an order of checks: a body that is not a JSON object or has an impossible
    // number gives COM-1008, a missing or wrongly typed value COM-1011, and an id or parent that
    // does not fit the codes of its area. Unusable entries in a folder id list are no error.
    const Case cases[] = {
        {"/sapi/media?action=get", "{not json", "COM-1008"},
        {"/sapi/media?action=get", "[1,2]", "COM-1008"},
        {"/sapi/media?action=get", R"({"data":{}})", "COM-1011"},
        {"/sapi/media?action=get", R"({"data":{"ids":"x"}})", "COM-1011"},
        {"/sapi/media/folder?action=save", R"({"data":{"name":"x"}})", "FOL-1000"},
        {"/sapi/media/folder?action=save", R"({"data":{"id":"abc"}})", "FOL-1004"},
        {"/sapi/media/folder?action=get", R"({"data":{"ids":[1e3, null, "zz", -5]}})", nullptr},
        {"/sapi/upload/file?action=save-metadata", R"({"data":{"name":"a","size":-1,"folderid":1}})", "COM-1008"},
        {"/sapi/upload/file?action=save-metadata", R"({"data":{"name":"a","size":3.5,"folderid":1}})", "COM-1008"},
        {"/sapi/upload/file?action=save-metadata", R"({"data":{"name":7}})", "COM-1011"},
        {"/sapi/upload/file?action=save-metadata", R"({"data":{"id":"424242","size":3}})", "MED-1005"},
        {"/sapi/upload/file?action=save", "abc", "COM-1011"},
        {"/sapi/media?action=softdelete&id=99999999999999", "", "MED-1005"},
        {"/sapi/link/folder?action=save", R"({"data":{"folderid":123456}})", "MED-1030"},
        {"/sapi/media?action=frobnicate", "{}", "COM-1005"},
    };
    for (const auto &c : cases) {
        auto res = client.post(c.path, c.body);
        ASSERT_TRUE(res) << c.path << " " << c.body;
        // Errors in the request travel inside a 200 reply, so the status alone says nothing about
        // success here.
        EXPECT_EQ(res->status, 200) << c.path << " " << c.body;
        json j = json::parse(res->body, nullptr, false);
        if (c.code)
            EXPECT_EQ(j["error"]["code"], c.code) << c.path << " " << c.body;
        else
            EXPECT_FALSE(j.contains("error")) << c.path << " " << c.body;
    }

    // A huge Content-Length is refused before any byte is read.
    std::string request = "POST " + client.withKey("/sapi/media?action=get") +
                          " HTTP/1.1\r\nHost: x\r\nCookie: JSESSIONID=" + client.session +
                          "\r\nContent-Length: 99999999999999\r\n\r\n{";
    {
        // Plain socket: the client library would refuse to send such a header.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(service.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        // If the service waited for the announced body, no answer would ever come, since a single
        // byte of it is sent. After five seconds recv gives up and the checks below fail instead
        // of hanging.
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::string reply;
        char buf[4096];
        // An answer may arrive in several pieces. Reading ends at "}}", which closes the error
        // object, or when the connection is closed or the timeout strikes. Testing for the end
        // first avoids another recv that would wait for nothing.
        for (ssize_t n; reply.find("}}") == std::string::npos && (n = recv(fd, buf, sizeof(buf), 0)) > 0;)
            reply.append(buf, size_t(n));
        close(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        EXPECT_NE(reply.find("COM-1008"), std::string::npos) << reply;
    }
    // Checks both the process and its ability to answer, since a service may still run and yet no
    // longer serve.
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(client.get("/sapi/profile?action=get")->status, 200);
}

TEST_F(StandinTest, AccountOperationsAndTheirFeedEntries)
{
    std::string from = nextSecond();
    service.setAccount({{"terms", false}, {"features", {{{"name", "securelinks"}, {"status", "active"}}}}});
    json generic = client.getJson("/sapi/profile?action=get")["data"]["user"]["generic"];
    EXPECT_EQ(generic["acceptedtermsandconditions"], false);
    json feed = client.changes(from, "folder,file,profile,feature");
    // Account changes have no ids. They appear in a "changes" list of their own, here with the
    // profile entry before the feature entry, and the comparison covers the order as well.
    EXPECT_EQ(feed["data"]["changes"], json::parse(R"([{"type":"profile"},{"type":"feature"}])"));

    EXPECT_TRUE(client.post("/sapi/profile/terms?action=accept", "")->body.empty());
    EXPECT_EQ(client.getJson("/sapi/profile?action=get")["data"]["user"]["generic"]["acceptedtermsandconditions"], true);
    EXPECT_EQ(client.getJson("/sapi/features")["data"]["features"][0]["name"], "securelinks");
    EXPECT_EQ(client.getJson("/sapi/profile/fields?action=list")["data"]["profile"]["fields"][0]["editable"], true);
    EXPECT_EQ(client.getJson("/sapi/subscription/plan?action=get")["data"]["plans"], json::array());

    // A free address is accepted with an empty "data" object. The next attempt names the address
    // of another account, so bob has to be added before it.
    EXPECT_EQ(client.postJson("/sapi/profile/email?action=save", {{"data", {{"email", {{"address", "new@example.com"}}}}}}),
              json::parse(R"({"data":{}})"));
    service.addUser("bob", "pw", {{"email", "bob@example.com"}});
    EXPECT_EQ(client.postJson("/sapi/profile/email?action=save", {{"data", {{"email", {{"address", "bob@example.com"}}}}}})
                  ["error"]["code"], "PRO-1107");
}

TEST_F(StandinTest, FolderLinksAndValidationStatus)
{
    int64_t folder = service.addFolder("Shared");
    std::string from = nextSecond();
    // Neither an expiry nor a password is given; both are optional. The returned id belongs to the
    // link and differs in role from the folder id sent.
    json saved = client.postJson("/sapi/link/folder?action=save", {{"data", {{"folderid", folder}}}});
    ASSERT_TRUE(saved["data"]["id"].is_number_integer()) << saved.dump();
    int64_t link = saved["data"]["id"];
    json feed = client.changes(from, "link");
    EXPECT_EQ(idsOf(feed, "link", "N"), std::vector<int64_t>{link});
    json links = client.postJson("/sapi/link?action=get", {{"data", {{"ids", {link}}}}})["data"]["links"];
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["folderid"], folder);
    EXPECT_EQ(links[0]["password"], false);

    auto weak = client.post("/sapi/link/folder?action=save",
                            json({{"data", {{"folderid", folder}, {"expires", 1440}, {"password", "abc"}}}}).dump());
    // A password that is too weak is answered with 403 and a JSON error together, unlike the input
    // errors elsewhere that come with 200.
    EXPECT_EQ(weak->status, 403);
    EXPECT_EQ(json::parse(weak->body)["error"]["code"], "PRO-1115");

    // Links are deleted through the folder they point to, not through their own id. The feed then
    // names the deleted link's id.
    json deleted = client.postJson("/sapi/link?action=delete", {{"data", {{"folderids", {folder}}}}});
    EXPECT_EQ(deleted["data"]["deletedcount"], 1);
    EXPECT_EQ(idsOf(client.changes(from, "link"), "link", "D"), std::vector<int64_t>{link});

    std::string file = service.addFile("scan.txt", "abc");
    service.setValidation(file, "V");
    json status = client.postJson("/sapi/media?action=get-validation-status",
                                  {{"data", {{"ids", {{{"id", file}, {"folder_id", std::to_string(root)}},
                                                      {{"id", "55555"}, {"folder_id", "1"}}}}}}});
    ASSERT_EQ(status["data"]["ids"].size(), 2u);
    EXPECT_EQ(status["data"]["ids"][0], json({{"id", std::stoll(file)}, {"status", "V"}}));
    // An id the service does not know is answered with status "F" in its place, not left out as in
    // the item requests. The result has as many entries as were asked for.
    EXPECT_EQ(status["data"]["ids"][1]["status"], "F");
}

// The whole exchange runs without a login: asking for an update and fetching the package need
// neither cookie nor key.
TEST_F(StandinTest, UpdateInformationAndPackage)
{
    Session anonymous(service);
    // No update offered: a receipt for version "0", whose package is not there.
    json none = json::parse(anonymous.http().Get("/sapi/profile/client?action=get-update-info&component=windows")->body);
    EXPECT_EQ(none["data"]["version"], "0");
    EXPECT_EQ(none["data"]["size"], "0");
    EXPECT_TRUE(none["data"].contains("activationdate"));
    const std::string nonePath = none["data"]["downloadurl"]["downloadpath"];
    EXPECT_EQ(anonymous.http().Get(nonePath.c_str())->status, 404);
    service.setUpdate("9.1.0", "package bytes");
    json info = json::parse(anonymous.http().Get("/sapi/profile/client?action=get-update-info&component=windows")->body);
    EXPECT_EQ(info["data"]["version"], "9.1.0");
    // The size is text, like the version. "package bytes" has 13 characters.
    EXPECT_EQ(info["data"]["size"], "13");
    std::string path = info["data"]["downloadurl"]["downloadpath"];
    EXPECT_EQ(info["data"]["downloadurl"]["portalurl"], service.baseUrl());
    EXPECT_EQ(anonymous.http().Get(path.c_str())->body, "package bytes");
}

TEST_F(StandinTest, ConcurrentClientsPollAndUploadTogether)
{
    // Atomic because all threads add to it. It is compared once, after every thread has been
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has a Session of its own, so cookie, key and connection are not shared.
            // All log in as the same user, which works because a new login keeps the earlier
            // sessions.
            Session s(service);
            if (!s.login("alice", "s3cret%20pass")) {
                ++failures;
                return;
            }
            for (int i = 0; i < 20; ++i) {
                if (!s.changes()["requesttime"].is_number_integer())
                    ++failures;
                // Thread and round number make each name unique in the root folder; a repeated
                // name would be refused as taken.
                json done = s.upload("t" + std::to_string(t) + "-" + std::to_string(i) + ".txt", root, "data");
                if (done["status"] != "U")
                    ++failures;
            }
        });
    // All threads must end before the count is read, and before the fixture they use is destroyed.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
    // 8 threads with 20 uploads each make 160 files, so an upload lost between threads would show
    // even if its reply looked right.
    EXPECT_EQ(idsOf(client.changes(), "file", "N").size(), 160u);
}

// Collects bytes in val and takes six bits at a time from the top. For "Ma" the loop emits 19 and
// 22, "TW"; four bits are left over, filled with two zero bits to 4, "E", and padded to "TWE=".
// Empty input gives an empty string.
std::string base64(const std::string &in)
{
    static const char *t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned val = 0; // only the low bits matter: shifts wrap instead of overflowing
    // Holds the number of bits not yet written, minus six: a character can be written as soon as
    // it is zero or more.
    int bits = -6;
    for (unsigned char c : in) {
        val = (val << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out.push_back(t[(val >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    // One or two bytes beyond a multiple of three leave two or four bits over. The shift fills
    // them with zeros to six. After a multiple of three, bits is back at -6 and nothing is added.
    if (bits > -6)
        out.push_back(t[((val << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}

TEST_F(StandinTest, OAuth2CodeGivesTokensThatLogIn)
{
    // A bare client instead of a Session, since the flow starts without cookie or key. Redirects
    // are not followed by default, so the 302 and its address can be read.
    httplib::Client browser(service.host(), service.port());
    auto page = browser.Get("/oauth2/authorize?response_type=code&client_id=desk&state=12345&redirect_uri=http://localhost/cb");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<form"), std::string::npos);
    auto submit = browser.Post("/oauth2/authorize",
                               "response_type=code&client_id=desk&state=12345&redirect_uri=http%3A%2F%2Flocalhost%2Fcb"
                               "&login=alice&password=s3cret%20pass",
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->status, 302);
    std::string location = submit->get_header_value("Location");
    // The state must come back unchanged, and the code is the last argument, so the rest of the
    // text after "code=" is the code.
    ASSERT_EQ(location.rfind("http://localhost/cb?state=12345&code=", 0), 0u) << location;
    std::string code = location.substr(location.find("code=") + 5);

    auto token = browser.Post("/oauth2/token", "grant_type=authorization_code&code=" + code + "&client_id=desk",
                              "application/x-www-form-urlencoded; charset=UTF-8");
    json t = json::parse(token->body);
    ASSERT_TRUE(t["access_token"].is_string()) << token->body;
    EXPECT_TRUE(t["expires_in"].is_number_integer());
    EXPECT_FALSE(t.contains("id_token")); // no signing key given
    // The code is good once.
    EXPECT_EQ(browser.Post("/oauth2/token", "grant_type=authorization_code&code=" + code,
                           "application/x-www-form-urlencoded")->status, 400);

    json stored = {{"data", {{"accesstoken", t["access_token"]}, {"lastrefreshdate", 0}, {"expiresin", "3600"},
                             {"refreshtoken", t["refresh_token"]}, {"platform", "windows"}}}};
    // The client sends its whole token set as Base64 of a JSON text, not the bare access token.
    // The login that follows has an empty body, so this header alone identifies the user.
    httplib::Headers auth{{"Authorization", "oauth " + base64(stored.dump())}};
    auto login = browser.Post("/sapi/login?action=login&responsetime=true", auth, "", "application/x-www-form-urlencoded");
    ASSERT_EQ(login->status, 200);
    json session = json::parse(login->body)["data"];
    httplib::Headers both = auth;
    both.emplace("Cookie", "JSESSIONID=" + session["jsessionid"].get<std::string>());
    std::string profile = "/sapi/profile?action=get&validationkey=" + session["validationkey"].get<std::string>();
    EXPECT_EQ(browser.Get(profile.c_str(), both)->status, 200);

    service.control("oauth/expire");
    // The cookie and the key are unchanged, yet the request fails once the token has expired. A
    // new login with the same token does not help either.
    EXPECT_EQ(browser.Get(profile.c_str(), both)->status, 401);
    EXPECT_EQ(browser.Post("/sapi/login?action=login&responsetime=true", auth, "", "application/x-www-form-urlencoded")
                  ->status, 401);
}

// Standard Base64, or Base64url with the padding left out.
std::string unbase64(std::string in, bool url = false)
{
    if (url) {
        std::replace(in.begin(), in.end(), '-', '+');
        std::replace(in.begin(), in.end(), '_', '/');
        // Restores the padding from the length: a remainder of 2 adds two '=', 3 adds one. The
        // outer modulo turns a remainder of 0 into no padding instead of four characters.
        in.append((4 - in.size() % 4) % 4, '=');
    }
    std::string out(in.size() / 4 * 3, '\0');
    // The decoder writes three bytes for every four characters and returns a negative number on
    // malformed input, which becomes an empty string here.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&out[0]), reinterpret_cast<const unsigned char *>(in.data()),
                            int(in.size()));
    if (n < 0)
        return {};
    // The decoder counts padding as zero bytes, so they are taken off again: "TWE=" yields 3
    // bytes, less one '=', leaving 2. Looking at two characters at most, and fewer if the input is
    // shorter, keeps the iterator inside the string.
    out.resize(size_t(n) - size_t(std::count(in.end() - std::min<size_t>(2, in.size()), in.end(), '=')));
    return out;
}

// RS256 check as a relying party does it: the public key as a brand lists it (the PEM body).
bool verifyRs256(const std::string &signedText, const std::string &signature, const std::string &publicBody)
{
    std::string pem = "-----BEGIN PUBLIC KEY-----\n" + publicBody + "\n-----END PUBLIC KEY-----";
    // The BIO reads from the string in place, so the string has to live until the key has been
    // parsed.
    BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // A key that could not be parsed ends the chain before OpenSSL is called with it. Success is
    // exactly 1; a mismatch or an error gives another value, so a plain truth test would not do.
    bool ok = key && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                               reinterpret_cast<const unsigned char *>(signedText.data()), signedText.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

TEST(StandinProcess, IdTokenIsSignedAndCarriesNonceAndClient)
{
    StandinService refused;
    // A key file that does not exist must make the start fail, rather than leave a service running
    // that issues no id tokens. folder() can be used before a start.
    EXPECT_FALSE(refused.start({"--idtoken-key", refused.folder() + "/missing.pem"}));

    StandinService service;
    ASSERT_TRUE(service.start({"--idtoken-key", service.createIdTokenKey(), "--idtoken-kid", "kid-7"}))
        << service.error();
    service.addUser("erin", "pw", {{"userid", "8001"}});
    json key = service.idTokenKey();
    EXPECT_EQ(key["kid"], "kid-7");
    const std::string publicBody = key["publickey"];
    // The key is one line of Base64 without the PEM frame; verifyRs256() puts the frame around it
    // again.
    EXPECT_EQ(publicBody.find_first_of("\n-"), std::string::npos) << publicBody;
    std::ifstream out(service.folder() + "/stdout.txt");
    std::string line;
    std::getline(out, line);
    // The key is announced on the second line of the output, so the first one is read and dropped.
    std::getline(out, line);
    EXPECT_EQ(line, "id token key \"kid-7\": " + publicBody);

    httplib::Client browser(service.host(), service.port());
    // The second round sends no nonce. The claim must then be absent, not present and empty.
    for (std::string nonce : {"3f2b6c1e-8a4d-4e1f-9b7a-0c5d2e6f1a9b", ""}) {
        SCOPED_TRACE("nonce \"" + nonce + "\"");
        std::string form = "response_type=code&client_id=desk-app&state=4711&redirect_uri=urn:ietf:wg:oauth:2.0:oob"
                           "&login=erin&password=pw";
        if (!nonce.empty())
            form += "&nonce=" + nonce;
        auto page = browser.Post("/oauth2/authorize", form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(page);
        auto at = page->body.find("code=");
        ASSERT_NE(at, std::string::npos) << page->body;
        // With this redirect address the code is shown in the page instead of a "Location" header.
        // It runs from behind "code=" up to the next tag: in "code=abc<" the tag is at 8, and 8 -
        // 0 - 5 gives the three characters.
        std::string code = page->body.substr(at + 5, page->body.find('<', at) - at - 5);
        auto reply = browser.Post("/oauth2/token", "grant_type=authorization_code&code=" + code,
                                  "application/x-www-form-urlencoded; charset=UTF-8");
        ASSERT_TRUE(reply);
        json t = json::parse(reply->body);
        ASSERT_TRUE(t["id_token"].is_string()) << reply->body;
        EXPECT_TRUE(t["access_token"].is_string());

        const std::string jwt = t["id_token"];
        ASSERT_EQ(std::count(jwt.begin(), jwt.end(), '.'), 2) << jwt;
        EXPECT_EQ(jwt.find('='), std::string::npos);
        auto dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
        // The parts are kept in their encoded form too, because the signature covers that text
        // with the dot between, not the decoded JSON.
        std::string headerPart = jwt.substr(0, dot1), payloadPart = jwt.substr(dot1 + 1, dot2 - dot1 - 1);
        json header = json::parse(unbase64(headerPart, true));
        EXPECT_EQ(header, json({{"alg", "RS256"}, {"kid", "kid-7"}, {"typ", "JWT"}}));
        json payload = json::parse(unbase64(payloadPart, true));
        EXPECT_EQ(payload.contains("nonce"), !nonce.empty());
        EXPECT_EQ(payload.value("nonce", ""), nonce);
        EXPECT_EQ(payload["aud"], "desk-app");
        EXPECT_EQ(payload["sub"], "8001");
        EXPECT_EQ(payload["iss"], service.baseUrl());
        ASSERT_TRUE(payload["iat"].is_number_integer() && payload["exp"].is_number_integer());
        EXPECT_GT(payload["exp"].get<int64_t>(), payload["iat"].get<int64_t>());
        // Allows a minute between the clock reading in the service and the one here.
        EXPECT_NEAR(double(payload["iat"].get<int64_t>()), double(time(nullptr)), 60.0);

        std::string signature = unbase64(jwt.substr(dot2 + 1), true);
        EXPECT_TRUE(verifyRs256(headerPart + "." + payloadPart, signature, publicBody));
        // A well-formed token for another user under the old signature. Only the claim differs, so
        // verification has to fail because of the content.
        json forged = payload;
        forged["sub"] = "8002";
        std::string forgedPart = base64(forged.dump());
        forgedPart.erase(forgedPart.find_last_not_of('=') + 1);
        std::replace(forgedPart.begin(), forgedPart.end(), '+', '-');
        std::replace(forgedPart.begin(), forgedPart.end(), '/', '_');
        // Makes sure that the text was re-encoded properly. Otherwise the check below could
        // succeed merely because the forged part was garbage.
        ASSERT_EQ(unbase64(forgedPart, true), forged.dump());
        EXPECT_FALSE(verifyRs256(headerPart + "." + forgedPart, signature, publicBody));
    }
}

// The token set a client holds, as it sends it in "Authorization: oauth ...".
httplib::Headers oauthHeader(const json &stored, const std::string &session = {})
{
    httplib::Headers h{{"Authorization", "oauth " + base64(stored.dump())}};
    // Without a session the header alone is sent, as at login; later requests carry the cookie as
    // well.
    if (!session.empty())
        h.emplace("Cookie", "JSESSIONID=" + session);
    return h;
}

TEST_F(StandinTest, RotatedTokensArriveInTheAuthorizationHeaderAndReplaceTheOldOnes)
{
    httplib::Client http(service.host(), service.port());
    // Gets a token set through the Mobile Connect page: the login redirects with code and state,
    // which are then exchanged for tokens. The reply's names, such as "access_token", are mapped
    // to those of the stored set. If the redirect lacks either value the result is null, which the
    // caller's first assertion catches.
    auto mobileConnect = [&]() -> json {
        auto page = http.Post("/ui/html/mobileconnect.html", "login=alice&password=s3cret%20pass",
                              "application/x-www-form-urlencoded");
        std::string location = page ? page->get_header_value("Location") : "";
        auto code = location.find("code="), state = location.find("&state=");
        if (code == std::string::npos || state == std::string::npos)
            return {};
        // Five and seven are the lengths of "code=" and "&state=". In "code=ab&state=cd" the
        // second mark is at 7, so the code has 7 - 0 - 5 = 2 characters.
        json request = {{"data", {{"code", location.substr(code + 5, state - code - 5)},
                                  {"state", location.substr(state + 7)}}}};
        auto validated = http.Post("/sapi/credential/mobileconnect?action=validate", request.dump(),
                                   "application/json; charset=UTF-8");
        json d = json::parse(validated->body)["data"];
        return {{"data", {{"accesstoken", d["access_token"]}, {"lastrefreshdate", d["lastrefreshdate"]},
                          {"expiresin", d["expires_in"]}, {"refreshtoken", d["refresh_token"]},
                          {"platform", d["platform"]}, {"msisdn", d["msisdn"]}}}};
    };
    // Obtains tokens through the control interface, with no page involved. The set has a platform
    // but no "msisdn", unlike the other kind.
    auto separateTokens = [&]() -> json {
        json t = service.control("oauth/token", {{"user", "alice"}});
        return {{"data", {{"accesstoken", t["accesstoken"]}, {"lastrefreshdate", 0}, {"expiresin", "3600"},
                          {"refreshtoken", t["refreshtoken"]}, {"platform", "windows"}}}};
    };

    for (bool tokenText : {false, true}) {
        SCOPED_TRACE(tokenText ? "Mobile Connect token text" : "separate tokens");
        json stored = tokenText ? mobileConnect() : separateTokens();
        ASSERT_TRUE(stored["data"]["accesstoken"].is_string()) << stored;
        auto login = http.Post("/sapi/login?action=login&responsetime=true", oauthHeader(stored), "",
                               "application/x-www-form-urlencoded");
        ASSERT_EQ(login->status, 200);
        json session = json::parse(login->body)["data"];
        const std::string profile = "/sapi/profile?action=get&validationkey=" + session["validationkey"].get<std::string>();
        // Sends a chosen token set with the same cookie and key each time, so a changed answer is
        // due to the tokens.
        auto get = [&](const json &tokens) {
            return http.Get(profile.c_str(), oauthHeader(tokens, session["jsessionid"]));
        };
        // Returns the "Authorization" header of a reply, or an empty string if no new tokens were
        // handed out. The result must hold a reply.
        auto refreshed = [](const httplib::Result &r) -> std::string {
            for (const auto &[name, value] : r->headers)
                if (name == "Authorization")
                    return value;
            return {};
        };
        ASSERT_EQ(refreshed(get(stored)), "");

        // Grace 0: the old token ends with the reply that hands out the new one.
        EXPECT_GE(service.rotateTokens("alice", 0), 1);
        // The old token is accepted this one last time, and the same reply delivers its successor.
        // A client that ignores the header is locked out afterwards.
        auto rotated = get(stored);
        ASSERT_EQ(rotated->status, 200);
        std::string header = refreshed(rotated);
        ASSERT_EQ(header.rfind("oauth ", 0), 0u) << header;
        std::string text = unbase64(header.substr(6));
        json fresh = json::parse(text, nullptr, false);
        ASSERT_TRUE(fresh.is_object()) << text;
        const json &d = fresh["data"];
        EXPECT_TRUE(d["accesstoken"].is_string());
        EXPECT_NE(d["accesstoken"], stored["data"]["accesstoken"]);
        EXPECT_TRUE(d["refreshtoken"].is_string() && !d["refreshtoken"].get<std::string>().empty());
        EXPECT_EQ(d["expiresin"], "3600");
        EXPECT_TRUE(d["lastrefreshdate"].is_number_integer() && d["lastrefreshdate"].get<int64_t>() > 0);
        if (tokenText) {
            EXPECT_EQ(d["msisdn"], stored["data"]["msisdn"]);
            EXPECT_EQ(d["platform"], "windows");
        } else {
            // For separate tokens the text has just the four values that change. The platform is
            // not among them, so the client must keep its own.
            EXPECT_EQ(d.size(), 4u) << d;
        }

        // What the client keeps: the text as it stands, or the four values over the old ones.
        json next = stored;
        if (tokenText) {
            next = fresh;
        } else {
            // Lays the new values over the stored ones, which keeps members such as the platform
            // that were not sent again.
            for (auto &[k, v] : d.items())
                next["data"][k] = v;
        }
        auto withNew = get(next);
        EXPECT_EQ(withNew->status, 200);
        EXPECT_EQ(refreshed(withNew), ""); // rotated once
        EXPECT_EQ(get(stored)->status, 401);

        // The default grace keeps the replaced token working a while, for requests under way.
        service.rotateTokens("alice");
        std::string again = refreshed(get(next));
        ASSERT_FALSE(again.empty());
        // The same token set is sent once more although its successor was already handed out, and
        // it still works during the grace time.
        EXPECT_EQ(get(next)->status, 200);
        EXPECT_NE(json::parse(unbase64(again.substr(6)))["data"]["accesstoken"], d["accesstoken"]);
    }
}

TEST(StandinProcess, DatabaseKeepsTheAccountBetweenRuns)
{
    StandinService first;
    // The database lies beside the first service's folder, not in it, since a second service has
    // to open it. The process id keeps test runs going on at the same time apart.
    std::string db = first.folder() + "/../" + std::string("standin-db-") + std::to_string(getpid()) + ".sqlite";
    ASSERT_TRUE(first.start({"--db", db, "--data", db + ".data"})) << first.error();
    first.addUser("carol", "pw");
    std::string id = first.addFile("kept.txt", "kept bytes");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the state is saved in the background
    // The first service must be gone before the second opens the same database and data folder.
    first.stop();

    StandinService second;
    ASSERT_TRUE(second.start({"--db", db, "--data", db + ".data"})) << second.error();
    Session s(second);
    ASSERT_TRUE(s.login("carol", "pw"));
    EXPECT_EQ(second.content(id), "kept bytes");
    EXPECT_TRUE(contains(idsOf(s.changes(), "file", "N"), std::stoll(id)));
    // Tries the name of the file made in the first run, which shows that taken names are known
    // again after loading.
    json again = s.postJson("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true",
                            {{"data", {{"name", "kept.txt"}, {"size", 1}, {"folderid", second.rootId("carol")}}}});
    EXPECT_EQ(again["error"]["code"], "MED-1040") << "the name stays taken";
    second.stop();
    std::remove(db.c_str());
    std::filesystem::remove_all(db + ".data");
    // SQLite may leave these two companion files next to the database, so they are removed with
    // it.
    std::remove((db + "-wal").c_str());
    std::remove((db + "-shm").c_str());
}

// Runs the service to its end with the given arguments; its exit code and its standard error.
// "timeout" ends a service that, wrongly, goes on serving.
std::pair<int, std::string> runServiceToEnd(const StandinService &scratch, const std::string &args)
{
    const std::string err = scratch.folder() + "/run-stderr.txt";
    // The shell splits the arguments at spaces, so "--port abc" arrives as two. Standard error
    // goes to a file because std::system returns nothing but a status.
    const std::string command = "timeout 20 " STANDIN_SERVICE_BIN " --data " + scratch.folder() + "/run-data "
        + args + " >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    // The status has to be unpacked before it is an exit code; -1 stands for an end by a signal.
    // If the time runs out, "timeout" exits with 124, which matches none of the expected codes.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

TEST(StandinProcess, CommandLineErrorsNameTheArgumentAndShowTheUsage)
{
    struct Case { const char *args; int exitCode; const char *says; };
    // The empty text for "--help" is found in any output, so that case rests on the exit code and
    // the usage text checked for every case.
    const Case cases[] = {
        {"--help", 0, ""},
        {"--bogus", 2, "unknown option \"--bogus\""},
        {"--port", 2, "option \"--port\" needs a value"},
        {"--port abc", 2, "option \"--port\" needs a number from 0 to 65535, not \"abc\""},
        {"--port 70000", 2, "not \"70000\""},
        {"--threads 2x", 2, "option \"--threads\" needs a number"},
        {"--tls-cert c.pem", 2, "\"--tls-cert\" and \"--tls-key\" go together"},
    };
    // Never started; it just lends its folder for the files of the runs.
    StandinService scratch;
    for (const Case &c : cases) {
        const auto [code, err] = runServiceToEnd(scratch, c.args);
        EXPECT_EQ(code, c.exitCode) << c.args;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
        EXPECT_NE(err.find("usage: standin-service"), std::string::npos) << c.args << ": " << err;
    }
}

// Two services on one port would share its connections (SO_REUSEPORT): the second must refuse.
TEST(StandinProcess, SecondServiceOnAPortInUseEndsWithAMessage)
{
    StandinService first;
    ASSERT_TRUE(first.start()) << first.error();
    // The first service's actual port is asked for after its start and then given to the second
    // one, so the clash is certain.
    const std::string port = std::to_string(first.port());
    const auto [code, err] = runServiceToEnd(first, "--port " + port);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + port + ": Address already in use"), std::string::npos) << err;
    // The failed attempt must not disturb the service that already holds the port.
    EXPECT_TRUE(first.isRunning());
}

TEST(StandinProcess, SeedFileAndDemoAccount)
{
    StandinService service;
    std::string seed = service.folder() + "/seed.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the service reads it.
    std::ofstream(seed) << R"({"users":[{"login":"dave","password":"pw","tree":[{"folder":"F","children":[{"file":"a.txt","content":"A"}]}]}]})";
    ASSERT_TRUE(service.start({"--seed", seed})) << service.error();
    json st = service.state();
    ASSERT_EQ(st["users"].size(), 1u);
    EXPECT_EQ(st["files"].size(), 1u);
    // The state dump lists the users but must not give away their password hashes.
    EXPECT_FALSE(st["users"][0].contains("passwordhash"));

    StandinService demo;
    ASSERT_TRUE(demo.start({"--demo"})) << demo.error();
    std::ifstream out(demo.folder() + "/stdout.txt");
    std::string first, second;
    std::getline(out, first);
    std::getline(out, second);
    // The demo account is announced on the second line of the output, which is why two lines are
    // read.
    EXPECT_NE(second.find("demo account"), std::string::npos);
    EXPECT_GT(demo.state()["files"].size(), 3u);
}

} // namespace
