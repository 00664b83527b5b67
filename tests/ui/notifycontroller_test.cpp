// The notification controller fed with sync-process messages through the sync-engine handler,
// over a recording tray, a real configuration and a real history file.

#include "CoreTestConfig.h"

#include "components/notifycontroller/NotifyController.h"
#include "eventRelay/SyncEngineJsonMessageHandler.h"
#include "event/HistoryEvent.h"
#include "event/SyncProcessMessageKeys.h"
#include "utils/LogUtils.h"
#include "widgets/historyWidget/DateTimeFormatterInterface.h"
#include "widgets/trayicon/TrayNotifyableInterface.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

namespace Msg = Nembrik::SyncProcessMessage;

/// Every call as one line of text.
class RecordingTray : public TrayNotifyableInterface
{
public:
    // One shared list keeps calls from different methods in the order they arrived, so a test can
    // check that a balloon comes after the end of a sync and not only that it was shown.
    QStringList calls;

    // The level is written after the text as a plain number, which is why expected balloons end in
    // "|3)" or "|6)".
    void showMessage(const QString &text, int level) override
    {
        calls << QString("balloon(%1|%2)").arg(text).arg(level);
    }
    void setToolTipText(const QString &text) override { calls << "tip(" + text + ")"; }
    void setStatusMessage(const QString &text) override { calls << "status(" + text + ")"; }
    void setQuota(QString text, int own, int used, bool unlimited) override
    {
        // The bool goes through arg() as 0 or 1, so a limited account ends in "|0)".
        calls << QString("quota(%1|%2|%3|%4)").arg(text).arg(own).arg(used).arg(unlimited);
    }
    TrayState getState() const override { return m_state; }
    // The value is kept as well as recorded, so a later getState() answers with the last state set
    // here. The line shows the enum's number: "state(6)" for the value 6.
    void setState(const TrayState &state) override
    {
        m_state = state;
        calls << QString("state(%1)").arg(state);
    }
    void setSyncStarted() override { calls << "syncStarted"; }
    void setFirstSyncStarted() override { calls << "firstSyncStarted"; }
    void notifyFirstSyncCompleted() override { calls << "firstSyncCompleted"; }
    void setPropagationStarted() override { calls << "propagationStarted"; }
    void setIndexingProgress(qint64 n, qint64 total) override
    {
        calls << QString("indexing(%1|%2)").arg(n).arg(total);
    }
    void setPreparingProgress(qint64 done, qint64 total) override
    {
        calls << QString("preparing(%1|%2)").arg(done).arg(total);
    }
    void setSyncEnded(TrayState state) override { calls << QString("syncEnded(%1)").arg(state); }
    // Only the guid is written here, while addHistoryEvents() below adds the path. The bulk call
    // is the one used to check what was read back from the history file.
    void addHistoryEvent(const Nembrik::HistoryEvent &e) override
    {
        calls << "addHistory(" + QString::fromStdString(e.getGuid()) + ")";
    }
    void addHistoryEvents(const std::vector<Nembrik::HistoryEvent> &events) override
    {
        QStringList list;
        for (const auto &e : events)
            list << QString::fromStdString(e.getGuid() + "=" + e.getPath());
        calls << "addHistoryEvents(" + list.join(",") + ")";
    }
    void removeHistoryEvent(const Nembrik::HistoryEvent &e) override
    {
        calls << "removeHistory(" + QString::fromStdString(e.getGuid()) + ")";
    }
    void clearHistory() override { calls << "clearHistory"; }
    // The provider is destroyed on return and no line is recorded, so an expected list has no
    // entry for this call.
    void setToolsOptionsProvider(std::unique_ptr<ToolsOptionsProvider>) override {}
    void updateTransfers(const QMap<QString, TransferInfo> &transfers) override
    {
        // QMap iterates in key order, so the line does not depend on the order in which transfers
        // were added. An empty map gives "transfers()", which stays distinct from
        // "clearTransfers".
        QStringList list;
        for (const TransferInfo &t : transfers)
            list << QString("%1=%2:%3/%4").arg(t.itemId, t.itemName).arg(t.transferredBytes).arg(t.totalBytes);
        calls << "transfers(" + list.join(",") + ")";
    }
    void clearTransfers() override { calls << "clearTransfers"; }

private:
    // getState() returns this until the first setState(). The other setters, setSyncEnded()
    // included, leave it alone.
    TrayState m_state = LoggedOut;
};

/// "Last Update: <seconds>", "" for no time.
class SecondsFormatter : public DateTimeFormatterInterface
{
public:
    // Seconds since the epoch keep the expected text free of the time zone and locale of the
    // machine. An invalid time gives an empty string without the prefix.
    QString formatDateTime(const QDateTime &t) override
    {
        return t.isValid() ? "Last Update: " + QString::number(t.toSecsSinceEpoch()) : QString();
    }
    // Both methods give the same text, so an expectation holds whichever of the two is called.
    QString formatLastUpdate(const QDateTime &t) override { return formatDateTime(t); }
};

