// The log upload (a real zip of a log folder, opened again after the service received it), the
// validation-status handler over a real items cache, and the remote-changes check.

#include "standin/StandinClientFixture.h"

#include "app/common/LogSender.h"
#include "core/SourcePluginManager.h"
#include "core/remoteChanges/SapiRemoteChangesProvider.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "sync/items/SyncConstants.h"
#include "sync/validation/ValidationStatusHandler.h"

#include "TestEnvironment.h"

#include <quazip/JlCompress.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QDateTime>

#include <algorithm>
#include <memory>

using namespace Nembrik;

namespace {

// Tests client parts that sit above the plain requests: packing and sending logs, storing
// validation verdicts and checking for remote changes. The fixture supplies a logged-in config and
// a temporary root folder, and the components under test are built on that config, most with a
// request manager of their own. Tests change the service's state or inject a failure, run the
// component, then look at its return value and at what it left in the folder, the item store or
// the config. State carried in the config, such as the last sync time, decides what a check finds,
// so it is set before the check runs.
class LoggedInTest : public StandinClientFixture
{
protected:
    // The root folder path is set last and only after a successful login, because
    // ASSERT_NO_FATAL_FAILURE returns from here otherwise. m_root already exists at this point, as
    // it is created together with the fixture object.
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        manager = std::make_unique<DVMediaRequestManager>(*config);
        config->setLoggedIn(true);
        ASSERT_NO_FATAL_FAILURE(logInAlice(manager.get(), true));
        config->setRootFolderPath(m_root.path().toStdString());
    }

    // Opening with WriteOnly empties an existing file, and the QFile destructor closes it, so the
    // bytes are on disk when the helper returns. The ASSERT ends only this helper: a caller
    // continues even if the file could not be opened.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<DVMediaRequestManager> manager;
    // Removed from disk with its contents when the fixture object is destroyed, so item paths
    // below it are valid only within one test.
    QTemporaryDir m_root;
};

} // namespace

// Checks both ends of an upload: the sender's folder must look as it did before, and the archive
// kept by the service must unpack to the original logs plus the generated summary.
TEST_F(LoggedInTest, LogFolderArrivesAsAZipWithTheLogsAndTheSummary)
{
    QTemporaryDir parent;
    // The logs go into a subfolder because the archive is created next to it, as parent/logs.zip.
    // With the temporary directory itself as log folder, the archive would land outside it.
    const QString logs = parent.path() + "/logs";
    ASSERT_TRUE(QDir().mkpath(logs));
    writeFile(logs + "/applog.txt", "line one\nline two\n");
    // Large enough that a transfer cut short would be noticed; the unpacked file is compared in
    // full at the end.
    writeFile(logs + "/applog_1.txt", QByteArray(200000, 'x'));

    LogSender sender(config, logs.toStdString());
    ASSERT_TRUE(sender.sendLog());
    // The summary and the archive are needed only during the upload and must both be gone once
    // sendLog() returns.
    EXPECT_FALSE(QFile::exists(logs + "/summary.txt"));
    EXPECT_FALSE(QFile::exists(parent.path() + "/logs.zip"));

    const QString received = QString::fromStdString(service.folder()) + "/data/client-log-1.zip";
    QStringList entries = JlCompress::getFileList(received);
    // Sorted because the order of entries in the archive is not part of what is tested.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"applog.txt", "applog_1.txt", "summary.txt"}));
    QTemporaryDir out;
    // extractDir returns the list of extracted files, and an empty list means that it failed.
    ASSERT_FALSE(JlCompress::extractDir(received, out.path()).isEmpty());
    QFile summary(out.path() + "/summary.txt");
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(summary.readAll());
    // The summary uses CRLF line ends on every platform, so they are part of the compared text.
    EXPECT_TRUE(text.startsWith("******************** LOG HEADER ******************\r\n"));
    EXPECT_TRUE(text.contains("userId: " + QString::fromStdString(config->getUserId()) + "\r\n"));
    EXPECT_TRUE(text.contains("syncURL:\t" + QString::fromStdString(service.baseUrl())));
    QFile big(out.path() + "/applog_1.txt");
    ASSERT_TRUE(big.open(QIODevice::ReadOnly));
    EXPECT_EQ(big.readAll(), QByteArray(200000, 'x'));
}

