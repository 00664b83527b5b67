// The remote scan and the remote change builder against the stand-in service: what "another
// device" does on the server arrives as remote changes at the right local paths.
#include "standin/StandinClientFixture.h"

#include "TestEnvironment.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "event/EventSender.h"
#include "sync/scan/RemoteChangeBuilder.h"
#include "sync/scan/RemoteScanner.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Sync;
using Nembrik::DVRequestStatus;
using json = standin::StandinService::json;

namespace {

const std::string kRoot = "/sync/Box";

/// Records the progress of a first sync; can ask for an abort once a number of ids arrived.
class ProgressRecorder : public EventSender
{
public:
    explicit ProgressRecorder(Nembrik::SyncManagerConfig &config)
        : EventSender("folder", nullptr), m_config(config)
    {
    }
    // With abortAfter at 300, a report of 0 passes and one of 300 sets the flag. The return value
    // is true even then, so the scan has to stop because of the flag and not because of this
    // result.
    bool sendSourceStatusSummary(int64_t fetched, int64_t total) override
    {
        progress.emplace_back(fetched, total);
        if (abortAfter > 0 && fetched >= abortAfter)
            m_config.testAndSetStateFlag();
        return true;
    }

    std::vector<std::pair<int64_t, int64_t>> progress;
    // 0 turns the abort off.
    int64_t abortAfter = 0;

private:
    // Must be the config the scanner was built with, or the scan would not see the flag set here.
    Nembrik::SyncManagerConfig &m_config;
};

// Counts occurrences in the log from offset start onwards. The search resumes one character after
// a match, so overlapping matches count as well.
std::size_t logCount(std::size_t start, const std::string &what)
{
    const std::string text = TestEnvironment::readLog().substr(start);
    std::size_t count = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++count;
    return count;
}

class RemoteScanTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        // A fatal failure in the base SetUp ends just that function, so it has to be checked here
        // before going on to log in.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(logInAlice());
        // The cache begins with one known folder, the service's root id at kRoot. Server items
        // whose parent is that id can then be given paths below kRoot.
        auto entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        entry->setType(1);
        entry->setGuid(std::to_string(service.rootId()));
        auto root = std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(entry));
        root->setPath(kRoot);
        cache.add(std::move(root));
    }

    // A new scanner is made for each call, so lastSync is what this fixture carries from one scan
    // to the next. firstSync does not reset it; the tests pass true while it is still 0.
    DVRequestStatus scan(bool firstSync, SyncItemMultiList<RemoteSyncItem> &items,
                         EventSender *events = nullptr)
    {
        RemoteScanner scanner(*config);
        scanner.setFirstSync(firstSync);
        scanner.setEventSender(events);
        int64_t serverTime = 0;
        const DVRequestStatus status = scanner.scan(lastSync, items, serverTime);
        // After a failure the old time stays, so the next scan covers the same span again and
        // misses no change.
        if (status == DVRequestStatus::Success)
            lastSync = serverTime;
        return status;
    }

    /// Changes by path (the root folder's own record left out).
    std::map<std::string, ChangeType> build(SyncItemMultiList<RemoteSyncItem> &items)
    {
        // Replaces the changes of the previous build, so applyToCache() must run before the next
        // one.
        changes = RemoteChangeBuilder(kRoot, nullptr).build(items, cache);
        std::map<std::string, ChangeType> byPath;
        for (const auto &entry : changes) {
            EXPECT_EQ(entry.first, entry.second->getPath());
            // rfind with position 0 can match just at the start, so this checks that the path
            // begins with kRoot.
            EXPECT_EQ(std::string(entry.first).rfind(kRoot, 0), 0u) << entry.first;
            if (entry.first != kRoot)
                byPath[std::string(entry.first)] = entry.second->getChangeType();
        }
        return byPath;
    }

    /// The cache a propagation of the changes would leave: every changed item at its path.
    void applyToCache()
    {
        for (const auto &entry : changes) {
            const ChangeSyncItem &change = *entry.second;
            // The root has been in the cache since SetUp and must not be added again.
            if (entry.first == kRoot)
                continue;
            if (change.getChangeType() == ChangeType::Deleted) {
                SyncItemList<CacheSyncItem> kept;
                // Rebuilds the cache from clones of everything but the deleted path. The match is
                // exact: deleting "/sync/Box/keep" leaves "/sync/Box/keep/d.txt" in place until
                // that file's own Deleted change is applied.
                for (const auto &item : cache)
                    if (item.first != entry.first.view())
                        kept.add(item.second->clone());
                cache = std::move(kept);
                continue;
            }
            // The entry is cloned so that the change keeps its own remote item and can still be
            // examined afterwards.
            auto item = std::make_unique<CacheSyncItem>(change.getType(),
                                                        change.getRemoteItem()->cloneEntry());
            item->setPath(std::string(entry.first));
            cache.add(std::move(item));
        }
    }

    int64_t lastSync = 0;
    SyncItemList<CacheSyncItem> cache;
    // Kept beyond build() because applyToCache() reads it, and because a test may need more of a
    // change than the path and type that build() returns.
    SyncItemMultiList<ChangeSyncItem> changes;
};