// --- Sync-process messages, built with the writer's key texts ---

std::string frame(const char *category, const QJsonObject &body)
{
    // The envelope all the builders below share: the category selects the kind of message and the
    // body carries its fields. history() does not use it, because the event serialises itself.
    QJsonObject message;
    message.insert(Msg::categoryKey, category);
    message.insert(Msg::bodyKey, body);
    return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

// The status is the raw number of the message, not the tray state. The two differ: status 9 is
// expected to end as "syncEnded(2)", and status 13 as "syncEnded(8)".
std::string syncStatus(int status)
{
    return frame(Msg::Category::syncProcessStatus, {{Msg::Key::status, status}});
}

// The two numbers come back in the tray's progress calls: 5 items and size 100 are expected as
// "preparing(5|100)" or "indexing(5|100)", depending on the status.
std::string sourceStatus(int status, const char *name, int items, int size)
{
    return frame(Msg::Category::refreshSourceStatus, {{Msg::Key::status, status},
                                                      {Msg::Key::name, name},
                                                      {Msg::Key::totalItems, items},
                                                      {Msg::Key::totalSize, size}});
}

// Announces an item by id and name. The id is what later transport() messages refer to, so a
// progress case has to send this one first.
std::string itemStatus(const char *activity, const char *id, const char *name)
{
    return frame(Msg::Category::sourceItemModification,
                 {{Msg::Key::activityType, activity}, {Msg::Key::id, id}, {Msg::Key::itemName, name}});
}

// The id travels under the item key here, not under the id key that itemStatus() uses. The size is
// sent as text: "200" with receiveDataBegin sets the total, and "50" with dataReceived then gives
// "50/200".
std::string transport(const char *activity, const char *id, const char *size)
{
    return frame(Msg::Category::transportStatus,
                 {{Msg::Key::activityType, activity}, {Msg::Key::item, id}, {Msg::Key::size, size}});
}

// The full path goes into the item name field, and the balloons for excluded items repeat it
// unshortened. The folder flag changes the wording: a folder's text also mentions "all of its
// content".
std::string excluded(const char *id, const char *path, const char *reason, const char *activity,
                     bool folder = false)
{
    return frame(Msg::Category::sourceItemExcluded, {{Msg::Key::id, id},
                                                     {Msg::Key::itemName, path},
                                                     {Msg::Key::excludedReason, reason},
                                                     {Msg::Key::activityType, activity},
                                                     {Msg::Key::isFolder, folder}});
}

/// A HISTORY message as the sync process serialises it; path below the root folder "/R".
std::string history(const char *guid, const std::string &path, int operation, int result,
                    bool folder = false)
{
    // "/R/" has to match the root folder set in SetUp(), since the history file is expected to
    // hold paths relative to it: "a/one.txt" becomes "/R/a/one.txt" here and "./a/one.txt" in the
    // file.
    Nembrik::HistoryEvent event(guid, "/R/" + path, operation);
    event.setResult(result);
    // setFolder() takes no argument, so it may only be called for folders.
    if (folder)
        event.setFolder();
    return event.serialize();
}

// Has to agree with the last sync time set in SetUp() and the prefix in SecondsFormatter; changing
// one of the three breaks nearly every expectation built with ended().
constexpr const char *LU = "Last Update: 1700000000";
const QString Failed = "Update failed. Try again later";

/// The tray calls of endSync(state[, tip]).
QStringList ended(int state, const QString &tip = LU)
{
    // The status line keeps the last update time even when the tip reports an error. For example
    // ended(3, Failed) gives "syncEnded(3)", "clearTransfers", "status(Last Update: 1700000000)"
    // and "tip(Box\nUpdate failed. Try again later)". Callers append the balloons, which are
    // expected after these four.
    return {QString("syncEnded(%1)").arg(state), "clearTransfers", QString("status(") + LU + ")",
            "tip(Box\n" + tip + ")"};
}

// Each test gets its own tray, handler and controller, wired together in SetUp() but without a
// history store. Tests that send history messages call setupHistoryStore() themselves.
class NotifyControllerTest : public CoreConfigTest
{
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function only. Without this check
        // the code below would go on with a configuration that may not be there.
        if (HasFatalFailure())
            return;
        // Root folder and last sync time are set and saved before the controller is built, so it
        // starts from them whether it reads them in its constructor or later.
        m_config->setRootFolderPath("/R/");
        m_config->setLastSyncTime(1700000000);
        ASSERT_TRUE(m_config->save());
        // The controller gets a plain pointer to the tray, which stays a member of the fixture.
        controller = std::make_unique<NotifyController>(&tray, TestEnvironment::brand(), m_config,
                                                        std::make_unique<SecondsFormatter>());
        connect(handler);
    }

    // Wires a handler to the controller with default connections. Both live in the test's thread,
    // so a slot runs inside the emit, and tests can read tray.calls right after send() without
    // running an event loop. A new controller slot has to be connected here before a message can
    // reach it.
    void connect(SyncEngineJsonMessageHandler &h)
    {
        NotifyController *c = controller.get();
        QObject::connect(&h, &SyncEngineJsonMessageHandler::syncStatusChanged, c, &NotifyController::syncStatusChanged);
        QObject::connect(&h, &SyncEngineJsonMessageHandler::syncSourceStatusChanged, c, &NotifyController::syncSourceStatusChanged);
        QObject::connect(&h, &SyncEngineJsonMessageHandler::sourceChangesRecieved, c, &NotifyController::sourceChangesReceived);
        QObject::connect(&h, &SyncEngineJsonMessageHandler::sourceItemStatusChanged, c, &NotifyController::sourceItemStatusChanged);
        QObject::connect(&h, &SyncEngineJsonMessageHandler::transportStatusChanged, c, &NotifyController::transportStatusChanged);
        QObject::connect(&h, &SyncEngineJsonMessageHandler::sourceItemExcluded, c, &NotifyController::sourceItemExcluded);
        QObject::connect(&h, &SyncEngineJsonMessageHandler::historyEventReceived, c, &NotifyController::historyEventReceivedMessage);
    }

    // Messages are handed over one by one in list order, and the order matters: a start status
    // sent after an exclusion clears it, as the ExcludedClearedByStart case shows. Malformed text
    // may be passed too; some tests do so on purpose.
    void send(const std::vector<std::string> &messages)
    {
        for (const std::string &m : messages)
            handler.processData(m.c_str());
    }

    // The file is looked up by this fixed name in the cache folder, so the name has to follow the
    // one the controller writes.
    QString historyFile() const
    {
        return QString::fromStdString(m_config->getCacheFolder()) + "/history.ini";
    }

    // Declared before the controller because members are destroyed in reverse order: the
    // controller goes first, while the tray it points to still exists.
    RecordingTray tray;
    SyncEngineJsonMessageHandler handler;
    // Held by pointer so that SetUp() can create it after the configuration has been saved.
    std::unique_ptr<NotifyController> controller;
};

