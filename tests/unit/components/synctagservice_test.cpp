// The sync-tag query service with a real client process per query, and its shell notifications.

#include "components/notifycontroller/SyncNotificationProxy.h"
#include "components/syncTagService/SyncTagServiceWin.h"
#include "components/syncTagService/SyncTagServiceWorker.h"
#include "core/syncTagStatus/SyncTagStatusProviderInterface.h"
#include "platform/localsocket/LocalSocket.h"
#include "platform/shell/ShellChangeNotify.h"

#include "ForeignPeer.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QDeadlineTimer>
#include <QProcess>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

using Nembrik::HistoryEvent;
using Nembrik::ShellChangeNotify::Event;

namespace {

// Statuses by path; records what the service asked and told it (from the service thread).
class FakeProvider : public SyncTagStatusProviderInterface
{
public:
    explicit FakeProvider(std::map<std::string, SyncTagItemStatus> statuses) : m_statuses(std::move(statuses)) {}

    SyncTagItemStatus getItemStatus(const std::string &path) override
    {
        // Recorded before the lookup, so paths without a status leave a trace as well, including
        // the empty path asked for after an unusable request.
        record("get " + path);
        auto it = m_statuses.find(path);
        return it == m_statuses.end() ? SyncTagItemStatus::Unknown : it->second;
    }
    void rebuildCache() override { record("rebuild"); }
    void setItemsInProgress(const std::vector<std::string> &paths) override
    {
        // Keeps only the number of paths; the paths themselves are checked through the shell
        // notifications.
        record("inProgress " + std::to_string(paths.size()));
    }
    void updateFromHistoryEvent(const HistoryEvent &event) override { record("history " + event.getGuid()); }
    void updatePath(const std::string &path) override { record("updatePath " + path); }
    void syncEnded() override { record("syncEnded"); }

    std::vector<std::string> calls()
    {
        // Returns a copy made under the lock, because the service thread may add a call while the
        // test compares. m_statuses needs no lock, as it isn't changed after construction.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void record(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }

    std::map<std::string, SyncTagItemStatus> m_statuses;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

struct ClientRun
{
    // Stays -1 when the client doesn't start or doesn't end in time, so the tests' check for 0
    // fails in those cases too.
    int exitCode = -1;
    QByteArray received;
};

// One query through a real client process; it ends when the service closes the connection.
ClientRun runClient(const QString &server, const QStringList &arguments)
{
    QProcess client;
    client.start(QCoreApplication::applicationDirPath() + "/synctag_client", QStringList{server} + arguments);
    ClientRun run;
    // Blocks the test's thread without running its event loop, so the service has to answer from a
    // thread of its own. On a timeout, leaving the function destroys the QProcess, which kills the
    // client.
    if (!client.waitForFinished(60000))
        return run;
    run.exitCode = client.exitCode();
    run.received = client.readAllStandardOutput();
    return run;
}

QByteArray replyOf(int status)
{
    // The path in a reply is empty whatever was asked; only the status varies. The text is built
    // by hand because the tests compare it byte for byte.
    return "{\"sync-tag-item-path\":\"\",\"sync-tag-item-status\":" + QByteArray::number(status) + "}";
}

class SyncTagServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the service exists, so that no notification is missed. It can be called
        // from other threads, hence the lock.
        Nembrik::ShellChangeNotify::setRecorder([this](Event event, const QString &path) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // An association change is noted without a path, while an item update carries the path
            // it was sent for.
            m_notes.push_back(event == Event::AssociationChanged ? "assoc" : "item " + path.toStdString());
        });
        // Handed to the service as a plain pointer; the fixture keeps it only to look at the
        // recorded calls and never deletes it.
        provider = new FakeProvider({{"/r/in-sync.txt", SyncTagItemStatus::InSync},
                                     {"/r/excluded", SyncTagItemStatus::Excluded},
                                     {"/r/scan.pdf", SyncTagItemStatus::AvValidating},
                                     {"/r/failed.doc", SyncTagItemStatus::Error},
                                     {"/r/busy", SyncTagItemStatus::InProgress},
                                     {"/r/shared", SyncTagItemStatus::InSyncShared},
                                     {"C:\\r\\win.txt", SyncTagItemStatus::InSync}});
        proxy = new SyncNotificationProxy;
        // The process id keeps test processes running side by side apart, and the counter does the
        // same for the tests within one process. A name already in use would make start() fail.
        static int instance = 0;
        serverName = QString("BoxApp.SyncTag.%1.%2").arg(QCoreApplication::applicationPid()).arg(++instance);
        changesName = serverName + ".Changes";
        service = createSyncTagService(serverName.toStdString(), provider, proxy, "/r", changesName.toStdString());
    }

