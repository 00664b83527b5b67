// The pass's statuses and log lines around a fake engine.

#include "syncproc/RefreshManager.h"

#include "sync/pass/FileSystemSyncManagerInterface.h"
#include "event/SyncProcessNotificationManager.h"

#include "CoreTestConfig.h"

#include <QDir>

#include <memory>
#include <vector>

using namespace Nembrik;

namespace {

// Flattens two kinds of callback into one list of numbers, so a test can compare their order as
// well as their values. The list belongs to the caller and must outlive the recorder, which is
// handed over to the manager.
class StatusRecorder : public SyncProcessNotificationManager
{
public:
    explicit StatusRecorder(std::vector<int> &statuses) : m_statuses(statuses) {}
    void postSyncProcessStatus(SyncStatusEvent::Status status) override { m_statuses.push_back(status); }
    void postSourceChanges(const std::vector<std::string> &) override {}
    // The comparison adds 0 or 1: a source called "FS" records 101, any other name 100, so a wrong
    // source name shows up in the list.
    void postSourceRefreshStarted(const std::string &name) override { m_statuses.push_back(100 + (name == "FS")); }
    void postSourceRefreshEnded(const std::string &) override {}
    void postSyncSourceNotification(const std::string &, int64_t, int) override {}
    void postSyncItemNotification(const std::string &, int, const std::string &) override {}
    void postSourceStatusProgress(const std::string &, int64_t, int64_t) override {}
    void postSourceStatusSummary(const std::string &, int64_t, int64_t) override {}
    void postSourceItemExcluded(const ExcludedItemInfo &) override {}
    void postTransportStatus(int64_t, int, const std::string &, const std::string &) override {}
    void postHistoryEvent(const HistoryEvent &) override {}

private:
    std::vector<int> &m_statuses;
};

// An engine that does no work and returns the result it was given. The manager takes ownership of
// it, so the fact that sync() was called is written through a reference to a flag the test still
// holds.
class FakeEngine : public FileSystemSyncManagerInterface
{
public:
    FakeEngine(DVSyncStatus result, bool firstSync, bool &ran) : m_result(result), m_firstSync(firstSync), m_ran(ran) {}
    DVSyncStatus sync(const std::string &) override
    {
        m_ran = true;
        return m_result;
    }
    void setNotificationManager(std::shared_ptr<SyncProcessNotificationManager> manager) override
    {
        m_manager = std::move(manager);
    }
    void cleanup() override {}
    std::string getName() override { return "FS"; }
    bool isFirstSync() override { return m_firstSync; }

private:
    DVSyncStatus m_result;
    bool m_firstSync;
    bool &m_ran;
    std::shared_ptr<SyncProcessNotificationManager> m_manager;
};

// Overrides the two protected hooks around the pass, so that refresh() itself runs unchanged with
// a chosen check result and the quota step is merely counted.
class TestRefreshManager : public RefreshManager
{
public:
    TestRefreshManager(ClientConfig &config, std::unique_ptr<SyncProcessNotificationManager> manager,
                       std::unique_ptr<FileSystemSyncManagerInterface> engine, DVRequestStatus check, bool grace)
        : RefreshManager(config, std::move(manager), std::move(engine)), m_config(config), m_check(check), m_grace(grace)
    {
    }

    int quotaStores = 0;

protected:
    DVRequestStatus checkGracePeriod() override
    {
        // The flag is written while the check runs, not in the constructor, so refresh() has to
        // read it after the check to see it. Writing false as well as true stops a grace period
        // from one case lasting into the next, since the cases share one configuration.
        m_config.setGracePeriod(m_grace);
        return m_check;
    }
    void storeQuotaAfterPass() override { ++quotaStores; }

private:
    ClientConfig &m_config;
    DVRequestStatus m_check;
    bool m_grace;
};

struct Case
{
    const char *name;
    DVRequestStatus check;
    bool grace;
    bool firstSync;
    bool rootMissing;
    // Has no effect in the cases where engineRuns is false.
    DVSyncStatus engineResult;
    SyncStatusEvent::Status expected;
    std::vector<int> posted; // 101: the source's start
    bool engineRuns;
    const char *logLine;
    bool quotaStored; // the service's figures are asked for after the pass
};

} // namespace

class RefreshManagerTest : public CoreConfigTest
{
};