// One row of the message table. The messages in "before" bring the controller into a state, and
// only the calls caused by "messages" are compared.
struct MessageCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char *name;
    std::vector<std::string> before; // sent before recording starts
    std::vector<std::string> messages;
    // The complete list of calls in order, not a selection. An empty list, as in SourceOther,
    // means that the tray must not be called at all.
    QStringList expected;
};

// googletest finds this overload by the argument's type and prints the row's name when a test
// fails, instead of a dump of the struct's bytes.
void PrintTo(const MessageCase &c, std::ostream *os)
{
    *os << c.name;
}

// The parameter is added in a subclass so that the TEST_F tests below can use the plain fixture
// without one.
class NotifyControllerMessages : public NotifyControllerTest,
                                 public ::testing::WithParamInterface<MessageCase>
{
};

// Some rows pin an order or a filter that is easy to miss. SuccessWithExcluded sends i2 before i1
// but expects the balloon for a.doc first, expects none for the added item under "p:q", and turns
// a success into "syncEnded(3)". LastUploaded expects "transfers()" and a bare "tip(Box)" once u2
// is done, and no call for the deleted u3.
std::vector<MessageCase> messageCases()
{
    // These two strings already contain the level after the bar, so a row only has to wrap them in
    // "balloon(...)".
    const QString folders = "The operation could not be completed. You have reached the maximum number of total allowed folders.|4";
    const QString depth = "The operation could not be completed. You have reached the maximum level of allowed subfolders.|4";
    // Two history rows show what is counted. In NewItemsWithoutConflict three events have
    // operation 1, but c.txt already had a conflict and f.txt has operation 2, so the balloon says
    // 2 new items. In FolderLimitsAtPassEnd results 21, 21 and 22 give one balloon for each limit,
    // held back until the sync ends, even though it ends with a network error.
    return {
        // Sync statuses
        {"Start", {}, {syncStatus(0)},
         {"syncStarted", "status(Receiving updates...)", "tip(Box\nReceiving updates...)"}},
        {"FirstStart", {}, {syncStatus(15)}, {"firstSyncStarted", "status()", "tip(Box\nPreparing to index...)"}},
        {"PropagationStart", {}, {syncStatus(17)}, {"propagationStarted"}},
        {"Success", {}, {syncStatus(1)}, ended(1)},
        {"SuccessWithExcluded",
         {syncStatus(0), excluded("i2", "/R/b.doc", Msg::ExcludedReason::invalidPermissions, Msg::Activity::added),
          excluded("i1", "/R/a.doc", Msg::ExcludedReason::invalidPermissions, Msg::Activity::modified),
          excluded("i3", "/R/f:x", Msg::ExcludedReason::invalidChar, Msg::Activity::added, true),
          excluded("i4", "/R/p:q/added", Msg::ExcludedReason::invalidCharPath, Msg::Activity::added),
          excluded("i5", "/R/p:q/changed", Msg::ExcludedReason::invalidCharPath, Msg::Activity::modified)},
         {syncStatus(1)},
         ended(3) + QStringList{
             "balloon(/R/a.doc could not be saved in the cloud due to insufficient permissions|6)",
             "balloon(/R/b.doc could not be saved in the cloud due to insufficient permissions|6)",
             "balloon(/R/f:x and all of its content could not be saved locally due to invalid chars, please check it on the Web|6)",
             "balloon(/R/p:q/changed could not be saved locally due to invalid chars, please check it on the Web|6)"}},
        {"ExcludedClearedByStart",
         {excluded("i1", "/R/a.doc", Msg::ExcludedReason::invalidPermissions, Msg::Activity::added), syncStatus(0)},
         {syncStatus(1)}, ended(1)},
        {"FirstSuccessHasNoNewItemsBalloon",
         {syncStatus(15), history("g1", "a.txt", 1, 1)},
         {syncStatus(16)}, ended(1) + QStringList{"firstSyncCompleted"}},
        {"GenericError", {}, {syncStatus(2)}, ended(3, Failed) + QStringList{"balloon(" + Failed + "|3)"}},
        {"Forbidden", {}, {syncStatus(4)}, ended(3, Failed) + QStringList{"balloon(" + Failed + "|3)"}},
        {"ProxyAuthError", {}, {syncStatus(14)}, ended(3, Failed) + QStringList{"balloon(" + Failed + "|3)"}},
        {"UnknownStatus", {}, {syncStatus(42)}, ended(3, Failed) + QStringList{"balloon(" + Failed + "|3)"}},
        {"ServerQuota", {}, {syncStatus(5)},
         ended(3) + QStringList{"balloon(Insufficient online storage, please upgrade your account to add more space|4)"}},
        {"ClientQuota", {}, {syncStatus(6)},
         ended(3) + QStringList{"balloon(Insufficient computer storage, please remove items to free up space|5)"}},
        {"InvalidCredential", {}, {syncStatus(7)},
         ended(3, "Authentication failed, check your username and password")
             + QStringList{"balloon(Authentication failed, check your username and password|2)"}},
        {"NetworkError", {}, {syncStatus(9)}, ended(2)},
        {"Canceling", {}, {syncStatus(10)}, {"status()", "tip(Box\nCanceling...)"}},
        {"Cancelled", {}, {syncStatus(11)}, ended(1, "Last Update: Canceled")},
        {"RootFolderUnavailable", {}, {syncStatus(12)}, ended(1)},
        {"GracePeriod", {}, {syncStatus(13)},
         ended(8, "Expired account, content sync is not available")
             + QStringList{"balloon(This account is going to be disabled! Please renew your subscription or contact your admin|3)"}},
        {"FatalError", {}, {syncStatus(19)},
         ended(3, "An unexpected issue occurred. Please, download the latest version and make sure to uninstall the current one before reinstalling.")
             + QStringList{"balloon(An unexpected issue occurred. Please, download the latest version and make sure to uninstall the current one before reinstalling.|3)"}},
        {"TransfersClearedByEnd", {itemStatus(Msg::Activity::uploading, "u1", "a.txt")}, {syncStatus(1)}, ended(1)},

        // Sources, items and transfers
        {"SourceStarted", {}, {sourceStatus(1, "contact", 0, 0), sourceStatus(1, "filesystem", 0, 0)},
         {"status(Updating contacts)", "tip(Box\nUpdating contacts)"}},
        {"SourceSummary", {}, {sourceStatus(7, "filesystem", 5, 100)}, {"tip(Box\nPreparing to index...)", "preparing(5|100)"}},
        {"SourceProgress", {}, {sourceStatus(6, "filesystem", 5, 100)}, {"tip(Box\nIndexing...)", "indexing(5|100)"}},
        {"SourceOther", {}, {sourceStatus(3, "x", 0, 0), sourceStatus(99, "x", 0, 0)}, {}},
        {"Uploading", {}, {itemStatus(Msg::Activity::uploading, "u1", "a.txt"), itemStatus(Msg::Activity::uploading, "u1", "a.txt")},
         {"transfers(u1=a.txt:0/0)", "status(Uploading...)", "tip(Box\nUploading...)",
          "transfers(u1=a.txt:0/0)", "status(Uploading...)", "tip(Box\nUploading...)"}},
        {"TransportProgress", {itemStatus(Msg::Activity::downloading, "d1", "b.txt")},
         {transport(Msg::Activity::receiveDataBegin, "d1", "200"), transport(Msg::Activity::dataReceived, "d1", "50")},
         {"transfers(d1=b.txt:0/200)", "tip(Box\nDownloading...)", "transfers(d1=b.txt:50/200)", "tip(Box\nDownloading...)"}},
        {"TransportLostBegin", {itemStatus(Msg::Activity::uploading, "u1", "a.txt")},
         {transport(Msg::Activity::dataSent, "gone", "70"), transport("BOGUS", "u1", "1")},
         {"transfers(u1=a.txt:0/0)", "tip(Box\nUploading...)"}},
        {"LastUploaded",
         {itemStatus(Msg::Activity::uploading, "u1", "a.txt"), itemStatus(Msg::Activity::uploading, "u2", "b.txt")},
         {itemStatus(Msg::Activity::uploaded, "u1", "a.txt"), itemStatus(Msg::Activity::uploaded, "u2", "b.txt"),
          itemStatus(Msg::Activity::deleted, "u3", "c.txt")},
         {"transfers(u2=b.txt:0/0)", "tip(Box\nUploading...)", "transfers()", "tip(Box)"}},
        {"MovedSharedFolder", {}, {excluded("i1", "/R/s", Msg::ExcludedReason::movedSharedFolder, Msg::Activity::modified, true), syncStatus(1)},
         QStringList{"balloon(Guest is not allowed to perform shared folder moving|6)"} + ended(1)},

        // History events
        {"NewItem", {syncStatus(0)}, {history("g1", "a/b.txt", 1, 1), syncStatus(1)},
         QStringList{"addHistory(g1)"} + ended(1) + QStringList{"balloon(b.txt has been added to your Box folder|0)"}},
        {"NewItemsWithoutConflict", {syncStatus(0)},
         {history("g0", "c.txt", 10, 1), history("g1", "c.txt", 1, 1), history("g2", "d.txt", 1, 1),
          history("g3", "e.txt", 1, 1), history("g4", "f.txt", 2, 1), syncStatus(1)},
         QStringList{"balloon(A conflict on c.txt has been detected, a copy of the original item is available in your Box folder|9)",
                     "addHistory(g1)", "addHistory(g2)", "addHistory(g3)", "addHistory(g4)"}
             + ended(1) + QStringList{"balloon(2 new items have been added to your Box folder|0)"}},
        {"InvalidContentValidated", {}, {history("g1", "a/b.txt", 8, 4), history("g2", "c.txt", 3, 4)},
         {"balloon(b.txt could not be saved in the cloud due to an invalid content|9)", "removeHistory(g1)",
          "balloon(c.txt could not be saved in the cloud due to an invalid content|9)"}},
        {"FolderLimitsAtPassEnd", {syncStatus(0)},
         {history("g1", "f1", 2, 21, true), history("g2", "f2", 2, 21, true), history("g3", "f3", 2, 22, true),
          history("g4", "f4", 2, 1, true), syncStatus(9)},
         ended(2) + QStringList{"balloon(" + folders + ")", "balloon(" + depth + ")"}},
        {"ResultTable", {},
         {history("g1", "a", 6, 1), history("g2", "b", 5, 18), history("g3", "c", 2, 5), history("g4", "d", 2, 16),
          history("g5", "e", 2, 3), history("g6", "f", 2, 19), history("g7", "g", 9, 1)},
         {"removeHistory(g1)", "addHistory(g2)", "balloon(Virus detected on c|8)", "addHistory(g3)", "addHistory(g4)",
          "removeHistory(g5)",
          "balloon(f could not be saved locally due to a remote binary missing, please check it on the Web|9)"}},
        {"VirusNotCountedAsNew", {syncStatus(0)}, {history("g1", "v.exe", 1, 6), syncStatus(1)},
         QStringList{"balloon(Virus detected on v.exe|8)", "addHistory(g1)"} + ended(1)},
    };
}

} // namespace