    void TearDown() override
    {
        // The service goes first, since it may still send notifications while it shuts down. The
        // recorder captures this fixture, so it has to be removed before the fixture is gone.
        service.reset();
        Nembrik::ShellChangeNotify::setRecorder({});
    }

    std::vector<std::string> notes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notes;
    }

    FakeProvider *provider = nullptr;
    SyncNotificationProxy *proxy = nullptr;
    QString serverName;
    QString changesName;
    std::unique_ptr<SyncTagServiceInterface> service;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
};

} // namespace

TEST_F(SyncTagServiceTest, EachRequestGetsTheExactReplyAndTheConnectionIsClosedAfterIt)
{
    ASSERT_TRUE(service->start());
    // Pins the length of a reply with a one-digit status: 50 bytes. Statuses 10 and 12 make it 51.
    EXPECT_EQ(replyOf(4).size(), 50);

    struct Case {
        QByteArray request;
        std::string askedPath;
        int status;
    };
    // Requests that can't be used (an array, a missing key, a number as the path, cut-off text, a
    // repeated key, no text) are not refused. The provider is asked for the empty path, which it
    // doesn't know, and the reply is status 1. In the Windows path the raw string holds JSON
    // escapes, so the provider gets single backslashes.
    const std::vector<Case> cases = {
        {R"({"sync-tag-item-path":"/r/in-sync.txt"})", "/r/in-sync.txt", 4},
        {R"({"sync-tag-item-path":"/r/excluded","other":1})", "/r/excluded", 2},
        {R"({"sync-tag-item-path":"/r/scan.pdf"})", "/r/scan.pdf", 6},
        {R"({"sync-tag-item-path":"/r/failed.doc"})", "/r/failed.doc", 8},
        {R"({"sync-tag-item-path":"/r/busy"})", "/r/busy", 10},
        {R"({"sync-tag-item-path":"/r/shared"})", "/r/shared", 12},
        {R"({"sync-tag-item-path":"C:\\r\\win.txt"})", "C:\\r\\win.txt", 4},
        {R"({"sync-tag-item-path":"/r/nowhere"})", "/r/nowhere", 1},
        {R"(["sync-tag-item-path","/r/in-sync.txt"])", "", 1},
        {R"({"path":"/r/in-sync.txt"})", "", 1},
        {R"({"sync-tag-item-path":4})", "", 1},
        {R"({"sync-tag-item-path":"/r/in-sync)", "", 1},
        {R"({"sync-tag-item-path":"/r/in-sync.txt","sync-tag-item-path":"/r/shared"})", "", 1}, // never to Qt's reader
        {"", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        // The empty request is passed by leaving the text argument out.
        const ClientRun run = runClient(serverName, c.request.isEmpty() ? QStringList{"send"}
                                                                        : QStringList{"send", QString::fromUtf8(c.request)});
        EXPECT_EQ(run.exitCode, 0) << "the service must close the connection after the reply";
        EXPECT_EQ(run.received, replyOf(c.status));
        ASSERT_FALSE(provider->calls().empty());
        // The queries run one after another, so the last recorded call belongs to this request.
        EXPECT_EQ(provider->calls().back(), "get " + c.askedPath);
    }
}

TEST_F(SyncTagServiceTest, OnlyTheFirstPartOfARequestIsReadAndLaterBytesAreNeverAnswered)
{
    ASSERT_TRUE(service->start());
    // The second part goes out only after the reply to the first has arrived.
    const ClientRun run = runClient(serverName, {"split", R"({"sync-tag-item-path":)", R"("/r/in-sync.txt"})"});
    EXPECT_EQ(run.exitCode, 0);
    // The first part alone is cut-off JSON, hence status 1. Comparing the whole output also shows
    // that the second part brought no further reply, although both parts together would be a valid
    // request.
    EXPECT_EQ(run.received, replyOf(1));
}

TEST_F(SyncTagServiceTest, ASilentClientDoesNotKeepOthersWaiting)
{
    ASSERT_TRUE(service->start());
    // Connected ahead of the real client and never writes, so a service that handled connections
    // strictly in turn would be stuck on it.
    QLocalSocket silent;
    silent.connectToServer(Nembrik::LocalSocket::localServerPath(serverName));
    ASSERT_TRUE(silent.waitForConnected(10000));

    const ClientRun run = runClient(serverName, {"send", R"({"sync-tag-item-path":"/r/shared"})"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.received, replyOf(12));
    // The silent client was answered for the empty path and let go.
    EXPECT_TRUE(TestWait::waitUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }));
    // Bytes that arrived before the disconnect can still be read from the socket afterwards.
    EXPECT_EQ(silent.readAll(), replyOf(1));
}