// Uses one sender twice, first against a failing service and then against a working one, to show
// that the failure leaves no files or state that would disturb the second upload.
TEST_F(LoggedInTest, ARefusedLogUploadLeavesNothingBehindAndTheNextOneIsClean)
{
    QTemporaryDir parent;
    const QString logs = parent.path() + "/logs";
    ASSERT_TRUE(QDir().mkpath(logs));
    writeFile(logs + "/applog.txt", "line\n");
    // A longer summary left by a crashed run must not leave its tail in the new one.
    writeFile(logs + "/summary.txt", QByteArray(4000, 'z'));

    service.injectStatus("/client-log", "", 500);
    LogSender sender(config, logs.toStdString());
    EXPECT_FALSE(sender.sendLog());
    // Cleaning up does not depend on success: the summary and the archive are removed after a
    // refused upload as well.
    EXPECT_FALSE(QFile::exists(logs + "/summary.txt"));
    EXPECT_FALSE(QFile::exists(parent.path() + "/logs.zip"));

    // Written again because the failed attempt removed it. The successful upload therefore also
    // starts with an old summary in place.
    writeFile(logs + "/summary.txt", QByteArray(4000, 'z'));
    ASSERT_TRUE(sender.sendLog());
    // Still number 1, since the refused upload was not stored by the service.
    const QString received = QString::fromStdString(service.folder()) + "/data/client-log-1.zip";
    QStringList entries = JlCompress::getFileList(received);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"applog.txt", "summary.txt"}));
    QTemporaryDir out;
    ASSERT_FALSE(JlCompress::extractDir(received, out.path()).isEmpty());
    QFile summary(out.path() + "/summary.txt");
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QByteArray text = summary.readAll();
    // The old file was 4000 bytes of 'z'. If the new summary were written over its start without
    // truncation, the text would end in 'z' and not in this closing line.
    EXPECT_TRUE(text.endsWith("************** ENDING LOG HEADER *****************\r\n"));
    EXPECT_EQ(text.count("\r\n"), 7);
}

// Calls the request manager directly, without LogSender, to check its handling of the archive path
// and of a refused session.
TEST_F(LoggedInTest, SendLogRefusesMissingArchivesAndDoesNotLogInAgain)
{
    EXPECT_EQ(manager->sendLog(m_root.path().toStdString() + "/missing.zip"), DVRequestStatus::InvalidParam);
    EXPECT_EQ(manager->sendLog(""), DVRequestStatus::InvalidParam);

    const std::string archive = m_root.path().toStdString() + "/a.zip";
    // The content is no valid archive, yet the upload succeeds: the request manager sends the file
    // as it is and leaves its format to the caller.
    writeFile(QString::fromStdString(archive), "PK not really a zip");
    EXPECT_EQ(manager->sendLog(archive), DVRequestStatus::Success);

    // The service refuses an unknown user id with 401: no re-login, AccessDenied.
    const int before = logins();
    service.injectStatus("/client-log", "", 401);
    EXPECT_EQ(manager->sendLog(archive), DVRequestStatus::AccessDenied);
    EXPECT_EQ(logins(), before);
}

