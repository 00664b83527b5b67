// Item, folder and change reads of the request manager against the stand-in service.

#include "standin/StandinClientFixture.h"

#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/TimeUtils.h"

#include "TestEnvironment.h"

#include <algorithm>
#include <set>

using namespace Nembrik;

namespace {

// The names serve twice: as the sources asked for in a change query and as the keys of the id maps
// it fills.
const std::vector<std::string> kAllSources = {"picture", "video", "audio", "file", "folder"};

class ReadsTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so a failed base set-up returns
        // here normally. The check that follows keeps the login from running on a half-prepared
        // fixture.
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(logInAlice());
    }

    std::unique_ptr<DVMediaRequestManager> folderManager()
    {
        // Reads through this manager reach the service under "/sapi/media/folder", while those of
        // a manager built from the configuration alone go to "/sapi/media"; the paging test counts
        // the two apart.
        return std::make_unique<DVMediaRequestManager>("folder", "folders", new DVFolderJsonParser,
                                                       *config);
    }

    /// Entries of all ids, asked for in pages of pageSize ids.
    std::set<std::string> readInPages(DVMediaRequestManager &manager, const std::vector<std::string> &ids,
                                      std::size_t pageSize, bool folders, int &requests)
    {
        // A set drops repeated names, so a result as large as the id list also proves that no item
        // was returned twice in place of another.
        std::set<std::string> names;
        // pageSize must be above zero or the loop would not advance. An empty id list sends no
        // request.
        for (std::size_t start = 0; start < ids.size(); start += pageSize) {
            // The end is clamped to the list: 650 ids in pages of 300 give 0 to 299, 300 to 599
            // and a last page of 50.
            const std::vector<std::string> page(ids.begin() + start,
                                                ids.begin() + std::min(ids.size(), start + pageSize));
            // A fresh list per page lets its size be compared with that page alone.
            DVEntryList entries;
            const DVRequestStatus status = folders ? manager.getFolderItemsFromId(entries, page)
                                                   : manager.getFileItemsFromId(entries, page);
            // These are EXPECTs because a fatal ASSERT returns without a value and does not
            // compile in a function that returns a set.
            EXPECT_EQ(status, DVRequestStatus::Success);
            EXPECT_EQ(entries.size(), page.size());
            for (const auto *entry : entries)
                names.insert(entry->getStringProperty("name"));
            // The counter is only added to, so the caller has to zero it before each series.
            ++requests;
        }
        return names;
    }
};

} // namespace