TEST_F(SyncTagServiceTest, ASecondServiceOnTheSameNameFailsToStart)
{
    ASSERT_TRUE(service->start());
    // The first service is running and holds the name. The second one gets its own provider and
    // proxy, so the name is all they share.
    auto second = createSyncTagService(serverName.toStdString(), new FakeProvider({}), new SyncNotificationProxy, "/r");
    EXPECT_FALSE(second->start());
    // An empty name is refused at start(), not when the service is created.
    auto unnamed = createSyncTagService("", new FakeProvider({}), new SyncNotificationProxy, "/r");
    EXPECT_FALSE(unnamed->start());
}

TEST_F(SyncTagServiceTest, SyncEventsUpdateTheProviderAndNotifyTheShellInOrder)
{
    service->stop();
    EXPECT_TRUE(notes().empty()) << "stop before start sends nothing";

    ASSERT_TRUE(service->start());
    // Checked without waiting: the rebuild and both notifications have to be done by the time
    // start() returns.
    EXPECT_EQ(provider->calls(), (std::vector<std::string>{"rebuild"}));
    EXPECT_EQ(notes(), (std::vector<std::string>{"assoc", "item /r"}));

    emit proxy->syncStarted({"/r/a", "/r/b/c", "/r/d"});
    // A merged twin reaches the provider but gives no shell notification, although it has a path.
    HistoryEvent merged("g-merged", "/r/twin.txt", HistoryEvent::TwinMerged);
    emit proxy->itemEndTransfer(merged);
    // Without a path there is no item to refresh, so only the provider hears of this event.
    HistoryEvent pathless("g-gone", "", HistoryEvent::RemoteAdd);
    emit proxy->itemEndTransfer(pathless);
    HistoryEvent downloaded("g-down", "/r/new.txt", HistoryEvent::RemoteAdd);
    emit proxy->itemEndTransfer(downloaded);
    // Leaves no trace in either list below: the start of a transfer neither updates the provider
    // nor notifies the shell.
    emit proxy->itemBegunTransfer("g-down");
    emit proxy->updateSharedItemAtPath("/r/shared");
    emit proxy->syncEnded();
    emit proxy->fullUpdate();

    const std::vector<std::string> expected = {
        "assoc", "item /r",                                           // start
        "item /r/a", "item /r/b/c", "item /r/d", "assoc", "item /r",  // syncStarted
        "item /r/new.txt",                                            // itemEndTransfer
        "item /r/shared",                                             // updateSharedItemAtPath
        "assoc", "item /r",                                           // syncEnded
        "assoc", "item /r",                                           // fullUpdate
    };
    // Waits for the number of notes only; the comparison after it checks their order and catches
    // extra ones that have arrived.
    ASSERT_TRUE(TestWait::waitUntil([&] { return notes().size() >= expected.size(); }));
    EXPECT_EQ(notes(), expected);
    // The full update adds no call here; it only refreshes the shell.
    EXPECT_EQ(provider->calls(),
              (std::vector<std::string>{"rebuild", "inProgress 3", "history g-merged", "history g-gone",
                                        "history g-down", "updatePath /r/shared", "syncEnded"}));

    service->stop();
    service->stop();
    // 13 notes before the stops and 15 after them: the first stop adds an association change and
    // the root item, the second adds nothing.
    EXPECT_EQ(notes().size(), expected.size() + 2) << "only the stop that closed the server refreshes";
}

TEST_F(SyncTagServiceTest, AClientOfAnotherUserGetsNoAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    ASSERT_TRUE(service->start());
    EXPECT_EQ(ForeignPeer::sendAndExpectSilence(Nembrik::LocalSocket::localServerPath(serverName),
                                                R"({"sync-tag-item-path":"/r/in-sync.txt"})"),
              0);
    // Only the rebuild from start() is recorded, so the request was dropped before any status was
    // looked up.
    EXPECT_EQ(provider->calls(), (std::vector<std::string>{"rebuild"}));
}

namespace {

// A subscriber of the changes server, reading on the test's thread.
class Subscriber
{
public:
    explicit Subscriber(const QString &name) { m_socket.connectToServer(Nembrik::LocalSocket::localServerPath(name)); }

    bool connected() { return m_socket.waitForConnected(10000); }

    /// Reads until the stream holds `until`; everything up to and including it is handed back.
    bool readUntil(const QByteArray &until, QByteArray *before = nullptr, int limitMs = 60000)
    {
        QDeadlineTimer deadline(limitMs);
        // Searches what is already buffered before reading, so text left over from an earlier call
        // can satisfy this one without touching the socket.
        while (m_received.indexOf(until) < 0) {
            if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
                return false;
            // Each wait is capped at 200 ms, so the deadline and the connection state are looked
            // at again even when nothing arrives. The wait itself drives the socket, since no
            // event loop runs here.
            m_socket.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
            m_received += m_socket.readAll();
        }
        const int end = m_received.indexOf(until) + until.size();
        if (before)
            *before = m_received.left(end);
        // Bytes after the match stay buffered for the next call, which keeps the stream free of
        // gaps.
        m_received.remove(0, end);
        return true;
    }