// Takes four files with different verdicts through several update() calls. The calls build on each
// other, since an item that received a final verdict is no longer asked about.
TEST_F(LoggedInTest, ValidationStatusHandlerStoresVerdictsAndReportsChanges)
{
    const std::string accepted = service.addFile("ok.txt", "fine", 0);
    const std::string virus = service.addFile("virus.txt", "bad", 0);
    const std::string failed = service.addFile("failed.txt", "again", 0);
    const std::string scanning = service.addFile("scan.txt", "wait", 0);
    // The file "ok.txt" gets no explicit verdict and relies on the service's default, which the
    // results below show to be the accepted one.
    service.setValidation(virus, "X");
    service.setValidation(failed, "F");
    service.setValidation(scanning, "V");
    const std::string root = std::to_string(service.rootId());

    // Declared before the handler, which works on the store pointer obtained from it, and so
    // destroyed after the handler.
    SourcePluginManager stores(*config);
    FileSystemStore *store = stores.getFileSystemStore();
    ASSERT_FALSE(store->isInitFailed());
    // The ASSERT inside returns from the lambda only. An item that could not be added would show
    // up later in the count of four in the log.
    auto add = [&](const std::string &guid, const std::string &name) {
        DVSyncItemInfo item;
        item.setGuid(guid);
        item.setName(name);
        item.setParentGuid(root);
        item.setLocalItemPath(m_root.path().toStdString() + "/" + name);
        item.setStatus(EItemInfoStatus::Synced);
        // Zero marks an item as waiting for a verdict. Without it hasItemsPendingValidation()
        // would have nothing to report.
        item.setValidationStatus(0);
        ASSERT_TRUE(store->addItem(&item));
    };
    for (const auto &[guid, name] : std::vector<std::pair<std::string, std::string>>{
             {accepted, "ok.txt"}, {virus, "virus.txt"}, {failed, "failed.txt"}, {scanning, "scan.txt"}})
        add(guid, name);

    ValidationStatusHandler handler(store, std::make_unique<DVMediaRequestManager>(*config));
    ASSERT_TRUE(handler.hasItemsPendingValidation());

    // A failed request changes nothing.
    std::vector<HistoryEvent> events;
    service.injectStatus("/sapi/media", "get-validation-status", 503);
    EXPECT_EQ(handler.update(events), DVRequestStatus::ServiceUnavailable);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(store->getItemByGuid(accepted)->getValidationStatus(), 0);

    ASSERT_EQ(handler.update(events), DVRequestStatus::Success);
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Checking items status for 4 items"), std::string::npos);
    // The log states how many items are asked about but does not list the pairs of item and parent
    // id.
    EXPECT_EQ(log.find("(" + accepted + ", " + root + ")"), std::string::npos);
    // Collected by id so that the comparison does not depend on the order of events. The scanning
    // file has no entry because its state did not change.
    std::map<std::string, int> results;
    for (const HistoryEvent &event : events)
        results[event.getGuid()] = event.getResult();
    // Event results and stored states use different numbers: the virus file is reported as 5 but
    // stored as 4, and the failed one is reported as 4 but stored as 6. The two must not be
    // compared with each other.
    EXPECT_EQ(results, (std::map<std::string, int>{{accepted, 1}, {virus, 5}, {failed, 4}}));

    EXPECT_EQ(store->getItemByGuid(accepted)->getValidationStatus(), 1);
    EXPECT_EQ(store->getItemByGuid(virus)->getValidationStatus(), 4);
    // A file found to be a virus also loses its synced status and counts as present only locally.
    EXPECT_EQ(store->getItemByGuid(virus)->getStatus(), static_cast<int32_t>(EItemInfoStatus::LocalOnly));
    EXPECT_EQ(store->getItemByGuid(failed)->getValidationStatus(), 6);
    EXPECT_EQ(store->getItemByGuid(scanning)->getValidationStatus(), 0);

    // Only the scanning file is still pending; the server's verdict for it has not changed.
    ASSERT_EQ(handler.update(events), DVRequestStatus::Success);
    // The vector still held three events from the previous call, so being empty now shows that
    // update() replaces its content.
    EXPECT_TRUE(events.empty());
    service.setValidation(scanning, "U");
    ASSERT_EQ(handler.update(events), DVRequestStatus::Success);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].getOperation(), HistoryEvent::Validated);
    EXPECT_FALSE(handler.hasItemsPendingValidation());
    // With nothing left to ask about, update() returns Success without contacting the service,
    // which the unchanged counter proves.
    const int polls = served("/sapi/media", "get-validation-status");
    EXPECT_EQ(handler.update(events), DVRequestStatus::Success);
    EXPECT_EQ(served("/sapi/media", "get-validation-status"), polls);
}