TEST_F(ReadsTest, TenThousandItemsAreReadInPages)
{
    constexpr int kFolders = 650;
    constexpr int kFiles = 10000;
    standin::StandinService::json tree = standin::StandinService::json::array();
    for (int f = 0; f < kFolders; ++f) {
        standin::StandinService::json children = standin::StandinService::json::array();
        // Files are dealt out in steps of kFolders: folder d0 gets f0, f650 and so on up to f9750.
        // Folders d0 to d249 hold 16 files and the other 400 hold 15, which makes 4000 + 6000 =
        // 10000. The last file, f9999, lands in d249.
        for (int i = f; i < kFiles; i += kFolders)
            children.push_back({{"file", "f" + std::to_string(i) + ".txt"}});
        tree.push_back({{"folder", "d" + std::to_string(f)}, {"children", children}});
    }
    service.seedTree(tree);

    DVMediaRequestManager manager(*config);
    int64_t serverTime = -1;
    DVMediaRequestManager::SourceIdsMap added, updated, deleted, locked;
    ASSERT_EQ(manager.getPendingChanges(kAllSources, "", &serverTime, added, updated, deleted, locked),
              DVRequestStatus::Success);
    EXPECT_GT(serverTime, 1600000000);
    // operator[] creates an empty list for a source that is absent, so a missing "file" entry
    // fails on its size instead of throwing.
    ASSERT_EQ(added["file"].size(), static_cast<std::size_t>(kFiles));
    // A lower bound, which leaves room for folders other than the seeded ones. The three pages of
    // 300 expected below still require between 601 and 900 ids.
    ASSERT_GE(added["folder"].size(), static_cast<std::size_t>(kFolders));
    EXPECT_TRUE(deleted.empty());

    int requests = 0;
    const std::set<std::string> files = readInPages(manager, added["file"], 1000, false, requests);
    EXPECT_EQ(files.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(files.count("f9999.txt"), 1u);
    EXPECT_EQ(requests, 10);

    requests = 0;
    auto folders = folderManager();
    const std::set<std::string> folderNames = readInPages(*folders, added["folder"], 300, true, requests);
    EXPECT_EQ(folderNames.count("d649"), 1u);
    EXPECT_EQ(requests, 3);
    // The service's own count matches the number of calls, so a call with 1000 ids goes out as one
    // request and is not split or repeated. Folder reads are not counted under this path.
    EXPECT_EQ(served("/sapi/media", "get"), 10);
    EXPECT_EQ(served("/sapi/media/folder", "get"), 3);
}

TEST_F(ReadsTest, ChangeFeedFollowsAnotherDevice)
{
    const int64_t folder = service.addFolder("Docs");
    const std::string keep = service.addFile("keep.txt", "kept", folder);
    const std::string gone = service.addFile("gone.txt", "gone", folder);
    // Change queries count whole seconds: the service's clock moves a second on.
    service.control("clock", {{"advanceMs", 1000}});

    DVMediaRequestManager manager(*config);
    int64_t serverTime = 0;
    GetChangesResponse everything;
    ASSERT_EQ(manager.getChanges(kAllSources, "", &serverTime, everything), DVRequestStatus::Success);
    EXPECT_NE(std::find(everything.media.newIds.begin(), everything.media.newIds.end(), keep),
              everything.media.newIds.end());
    EXPECT_NE(std::find(everything.folders.newIds.begin(), everything.folders.newIds.end(),
                        std::to_string(folder)),
              everything.folders.newIds.end());
    EXPECT_NE(TestEnvironment::readLog().find("Getting all changes from server"), std::string::npos);

    // Nothing since the reply's time, then what another device did.
    const std::string since = TimeUtils::unixTimeToString(serverTime, true);
    std::vector<std::string> unchanged;
    ASSERT_EQ(manager.getSourcesWithPendingChanges(kAllSources, since, &serverTime, unchanged),
              DVRequestStatus::Success);
    EXPECT_TRUE(unchanged.empty());

    // Moves the clock on before the changes, so that they fall in a later second than since;
    // within the same second a query could not tell them from what was already reported.
    service.control("clock", {{"advanceMs", 1000}});
    service.changeFile(keep, "changed");
    service.trash(gone);
    std::vector<std::string> changed;
    ASSERT_EQ(manager.getSourcesWithPendingChanges(kAllSources, since, &serverTime, changed),
              DVRequestStatus::Success);
    // A changed file and a trashed one still name their source once, and the untouched folder adds
    // nothing.
    EXPECT_EQ(changed, std::vector<std::string>{"file"});

    DVMediaRequestManager::SourceIdsMap added, updated, deleted, locked;
    ASSERT_EQ(manager.getPendingChanges({"file"}, since, &serverTime, added, updated, deleted, locked),
              DVRequestStatus::Success);
    // The client does not tell new from updated: both are read again by id.
    std::vector<std::string> changedIds = added["file"];
    // Joining both lists makes the check independent of which one the id landed in. It must hold
    // only the changed file; the trashed one appears among the deleted ids alone.
    changedIds.insert(changedIds.end(), updated["file"].begin(), updated["file"].end());
    EXPECT_EQ(changedIds, std::vector<std::string>{keep});
    EXPECT_EQ(deleted["file"], std::vector<std::string>{gone});
    // count() is used since operator[] would insert the key it is asked about.
    EXPECT_EQ(deleted.count("folder"), 0u);
}

TEST_F(ReadsTest, FailedReads)
{
    DVMediaRequestManager manager(*config);
    DVEntryList entries;
    // An empty id list is refused locally; the zero count below shows that no request went out.
    EXPECT_EQ(manager.getFileItemsFromId(entries, {}), DVRequestStatus::InvalidParam);
    EXPECT_EQ(served("/sapi/media", "get"), 0);

    // A value other than zero makes it visible that the refused call resets the time.
    int64_t serverTime = 5;
    GetChangesResponse changes;
    EXPECT_EQ(manager.getChanges({}, "", &serverTime, changes), DVRequestStatus::InvalidParam);
    EXPECT_EQ(serverTime, 0);

    // Any server code of the change list is GenericError; "SEC-1003" also empties the key, as
    // on every other reply, so that the next request logs in again.
    service.injectError("/sapi/profile/changes", "get", "SEC-1003");
    EXPECT_EQ(manager.getChanges({"file"}, "", &serverTime, changes), DVRequestStatus::GenericError);
    EXPECT_TRUE(config->getValidationKey().empty());
    // The pending-changes check reads an error reply with another parser status than the change
    // feed: a refusal all the same, never a pass with nothing to do.
    DVMediaRequestManager::SourceIdsMap added, updated, deleted, locked;
    std::vector<std::string> changed;
    service.injectError("/sapi/profile/changes", "get", "COM-1008");
    EXPECT_EQ(manager.getPendingChanges({"file"}, "", &serverTime, added, updated, deleted, locked),
              DVRequestStatus::InvalidResponse);
    // Injected again because one injected error answers one request, and the call above has used
    // up the first.
    service.injectError("/sapi/profile/changes", "get", "COM-1008");
    EXPECT_EQ(manager.getSourcesWithPendingChanges({"file"}, "", &serverTime, changed),
              DVRequestStatus::InvalidResponse);

    service.injectError("/sapi/media", "get", "MED-1016");
    EXPECT_EQ(manager.getFileItemsFromId(entries, {"1"}), DVRequestStatus::IllicitContent);

    std::string reply;
    service.injectError("/sapi/features", "", "COM-1005");
    // The raw request turns this code into a status of its own, but the next one, "COM-1008",
    // comes back as Success with the error still in the reply. A caller must therefore look into
    // the body even after Success.
    EXPECT_EQ(manager.performGetRequest("/sapi/features", reply), DVRequestStatus::NotSupported);
    service.injectError("/sapi/features", "", "COM-1008");
    EXPECT_EQ(manager.performGetRequest("/sapi/features", reply), DVRequestStatus::Success);
    EXPECT_NE(reply.find("COM-1008"), std::string::npos);

    // Here the failure is the HTTP status itself rather than a code in a reply body, and it maps
    // to its own result.
    service.injectStatus("/sapi/media", "get-storage-space", 503);
    uint64_t used = 0, groupUsed = 0;
    int64_t quota = 0;
    bool unlimited = false;
    EXPECT_EQ(manager.getQuotaInfo(used, groupUsed, quota, unlimited),
              DVRequestStatus::ServiceUnavailable);
}

TEST_F(ReadsTest, QuotaAndServerInformation)
{
    // One file of 1234 bytes is the whole content, so the user's and the group's usage must both
    // be exactly that.
    service.addFile("a.txt", std::string(1234, 'a'));
    DVMediaRequestManager manager(*config);
    uint64_t used = 0, groupUsed = 0;
    int64_t quota = 0;
    bool unlimited = true;
    ASSERT_EQ(manager.getQuotaInfo(used, groupUsed, quota, unlimited), DVRequestStatus::Success);
    EXPECT_EQ(used, 1234u);
    EXPECT_EQ(groupUsed, 1234u);

    ServerInfo info;
    EXPECT_EQ(manager.getServerInfo(info), DVRequestStatus::Success);
}