// Runs one row of messageCases() against a fresh fixture.
TEST_P(NotifyControllerMessages, DrivesTheTray)
{
    const MessageCase &c = GetParam();
    // The one-time warnings are given only after a reset, as after a login. Without this call the
    // GracePeriod row would miss its balloon.
    controller->resetOneTimeWarnings();
    // History messages are refused while there is no store, so it has to be set up before the
    // first send().
    controller->setupHistoryStore();
    send(c.before);
    // Drops the calls made by the setup and by c.before, so that the row lists only what its own
    // messages cause.
    tray.calls.clear();
    send(c.messages);
    // Joined into one multi-line string, so a mismatch is reported as a line-by-line difference.
    EXPECT_EQ(tray.calls.join("\n").toStdString(), c.expected.join("\n").toStdString());
}

// The generator uses the row's name in place of an index, so one case can be picked with a filter
// such as "*DrivesTheTray/GracePeriod".
INSTANTIATE_TEST_SUITE_P(Messages, NotifyControllerMessages, ::testing::ValuesIn(messageCases()),
                         [](const ::testing::TestParamInfo<MessageCase> &info) { return info.param.name; });

// Calls the state methods directly, without messages. The first five each give a state, a status
// and a tip; the proxy error gives a tip and a balloon but leaves the state as it was.
TEST_F(NotifyControllerTest, StateRows)
{
    controller->setOnline();
    controller->setOnlineSyncDisabled();
    controller->setOffline();
    controller->setOfflineSyncDisabled();
    controller->loggedOut();
    controller->setProxyAuthError();
    const QStringList expected{
        "state(1)", QString("status(") + LU + ")", QString("tip(Box\n") + LU + ")",
        "state(6)", QString("status(") + LU + ")", "tip(Box\nSyncing disabled)",
        "state(2)", QString("status(") + LU + ")", "tip(Box\nOffline. No connections are available)",
        "state(7)", QString("status(") + LU + ")", "tip(Box\nSyncing disabled)",
        "state(0)", "status()", "tip(Box)",
        "tip(Box\nAuthentication error, please check your proxy settings)",
        "balloon(Authentication error, please check your proxy settings|1)"};
    EXPECT_EQ(tray.calls.join("\n").toStdString(), expected.join("\n").toStdString());

    // Cleared because the next step is compared with a full list of its own. Unlike the rows
    // above, an unavailable folder ends the sync, so the signal is counted too.
    tray.calls.clear();
    QSignalSpy ends(controller.get(), &NotifyController::syncEnded);
    controller->setDriveUnavailable();
    const QString text = "Currently unable to retrieve Box folder, please check the folder location";
    EXPECT_EQ(tray.calls, ended(5, text) + QStringList{"balloon(" + text + "|3)"});
    EXPECT_EQ(ends.count(), 1);
}

