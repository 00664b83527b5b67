// One sync pass against the stand-in service over a real root folder and real caches.

#include "core/CoreFactory.h"
#include "sync/pass/FileSystemSync.h"
#include "dovaris/DVMediaRequestManager.h"
#include "event/SyncProcessNotificationManager.h"
#include "sync/items/SyncConstants.h"

#include "standin/LoggedInStandinFixture.h"
#include "TestEnvironment.h"

#include <QDir>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

class RecordingNotifications : public SyncProcessNotificationManager
{
public:
    void postSyncProcessStatus(SyncStatusEvent::Status status) override
    {
        // Guards posts against one another; the tests read statuses without the lock, so they must
        // do so after sync() has returned.
        std::lock_guard<std::mutex> lock(m_mutex);
        statuses.push_back(status);
    }
    void postSourceChanges(const std::vector<std::string> &) override {}
    void postSourceRefreshStarted(const std::string &) override {}
    void postSourceRefreshEnded(const std::string &) override {}
    void postSyncSourceNotification(const std::string &, int64_t, int) override {}
    void postSyncItemNotification(const std::string &, int, const std::string &) override {}
    void postSourceStatusProgress(const std::string &, int64_t, int64_t) override {}
    void postSourceStatusSummary(const std::string &, int64_t, int64_t) override {}
    void postSourceItemExcluded(const ExcludedItemInfo &) override {}
    void postTransportStatus(int64_t, int, const std::string &, const std::string &) override {}
    void postHistoryEvent(const HistoryEvent &) override {}

    std::vector<SyncStatusEvent::Status> statuses;

private:
    std::mutex m_mutex;
};

class FileSystemSyncTest : public LoggedInStandinFixture
{
protected:
    std::unique_ptr<FileSystemSyncManagerInterface> makeEngine()
    {
        auto engine = KEP::CoreFactory(*config).getFileSystemSync();
        // A null engine is passed on as it is, and the calling test stops at its ASSERT_TRUE.
        if (engine)
            engine->setNotificationManager(m_notifications);
        return engine;
    }

    // The positions of the lines in the log written since start; npos for a missing one.
    static std::vector<std::size_t> positions(std::size_t start, const std::vector<std::string> &lines)
    {
        // Offsets count from start, not from the beginning of the log. substr throws if start lies
        // past the end, so the log must not be shortened during a test.
        const std::string log = TestEnvironment::readLog().substr(start);
        std::vector<std::size_t> out;
        for (const std::string &line : lines)
            out.push_back(log.find(line));
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so statuses starts empty.
    std::shared_ptr<RecordingNotifications> m_notifications = std::make_shared<RecordingNotifications>();
};

const char *const kChanges = "/sapi/profile/changes";

} // namespace

TEST_F(FileSystemSyncTest, EmptyRootAndAccountPassSucceedsAndLogsEveryStepInOrder)
{
    config->setLastFsSyncTime(0);
    auto engine = makeEngine();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->isFirstSync());
    EXPECT_EQ(engine->getName(), "FileSystem");

    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(engine->sync(root + "/"), DVSyncStatus::Success);

    // The entries are fragments that stop before a varying part, such as the memory figure.
    const std::vector<std::string> steps = {
        "First sync, use weak twin detection for conflicted items",
        "=============== Handling reenabled selective sync folders... (Memory ",
        "=============== Getting cache items... (Memory ",
        "Cache items count: 0",
        "=============== Getting local changes...  (Memory ",
        "Local items count: ",
        "=============== Getting remote changes... (Memory ",
        "Total remote items: ",
        "remote changes items: ",
        "=============== Reconcile changes... (Memory ",
        "changed items: []",
        "No items to sync",
        "=============== Propagate changes... (Memory ",
    };
    const std::vector<std::size_t> found = positions(start, steps);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NE(found[i], std::string::npos) << steps[i];
        // Order is checked between neighbours that were both found. npos is the largest size_t, so
        // a missing step followed by one at 120 would otherwise also fail as npos < 120.
        if (i > 0 && found[i] != std::string::npos && found[i - 1] != std::string::npos)
            EXPECT_LT(found[i - 1], found[i]) << steps[i];
    }
    // Comparing the whole vector also rules out a second or different status.
    EXPECT_EQ(m_notifications->statuses,
              std::vector<SyncStatusEvent::Status>{SyncStatusEvent::PropagateChangeStart});
    // The server time of the remote scan is the new last sync time.
    EXPECT_NE(config->getLastFsSyncTime(), 0);
    EXPECT_TRUE(QDir(QString::fromStdString(config->getCacheFolder() + "/dovaris_spool")).exists());
}

TEST_F(FileSystemSyncTest, CancelledPassStopsAfterTheLocalScan)
{
    config->setLastFsSyncTime(0);
    auto engine = makeEngine();
    ASSERT_TRUE(engine);
    const int requestsBefore = served(kChanges, "get");
    // The false result shows that no request was pending; the call itself leaves one set before
    // sync() starts. The local scan still runs, and the pass stops after it.
    ASSERT_FALSE(config->testAndSetStateFlag());

    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(engine->sync(root), DVSyncStatus::Cancelled);

    const std::vector<std::size_t> found = positions(
        start, {"Local items count: ", "Sync::FileSystemSync::sync: interrupting sync loop on user cancellation request",
                "Getting remote changes..."});
    EXPECT_NE(found[0], std::string::npos);
    EXPECT_NE(found[1], std::string::npos);
    EXPECT_EQ(found[2], std::string::npos);
    EXPECT_EQ(served(kChanges, "get"), requestsBefore);
    // The time stays 0, so a later engine would again treat its pass as a first sync.
    EXPECT_EQ(config->getLastFsSyncTime(), 0);
    EXPECT_TRUE(m_notifications->statuses.empty());
}

TEST_F(FileSystemSyncTest, LaterPassWithoutRootEntryFailsBeforeScanning)
{
    // Any time other than 0 would do here: the pass is then no first sync and needs a root entry
    // with a guid in the cache.
    config->setLastFsSyncTime(1700000000);
    auto engine = makeEngine();
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->isFirstSync());
    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(engine->sync(root), DVSyncStatus::RootFolderCacheError);
    const std::vector<std::size_t> found =
        positions(start, {"Guid not set for root folder", "Getting cache items..."});
    EXPECT_NE(found[0], std::string::npos);
    EXPECT_EQ(found[1], std::string::npos);
    // A failed pass must leave the stored time as it was.
    EXPECT_EQ(config->getLastFsSyncTime(), 1700000000);
}