TEST_F(RemoteScanTest, TreeAddedByAnotherDeviceArrivesAsCreatedChanges)
{
    // 100 folders with 9 subfolders each; 10 files in every folder.
    json tree = json::array();
    std::set<std::string> expected;
    for (int top = 0; top < 100; ++top) {
        const std::string topName = "t" + std::to_string(top);
        json children = json::array();
        for (int sub = 0; sub < 9; ++sub) {
            const std::string subName = "s" + std::to_string(sub);
            json files = json::array();
            for (int f = 0; f < 10; ++f) {
                files.push_back({{"file", "f" + std::to_string(f) + ".txt"}, {"content", "x"}});
                expected.insert(kRoot + "/" + topName + "/" + subName + "/f" + std::to_string(f) + ".txt");
            }
            children.push_back({{"folder", subName}, {"children", files}});
            expected.insert(kRoot + "/" + topName + "/" + subName);
        }
        for (int f = 0; f < 10; ++f) {
            children.push_back({{"file", "g" + std::to_string(f) + ".txt"}, {"content", "y"}});
            expected.insert(kRoot + "/" + topName + "/g" + std::to_string(f) + ".txt");
        }
        tree.push_back({{"folder", topName}, {"children", children}});
        expected.insert(kRoot + "/" + topName);
    }
    service.seedTree(tree);
    // 100 top folders, 900 subfolders, 9,000 files in the subfolders and 1,000 beside them make
    // 11,000. As a set drops duplicates, the size also proves that the paths are distinct.
    ASSERT_EQ(expected.size(), 11000u);

    ProgressRecorder progress(*config);
    SyncItemMultiList<RemoteSyncItem> items;
    ASSERT_EQ(scan(true, items, &progress), DVRequestStatus::Success);
    const auto byPath = build(items);
    std::set<std::string> created;
    for (const auto &[path, type] : byPath) {
        EXPECT_EQ(type, ChangeType::Created) << path;
        created.insert(path);
    }
    // Comparing whole sets catches missing paths as well as unexpected ones.
    EXPECT_EQ(created, expected);

    // 1,000 folders (and the root) in pages of 300, 10,000 files in pages of 1,000.
    EXPECT_EQ(served("/sapi/media/folder", "get"), 4);
    EXPECT_EQ(served("/sapi/media", "get"), 10);
    // One report before anything is fetched, then one for each of the 4 folder and 10 file pages.
    // The total is 11,001 because the root folder is counted too.
    ASSERT_EQ(progress.progress.size(), 15u);
    EXPECT_EQ(progress.progress.front(), (std::pair<int64_t, int64_t>{0, 11001}));
    EXPECT_EQ(progress.progress[1], (std::pair<int64_t, int64_t>{300, 11001}));
    EXPECT_EQ(progress.progress.back(), (std::pair<int64_t, int64_t>{11001, 11001}));
}