TEST_F(NotifyControllerTest, GraceWarningOncePerLogin)
{
    // Called before any reset, so it shows no warning. After the reset the first of the two calls
    // warns and the second does not, which leaves one balloon for three calls.
    controller->setGracePeriod();
    controller->resetOneTimeWarnings();
    controller->setGracePeriod();
    controller->setGracePeriod();
    EXPECT_EQ(tray.calls.filter("balloon(").size(), 1);
    // The end of the sync is reported on each of the three calls; only the balloon is held back.
    EXPECT_EQ(tray.calls.filter("syncEnded(8)").size(), 3);
}

// formatQuotaText() is static, so this test needs neither the fixture nor a configuration.
TEST(NotifyControllerQuotaText, Formats)
{
    // The text counts in steps of 1024 although it writes KB and GB: 1536 bytes are 1.5 KB.
    const qint64 GiB = 1024LL * 1024 * 1024;
    const struct
    {
        quint64 used;
        // Signed, because negative values have meanings of their own: -1 gives "Calculating space
        // used", or just the used space when unlimited, while -2048 is formatted like a number, as
        // "-2 KB". The unit is chosen before rounding, so 1048575 bytes, one short of the next
        // unit, read "1024 KB". Values beyond 1024 TB stay in TB.
        qint64 quota;
        bool unlimited;
        const char *text;
    } cases[] = {
        {1536, 10 * GiB, false, "1.5 KB of 10 GB Used"},
        {1023, 10 * GiB, false, "1023 B of 10 GB Used"},
        {1048575, 10 * GiB, false, "1024 KB of 10 GB Used"},
        {0, 0, false, "0 B of 0 B Used"},
        {0, -1, false, "Calculating space used"},
        {0, -1, true, "0 B Used"},
        {3 * GiB, 5000 * 1024 * GiB, true, "3 GB Used"},
        {2048ULL * 1024 * GiB, 5000 * 1024 * GiB, false, "2048 TB of 5000 TB Used"},
        {12, -2048, false, "12 B of -2 KB Used"},
    };
    // The rows have no names, so the three inputs are streamed to tell which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(NotifyController::formatQuotaText(c.used, c.quota, c.unlimited).toStdString(), c.text)
            << c.used << " " << c.quota << " " << c.unlimited;
}