TEST_F(RefreshManagerTest, StatusesFollowTheChecksAndTheEnginesResult)
{
    using S = SyncStatusEvent;
    // A pass that reaches the engine posts a start status, the source's start and an end status:
    // 0, 101, 1 normally, and 15, 101, 16 for a successful first sync, although refresh() returns
    // Success for both. A refused check posts its own status alone, while a check that fails on
    // the network lets the pass go on. In the grace period both success and cancellation end as
    // 13. The number in the "Error during" line is the engine's own: offline logs 3 but posts 9.
    const std::vector<Case> cases = {
        {"success", DVRequestStatus::Success, false, false, false, DVSyncStatus::Success, S::Success, {0, 101, 1}, true,
         "Root folder is ", true},
        {"first sync", DVRequestStatus::Success, false, true, false, DVSyncStatus::Success, S::Success, {15, 101, 16},
         true, "End FileSystem sync (Memory ", true},
        {"access denied", DVRequestStatus::AccessDenied, false, false, false, DVSyncStatus::Success, S::InvalidCredential,
         {7}, false, "Stopping refresh after grace period check: 7", false},
        {"terms", DVRequestStatus::TAndCNotAccepted, false, false, false, DVSyncStatus::Success, S::TermsNotAccepted,
         {18}, false, "Stopping refresh after grace period check: 18", false},
        {"check fails on the network", DVRequestStatus::NetworkError, false, false, false, DVSyncStatus::Success,
         S::Success, {0, 101, 1}, true, "Start FileSystem sync (Memory ", true},
        {"grace success", DVRequestStatus::Success, true, true, false, DVSyncStatus::Success, S::GracePeriod,
         {15, 101, 13}, true, "User is in grace period", true},
        {"grace cancelled", DVRequestStatus::Success, true, false, false, DVSyncStatus::Cancelled, S::GracePeriod,
         {0, 101, 13}, true, "Refresh cancelled by user", true},
        {"cancelled", DVRequestStatus::Success, false, false, false, DVSyncStatus::Cancelled, S::Cancelled,
         {0, 101, 11}, true, "Refresh cancelled by user", true},
        {"engine generic", DVRequestStatus::Success, false, false, false, DVSyncStatus::GenericError, S::GenericError,
         {0, 101, 2}, true, "Error during FileSystem sync: 7", true},
        {"engine quota", DVRequestStatus::Success, false, true, false, DVSyncStatus::ServerQuotaExceeded,
         S::ServerQuotaExceeded, {15, 101, 5}, true, "Error during FileSystem sync: 5", true},
        {"engine offline", DVRequestStatus::Success, false, false, false, DVSyncStatus::NetworkError, S::NetworkError,
         {0, 101, 9}, true, "Error during FileSystem sync: 3", false},
        {"root missing", DVRequestStatus::Success, false, true, true, DVSyncStatus::Success, S::RootFolderUnavailable,
         {15, 12}, false, " is missing, terminating refresh", false},
    };
    for (const Case &c : cases) {
        // Every case has a folder of its own, so one created for an earlier case cannot make the
        // missing root exist.
        const std::string root = m_root + "/" + c.name;
        if (!c.rootMissing)
            QDir().mkpath(QString::fromStdString(root));
        m_config->setRootFolderPath(root + "/");
        std::vector<int> posted;
        bool ran = false;
        // Taken before the manager is built, so the search below sees this case's lines alone and
        // cannot match the same text from an earlier case.
        const std::size_t start = logSize();
        // Both posted and ran are declared before the manager and so outlive the recorder and
        // engine that refer to them.
        TestRefreshManager manager(*m_config, std::make_unique<StatusRecorder>(posted),
                                   std::make_unique<FakeEngine>(c.engineResult, c.firstSync, ran), c.check, c.grace);
        EXPECT_EQ(manager.refresh(), c.expected) << c.name;
        EXPECT_EQ(posted, c.posted) << c.name;
        EXPECT_EQ(ran, c.engineRuns) << c.name;
        EXPECT_NE(logSince(start).find(c.logLine), std::string::npos) << c.name;
        // Comparing the count, not just whether it is zero, also catches a second call in one
        // pass.
        EXPECT_EQ(manager.quotaStores, c.quotaStored ? 1 : 0) << c.name;
    }
}

TEST_F(RefreshManagerTest, WithoutAnEngineThePassIsAFatalError)
{
    std::vector<int> posted;
    // The check is set to succeed, so the failure can come only from the missing engine.
    TestRefreshManager manager(*m_config, std::make_unique<StatusRecorder>(posted), nullptr, DVRequestStatus::Success,
                               false);
    const std::size_t start = logSize();
    EXPECT_EQ(manager.refresh(), SyncStatusEvent::FatalError);
    // A single entry: neither a start status nor a source start is posted before the fatal one.
    EXPECT_EQ(posted, std::vector<int>{19});
    EXPECT_NE(logSince(start).find("Wrong application configuration. Sync cannot be performed"), std::string::npos);
    // Called directly, the file system step reports a missing engine as a generic error; the fatal
    // status belongs to refresh().
    EXPECT_EQ(manager.syncFileSystem(m_root), SyncStatusEvent::GenericError);
}

TEST(RefreshManagerMapping, EngineStatusesMapToSyncStatuses)
{
    // Pairs of engine number and expected sync status number, written as plain integers so that a
    // renumbered enumerator on either side fails here. Several engine results share status 2, and
    // so does 99, which shows what happens to a number outside the run of 0 to 17.
    const std::vector<std::pair<int, int>> table = {{0, 1},  {1, 11}, {2, 2},   {3, 9},   {4, 7},  {5, 5},  {6, 6},
                                                    {7, 2},  {8, 4},  {9, 3},   {10, 2},  {11, 14}, {12, 2}, {13, 8},
                                                    {14, 2}, {15, 2}, {16, 18}, {17, 20}, {99, 2}};
    for (const auto &[engine, status] : table)
        EXPECT_EQ(RefreshManager::toSyncStatus(static_cast<DVSyncStatus>(engine)), status) << engine;
}