TEST_F(RemoteScanTest, RenamesMovesAndTrashesArriveAsSuch)
{
    // The ids are keyed by path below the root. Folder ids are numbers and file ids are strings,
    // which is why folder ids go through std::to_string for rename and trash.
    const json ids = service.seedTree(json::array({
        {{"folder", "docs"}, {"children", json::array({{{"file", "a.txt"}, {"content", "a"}},
                                                       {{"file", "b.txt"}, {"content", "b"}}})}},
        {{"folder", "old"}, {"children", json::array({{{"file", "c.txt"}, {"content", "c"}}})}},
        {{"folder", "keep"}, {"children", json::array({{{"file", "d.txt"}, {"content", "d"}}})}},
    }));
    SyncItemMultiList<RemoteSyncItem> first;
    ASSERT_EQ(scan(true, first, nullptr), DVRequestStatus::Success);
    // Three folders and four files.
    ASSERT_EQ(build(first).size(), 7u);
    // The second build needs these cached paths to tell a rename or move from a new item, and to
    // know where a trashed item was.
    applyToCache();

    service.rename(ids["docs/a.txt"].get<std::string>(), "a2.txt");
    // Has to come before the trashing of "keep", so that b.txt goes into the trash with the
    // folder.
    service.move(ids["docs/b.txt"].get<std::string>(), ids["keep"].get<int64_t>());
    service.rename(std::to_string(ids["old"].get<int64_t>()), "new");
    service.trash(std::to_string(ids["keep"].get<int64_t>()));
    const std::string added = service.addFile("e.txt", "e", ids["docs"].get<int64_t>());

    SyncItemMultiList<RemoteSyncItem> next;
    ASSERT_EQ(scan(false, next, nullptr), DVRequestStatus::Success);
    const std::map<std::string, ChangeType> expected = {
        {kRoot + "/docs/a2.txt", ChangeType::Modified},   // renamed
        {kRoot + "/docs/e.txt", ChangeType::Created},
        {kRoot + "/new", ChangeType::Modified},           // folder renamed
        {kRoot + "/keep", ChangeType::Deleted},           // trashed with what it holds
        {kRoot + "/keep/d.txt", ChangeType::Deleted},
        {kRoot + "/docs/b.txt", ChangeType::Deleted},     // moved into it first: removed where it was
    };
    // Equality of the whole map also shows what must not appear: no change for "docs", whose
    // contents alone changed, and none for c.txt, which follows its renamed folder.
    EXPECT_EQ(build(next), expected);
}

TEST_F(RemoteScanTest, MovedFileIsPlacedInItsNewFolder)
{
    const json ids = service.seedTree(json::array({
        {{"folder", "from"}, {"children", json::array({{{"file", "m.txt"}, {"content", "m"}}})}},
        {{"folder", "to"}},
    }));
    SyncItemMultiList<RemoteSyncItem> first;
    ASSERT_EQ(scan(true, first, nullptr), DVRequestStatus::Success);
    // The returned map is not needed; the call fills changes for applyToCache().
    build(first);
    applyToCache();
    service.move(ids["from/m.txt"].get<std::string>(), ids["to"].get<int64_t>());
    SyncItemMultiList<RemoteSyncItem> next;
    ASSERT_EQ(scan(false, next, nullptr), DVRequestStatus::Success);
    const auto byPath = build(next);
    // A move is a single Modified change at the new path, with no Deleted one at the old path.
    EXPECT_EQ(byPath, (std::map<std::string, ChangeType>{{kRoot + "/to/m.txt", ChangeType::Modified}}));
    // The change holds both ends of the move: its cache item still has the old path, while the
    // parent guid already names the new folder.
    const ChangeSyncItem *change = changes.getItems(kRoot + "/to/m.txt").front();
    EXPECT_EQ(change->getCacheItem()->getPath(), kRoot + "/from/m.txt");
    EXPECT_EQ(change->getParentGuid(), std::to_string(ids["to"].get<int64_t>()));
}