// Checks the two percentages next to the text: the user's part of the space the group uses, and
// the group's part of the quota. With 25, 200 and 800 bytes they are 12.5, rounded to 13, and 25.
TEST_F(NotifyControllerTest, QuotaBarAndZeroQuota)
{
    const qint64 GB = 1000LL * 1000 * 1000;
    m_config->setUserUsedSpace(25);
    m_config->setGroupUsedSpace(0);
    // With group usage and quota both zero either percentage would divide by zero; 0 is expected
    // for both.
    m_config->setUserQuota(0);
    m_config->setUserUnlimitedQuota(false);
    controller->updateQuota();
    m_config->setGroupUsedSpace(200);
    m_config->setUserQuota(800);
    controller->updateQuota();
    // 3 of 9 GB gives 33 for the user's part, with values that do not fit into 32 bits. The quota
    // of -1 is unknown, so the group's part falls to 0.
    m_config->setUserUsedSpace(3 * GB);
    m_config->setGroupUsedSpace(9 * GB);
    m_config->setUserQuota(-1);
    controller->updateQuota();
    EXPECT_EQ(tray.calls, (QStringList{"quota(25 B of 0 B Used|0|0|0)", "quota(25 B of 800 B Used|13|25|0)",
                                       "quota(Calculating space used|33|0|0)"}));
}