// Runs the check in a fixed sequence of situations. Account settings and the last sync time
// persist from one step to the next, so moving a step changes what the later ones see.
TEST_F(LoggedInTest, RemoteChangesCheck)
{
    // Builds a new provider for every check, so that whatever carries over between checks comes
    // from the config or the service and not from the provider object.
    auto provider = [&] {
        return SapiRemoteChangesProvider(*config, std::make_unique<DVMediaRequestManager>(*config),
                                         SyncConstants::getAllSourceNames(), "contact");
    };
    config->setLastSyncTime(0);

    // Content since 1970: the seeded files count as new; the last sync time stays.
    service.addFile("a.txt", "x");
    RemoteChangesRequestStatusInfo info = provider().getChanges();
    EXPECT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
    EXPECT_NE(std::find(info.changedSources.begin(), info.changedSources.end(), "file"), info.changedSources.end());
    EXPECT_EQ(config->getLastSyncTime(), 0);

    // Only profile and features changed since the last sync: the last sync time advances to the
    // server time.
    // Change queries count whole seconds: the service's clock moves a second past the seeding,
    // that second is the last sync, and the profile changes a second later.
    const nlohmann::json clock = service.control("clock", {{"advanceMs", 1000}});
    // The clock is in milliseconds and the sync time in seconds. A clock of 5000400 gives 5000;
    // after the next advance it reads 5001400, so the account change falls in second 5001,
    // strictly after the last sync.
    config->setLastSyncTime(clock.at("clock").get<int64_t>() / 1000);
    service.control("clock", {{"advanceMs", 1000}});
    service.setAccount({{"firstname", "Al"}, {"features", {{{"name", "securelinks"}}}}});
    info = provider().getChanges();
    EXPECT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
    EXPECT_TRUE(info.profileChanged);
    EXPECT_TRUE(info.featureChanged);
    EXPECT_TRUE(info.changedSources.empty());
    // The lower bound leaves five seconds for the duration of the test. Only a minimum is checked,
    // because the service's clock was moved ahead of the real one.
    EXPECT_GE(config->getLastSyncTime(), QDateTime::currentSecsSinceEpoch() - 5);

    // Role "noquota" with a canceled subscription is a grace period.
    service.setAccount({{"plans", {{{"name", "basic"}}}}, {"roles", {"noquota"}},
                        {"subscription", {{"plan", "basic"}, {"status", "canceled"}}}});
    // Set to false first so that the check has a change to detect; gracePeriodChanged reports the
    // transition, not just the state.
    config->setGracePeriod(false);
    info = provider().getChanges();
    EXPECT_TRUE(info.gracePeriodChanged);
    EXPECT_TRUE(config->isGracePeriod());

    service.injectStatus("/sapi/profile/changes", "get", 503);
    // A server failure is kept apart from rejected credentials, which the last step reports as
    // InvalidCredentials.
    EXPECT_EQ(provider().getChanges().status, RemoteChangesRequestStatusInfo::OtherError);

    // A subscription check refused (the re-login fails) stops the check before the fast check.
    service.setAccount({{"password", "changed elsewhere"}});
    // Both steps are needed: expiring the session forces a new login, and the password changed
    // just before makes that login fail.
    service.expireSessions();
    const int fastChecks = served("/sapi/profile/changes", "get");
    EXPECT_EQ(provider().getChanges().status, RemoteChangesRequestStatusInfo::InvalidCredentials);
    EXPECT_EQ(served("/sapi/profile/changes", "get"), fastChecks);
}

// Follows a folder link into the local store and out again. The folder must be stored with the id
// the service uses, since that id is what connects the link to the local folder.
TEST_F(LoggedInTest, RemoteChangesApplyFolderLinksToTheCache)
{
    const int64_t shared = service.addFolder("Shared");
    {
        // The stores live in their own block and are gone before the provider runs, so setup and
        // check do not hold them open at the same time.
        SourcePluginManager stores(*config);
        DVFolderItemInfo folder;
        folder.setGuid(std::to_string(shared));
        folder.setName("Shared");
        folder.setLocalItemPath(m_root.path().toStdString() + "/Shared");
        folder.setStatus(EItemInfoStatus::Synced);
        ASSERT_TRUE(stores.getFileSystemStore()->addFolder(&folder));
    }
    config->setLastSyncTime(QDateTime::currentSecsSinceEpoch());
    // Set two seconds back because times count whole seconds: a link saved within the current
    // second still lies clearly after the last check.
    config->setLastFolderLinksCheckTime(QDateTime::currentSecsSinceEpoch() - 2);

    LinkInfo link;
    ASSERT_EQ(manager->saveFolderLink(link, std::to_string(shared), false, {}), DVRequestStatus::Success);
    SapiRemoteChangesProvider provider(*config, std::make_unique<DVMediaRequestManager>(*config),
                                       SyncConstants::getAllSourceNames(), "contact");
    RemoteChangesRequestStatusInfo info = provider.getChanges();
    ASSERT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
    // The change is reported as the local path of the folder, not as its id or the link's address.
    EXPECT_EQ(info.changedPaths, std::vector<std::string>{m_root.path().toStdString() + "/Shared"});
    {
        // Opens the stores anew, so the link id is read from what the provider saved and not from
        // an object filled during setup.
        SourcePluginManager stores(*config);
        EXPECT_EQ(stores.getFileSystemStore()->getFolderByGuid(std::to_string(shared))->getLinkId(), link.id);
    }

    // The link is removed: the folder loses its link id.
    config->setLastFolderLinksCheckTime(QDateTime::currentSecsSinceEpoch() - 2);
    ASSERT_EQ(manager->deleteFolderLink(std::to_string(shared)), DVRequestStatus::Success);
    info = provider.getChanges();
    ASSERT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
    EXPECT_EQ(info.changedPaths.size(), 1u);
    SourcePluginManager stores(*config);
    // The value -1 stands for a folder without a link. The folder itself stays in the store; only
    // its link id is reset.
    EXPECT_EQ(stores.getFileSystemStore()->getFolderByGuid(std::to_string(shared))->getLinkId(), -1);
}