TEST_F(RemoteScanTest, HostileTreeIsRefusedWithALogLine)
{
    const json ids = service.seedTree(json::array({
        {{"folder", "loopA"}, {"children", json::array({{{"folder", "loopB"},
                                                          {"children", json::array({{{"file", "in-loop.txt"}, {"content", "l"}}})}}})}},
        {{"folder", "up"}, {"children", json::array({{{"file", "passwd"}, {"content", "p"}}})}},
        {{"file", "slash"}, {"content", "s"}},
        {{"file", "ok.txt"}, {"content", "o"}},
    }));
    // loopA's parent becomes loopB (below it): a cycle; "up" becomes ".."; a file gets a "/".
    service.control("hostile/parent", {{"id", ids["loopA"]}, {"parent", ids["loopA/loopB"]}});
    service.rename(std::to_string(ids["up"].get<int64_t>()), "..");
    service.rename(ids["slash"].get<std::string>(), "../../etc/x");

    SyncItemMultiList<RemoteSyncItem> items;
    // Bad names and a parent cycle do not fail the scan; such items are dropped one by one and the
    // good ones still arrive.
    ASSERT_EQ(scan(true, items, nullptr), DVRequestStatus::Success);
    // Taken after the scan, so the counts below cover the log lines of build() alone.
    const std::size_t start = TestEnvironment::readLog().size();
    const auto byPath = build(items);
    EXPECT_EQ(byPath, (std::map<std::string, ChangeType>{{kRoot + "/ok.txt", ChangeType::Created}}));
    // The loop (two folders and a file) and the file with "/" are refused here; the folder
    // parser already drops the ".." folder, so the file below it cannot be placed.
    EXPECT_EQ(logCount(start, "Sync::RemoteChangeBuilder::build: refusing 4 server items"), 1u);
    EXPECT_EQ(logCount(start, "Skipping 1 items - local path cannot be reconstructed."), 1u);
    // The two summary lines must appear exactly once, but the number of loop messages is left
    // open.
    EXPECT_GE(logCount(start, "loops at folder guid"), 1u);
}

TEST_F(RemoteScanTest, FailuresAndCancellationMergeNothingOfTheFailedStep)
{
    // With the root there are 302 folders, two more than a page of 300, and 1,001 files are one
    // more than a page of 1,000. Both steps therefore need a second page.
    json tree = json::array();
    for (int i = 0; i < 301; ++i)
        tree.push_back({{"folder", "d" + std::to_string(i)}});
    for (int i = 0; i < 1001; ++i)
        tree.push_back({{"file", "f" + std::to_string(i)}, {"content", "x"}});
    service.seedTree(tree);

    // A failing file page: the folders were merged, no file is.
    service.injectStatus("/sapi/media", "get", 500);
    SyncItemMultiList<RemoteSyncItem> items;
    EXPECT_NE(scan(true, items, nullptr), DVRequestStatus::Success);
    std::size_t files = 0, folders = 0;
    for (const auto &entry : items)
        (entry.second->isFile() ? files : folders)++;
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(folders, 302u);   // with the root folder
    // Removes the injected status, so that the next scan can end for no other reason than the
    // abort.
    service.clearFaults();

    // Abort requested while the second folder page is read: nothing is merged, no file is read.
    const int filePagesBefore = served("/sapi/media", "get");
    ProgressRecorder progress(*config);
    // The first folder page brings the count to exactly 300 and sets the flag, with two folders
    // still to fetch.
    progress.abortAfter = 300;
    SyncItemMultiList<RemoteSyncItem> cancelled;
    const std::size_t start = TestEnvironment::readLog().size();
    // The next request sees the abort flag and is not sent.
    EXPECT_EQ(scan(true, cancelled, &progress), DVRequestStatus::OperationCanceled);
    // Even the 300 folders already received are left out, because a step is merged as a whole. In
    // the failed scan above the folder step had finished, so its items stayed.
    EXPECT_TRUE(cancelled.empty());
    EXPECT_EQ(served("/sapi/media", "get"), filePagesBefore);
    EXPECT_EQ(logCount(start, "Sync::RemoteScanner::getFolderItemsByIds: interrupting sync loop on "
                              "user cancellation request"),
              1u);
}

} // namespace