// The steps build on each other through the percentage stored in the configuration, so they cannot
// be reordered or run alone. A warning needs a share above 90 that is also above the stored one;
// the first check after a reset skips the second condition.
TEST_F(NotifyControllerTest, QuotaWarningSequence)
{
    const qint64 GB = 1000LL * 1000 * 1000;
    const struct
    {
        const char *step;
        qint64 quota;
        quint64 groupUsed;
        bool grace;
        bool unlimited;
        bool warns;
        // The stored percentage after the step. It follows the share down as well as up, but stays
        // put when no limit applies: quota zero or negative, unlimited, or grace period. That is
        // why 96 survives five steps, and why 91 warns again after the drop to 50.
        double previousAfter;
    } steps[] = {
        {"above 90 after login, though below the stored share", 100 * GB, 95 * GB, false, false, true, 95},
        {"same share again", 100 * GB, 95 * GB, false, false, false, 95},
        {"share grows", 100 * GB, 97 * GB, false, false, true, 97},
        {"share shrinks", 100 * GB, 96 * GB, false, false, false, 96},
        {"quota 0 is no limit", 0, 5 * GB, false, false, false, 96},
        {"negative quota", -5, 5 * GB, false, false, false, 96},
        {"quota unknown", -1, 99 * GB, false, false, false, 96},
        {"unlimited", 100 * GB, 99 * GB, false, true, false, 96},
        {"grace period", 100 * GB, 99 * GB, true, false, false, 96},
        {"below 90", 100 * GB, 50 * GB, false, false, false, 50},
        {"above again, grown", 100 * GB, 91 * GB, false, false, true, 91},
    };
    // Stored above the first step's 95 on purpose: that step can warn only because of the reset on
    // the next line.
    m_config->setPreviousUsedPercentage(96);
    controller->resetOneTimeWarnings();
    const QString warning = "balloon(You're reaching the storage quota limit, please upgrade your account to add more space|7)";
    for (const auto &s : steps) {
        // Each step is compared with its own calls only, so a step without a warning expects an
        // empty list.
        tray.calls.clear();
        m_config->setUserQuota(s.quota);
        m_config->setGroupUsedSpace(s.groupUsed);
        m_config->setGracePeriod(s.grace);
        m_config->setUserUnlimitedQuota(s.unlimited);
        controller->notifyIfQuotaAboutToExceed();
        EXPECT_EQ(tray.calls, s.warns ? QStringList{warning} : QStringList{}) << s.step;
        EXPECT_DOUBLE_EQ(m_config->getPreviousUsedPercentage(), s.previousAfter) << s.step;
    }
}

TEST_F(NotifyControllerTest, GetLinkResults)
{
    // The spies have to exist before the call, since they record only what is emitted after their
    // creation.
    QSignalSpy shared(controller.get(), &NotifyController::itemShared);
    QSignalSpy tagged(controller.get(), &NotifyController::updateSyngTagForItem);
    controller->processGetLinkRequestResult(Nembrik::DVRequestStatus::Success, "/R/docs/a.pdf", "https://x/l/1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://x/l/1");
    // ASSERT stops the test here if a signal is missing, because at(0) below needs an entry.
    ASSERT_EQ(shared.count(), 1);
    ASSERT_EQ(tagged.count(), 1);
    // The signals carry the full path, whereas the balloon shows just the file name "a.pdf".
    EXPECT_EQ(shared.at(0).at(0).toString(), "/R/docs/a.pdf");
    EXPECT_EQ(tagged.at(0).at(0).toString(), "/R/docs/a.pdf");

    controller->processGetLinkRequestResult(Nembrik::DVRequestStatus::NetworkError, "/R/b.pdf", "");
    controller->deleteFolderLinkSuccess("/R/docs");
    controller->notifyVerifyEmailSuccess("a@b.c");
    // Still 1 after the network error: a failed request shows a balloon but does not report the
    // item as shared.
    EXPECT_EQ(shared.count(), 1);
    EXPECT_EQ(tray.calls, (QStringList{"balloon(Link to a.pdf has been copied to your clipboard|0)",
                                       "balloon(Error while getting link to b.pdf. Try again later|3)",
                                       "balloon(Link to docs removed|0)",
                                       "balloon(A validation email has been sent to a@b.c|0)"}));
}