    /// Reads until the service has closed the connection.
    bool readUntilClosed()
    {
        QDeadlineTimer deadline(60000);
        while (m_socket.state() == QLocalSocket::ConnectedState) {
            if (deadline.hasExpired())
                return false;
            m_socket.waitForReadyRead(200);
            // The data is thrown away; reading only serves to drain the stream until the closed
            // connection is noticed.
            m_socket.readAll();
        }
        return true;
    }

    /// Waits until the service has taken this subscription: marks sent through the service until
    /// one arrives; the stream then starts after it.
    bool subscribed(SyncNotificationProxy *proxy)
    {
        QDeadlineTimer deadline(60000);
        // A connected socket doesn't mean that the service already counts it as a subscriber, and
        // a mark sent too early is lost. So a new mark goes out about every 200 ms until one comes
        // back.
        for (int n = 0; !deadline.hasExpired(); ++n) {
            const QString mark = QStringLiteral("/r/mark-%1").arg(n);
            emit proxy->updateSharedItemAtPath(mark);
            // The closing null byte keeps "/r/mark-1" from matching the start of "/r/mark-10".
            // Reading up to the mark also drops earlier marks that came late.
            if (readUntil(mark.toUtf8() + '\0', nullptr, 200))
                return true;
        }
        return false;
    }

private:
    QLocalSocket m_socket;
    QByteArray m_received;
};

} // namespace

TEST_F(SyncTagServiceTest, SubscribersAreToldEveryChangedPathInOrder)
{
    ASSERT_TRUE(service->start());
    Subscriber first(changesName);
    Subscriber second(changesName);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(first.subscribed(proxy));
    ASSERT_TRUE(second.subscribed(proxy));
    // Both are subscribed: the streams go on alike after one more mark.
    emit proxy->updateSharedItemAtPath("/r/ready");
    // The first subscriber has also received the marks sent for the second one. Reading through
    // this mark drops them and brings both streams to the same point. The explicit length, 8
    // characters and the null byte, keeps the terminator in the search text.
    ASSERT_TRUE(first.readUntil(QByteArray("/r/ready\0", 9)));
    ASSERT_TRUE(second.readUntil(QByteArray("/r/ready\0", 9)));

    // The second path ends in a two-byte UTF-8 character, which has to arrive unchanged in the
    // stream.
    emit proxy->syncStarted({"/r/a", "/r/b/c\xc3\xa9"});
    HistoryEvent downloaded("g-down", "/r/new.txt", HistoryEvent::RemoteAdd);
    emit proxy->itemEndTransfer(downloaded);
    emit proxy->syncEnded();
    // Notifications of another thread reach the subscribers too.
    std::thread([] { Nembrik::ShellChangeNotify::notify(Event::UpdateItem, "/r/other-thread"); }).join();

    // An empty path stands for every item (an association change).
    const QByteArray expected("/r/a\0/r/b/c\xc3\xa9\0\0/r\0/r/new.txt\0\0/r\0/r/other-thread\0", 49);
    // Each subscriber has its own copy of the stream, so reading one takes nothing away from the
    // other.
    for (Subscriber *subscriber : {&first, &second}) {
        QByteArray received;
        ASSERT_TRUE(subscriber->readUntil(QByteArray("/r/other-thread\0", 16), &received));
        // The 49 bytes are 5 and 9 for the two started items, 1 and 3 for the association change
        // and the root, 11 for the new file, 1 and 3 again for the end of the sync, and 16 for the
        // other thread's path.
        EXPECT_EQ(received, expected);
    }
}

TEST_F(SyncTagServiceTest, ASubscriberThatStopsReadingIsDropped)
{
    ASSERT_TRUE(service->start());
    Subscriber idle(changesName);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(idle.subscribed(proxy));
    // 2.4 MB announced while it reads nothing: more than the service keeps for one subscriber.
    const QString longPath = "/r/" + QString(4000, 'x');
    // Each path takes 4004 bytes with its null byte, and 600 of them make 2,402,400. The
    // subscriber's socket is only read inside its own wait calls, so nothing is drained during
    // this loop.
    for (int i = 0; i < 600; ++i)
        emit proxy->updateSharedItemAtPath(longPath);
    EXPECT_TRUE(idle.readUntilClosed());
}

TEST_F(SyncTagServiceTest, ASubscriberOfAnotherUserIsDropped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    ASSERT_TRUE(service->start());
    // The changes server has to turn away other users just as the query server does, even though a
    // subscriber has nothing to ask.
    EXPECT_EQ(ForeignPeer::sendAndExpectSilence(Nembrik::LocalSocket::localServerPath(changesName), "x"), 0);
}