// Follows events through the whole life of a store: refused before it exists, written while it is
// open, refused again after closing, and read back by a second controller.
TEST_F(NotifyControllerTest, HistoryWrittenToFileAndReadBack)
{
    int transfersEnded = 0;
    // Counts the events that were accepted, which the tray calls alone would not show.
    QObject::connect(controller.get(), &NotifyController::itemTransferEnded, [&] { ++transfersEnded; });
    // No store yet: the event is refused and nothing else happens.
    send({history("g0", "early.txt", 2, 1)});
    EXPECT_TRUE(tray.calls.isEmpty());
    EXPECT_EQ(transfersEnded, 0);
    EXPECT_NE(TestEnvironment::readLog().find("History store not set"), std::string::npos);

    controller->setupHistoryStore();
    // g2 arrives twice, and its second event, with operation 5, takes it out of the history again.
    // The last message has a guid but none of the other fields.
    send({history("g1", "a/one.txt", 2, 1), history("g2", "two.txt", 1, 1), history("g3", "three.txt", 2, 1),
          history("g2", "two.txt", 5, 1), "{\"x-category\":\"HISTORY\",\"x-body\":{\"guid\":\"g9\"}}"});
    // Four of the five messages count; the incomplete one does not.
    EXPECT_EQ(transfersEnded, 4);
    // Closed before the file is read, so the test looks at the finished content. The event g4 sent
    // afterwards changes neither the counter nor the last tray call.
    controller->closeHistoryStore();
    send({history("g4", "late.txt", 2, 1)});
    EXPECT_EQ(transfersEnded, 4);
    EXPECT_EQ(tray.calls.last(), "clearHistory");

    // QSettings opens a missing file without an error and returns empty values, so its existence
    // is checked first.
    ASSERT_TRUE(QFileInfo::exists(historyFile()));
    QSettings file(historyFile(), QSettings::IniFormat);
    // The newest event comes first in the file, whereas the tray gets the list oldest first when
    // it is loaded below: g1, then g3.
    EXPECT_EQ(file.value("history/recentGuids").toStringList(), (QStringList{"g3", "g1"}));
    // Stored relative to the root folder; the reopened controller turns it back into
    // "/R/a/one.txt".
    EXPECT_EQ(file.value("history/g1/path").toString(), "./a/one.txt");

    tray.calls.clear();
    // Shares the tray and configuration but is not connected to the handler, so its calls come
    // from loading the file alone.
    NotifyController reopened(&tray, TestEnvironment::brand(), m_config, std::make_unique<SecondsFormatter>());
    reopened.setupHistoryStore();
    EXPECT_EQ(tray.calls, QStringList{"addHistoryEvents(g1=/R/a/one.txt,g3=/R/three.txt)"});
}

TEST_F(NotifyControllerTest, BodiesLoggedWithoutRawPaths)
{
    // The setter returns the value it replaced. The setting is static and would leak into later
    // tests, so it is put back right after the messages are sent, before any check.
    const bool previous = Nembrik::LogUtils::setObfuscationEnabled(true);
    // Marks the current end of the log, so that text written by earlier tests cannot affect the
    // search.
    const std::size_t start = logSize();
    controller->setupHistoryStore();
    // Four ways for a path to reach the log: a valid history event, an item message, an unknown
    // activity and a body that is not valid JSON.
    send({history("g1", "privatefolder/x.txt", 2, 1), itemStatus(Msg::Activity::deleted, "i", "/R/privatefolder/y.txt"),
          transport("BOGUS", "i", "1"), "{\"x-category\":\"HISTORY\",\"x-body\":privatefolder"});
    Nembrik::LogUtils::setObfuscationEnabled(previous);
    const std::string log = logSince(start);
    // These two finds prove that the messages were logged at all; with an empty log the check for
    // the folder name would pass without testing anything.
    EXPECT_NE(log.find("Adding history event: "), std::string::npos);
    EXPECT_NE(log.find("Activity Type: "), std::string::npos);
    EXPECT_EQ(log.find("privatefolder"), std::string::npos) << log;
}
