/*
 * Runs a relay in this process and lets helper programs, a raw socket thread or a forked child
 * connect to it over a local socket. Threads of the relay pass frames to RecordingHandler, which
 * stores them in a log owned by the test; the test polls that log through waitUntil, which keeps
 * the event loop running meanwhile. The log is declared before the relay so that it outlives the
 * handler. Some tests look at the socket's folder, its permissions and the user check on the peer
 * without going through a relay.
 */
#include "RelayTestSupport.h"
#include "TestEnvironment.h"

#include "eventRelay/DataHandlerThread.h"
#include "eventRelay/JsonMessageTokenizer.h"
#include "eventRelay/QLocalServerEventRelay.h"
#include "platform/localsocket/LocalSocket.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using RelayTest::finishedOk;
using RelayTest::startHelper;
using RelayTest::waitUntil;

namespace {

// One frame as the handler got it. The text comes from a null-terminated pointer, so it ends at
// the first null.
struct Received
{
    int connection; // one number per connection thread
    std::string frame;
    QStringList messages; // what the tokenizer found in the frame
};

/// Records every frame with the connection it came on. Frames holding "ask" get a JSON reply.
class RecordingHandler : public MessageHandler
{
public:
    // Kept outside the handler, which the relay owns, so a test can read it while connection
    // threads add frames. overlapped stays true once two calls have met.
    struct Log
    {
        std::mutex mutex;
        std::vector<Received> received;
        std::atomic<int> inside {0};
        std::atomic<bool> overlapped {false};

        std::size_t size()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return received.size();
        }
        std::vector<Received> copy()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return received;
        }
    };

    explicit RecordingHandler(Log &log) : m_log(log) {}

    std::string processData(const char *data) override
    {
        // A second call that comes in before the first has counted down again sees 2 and sets the
        // flag.
        if (++m_log.inside > 1)
            m_log.overlapped = true;
        static std::atomic<int> nextConnection {0};
        // Set once per thread, on its first frame: the first thread gets 0, the next 1. The count
        // runs on through all tests of the process, so tests may group by it but not expect a
        // given number.
        thread_local const int connection = nextConnection++;
        Received entry {connection, data, {}};
        if (m_json.parse(QByteArray(data)))
            entry.messages = m_json.getJsonMessagesList();
        {
            std::lock_guard<std::mutex> lock(m_log.mutex);
            m_log.received.push_back(entry);
        }
        --m_log.inside;
        // {"ask":"a}b"} is answered with {"echo":"a}b"}; an empty string means no reply.
        if (entry.frame.find("ask") != std::string::npos)
            return QJsonDocument(QJsonObject {{"echo", QJsonDocument::fromJson(QByteArray(data)).object().value("ask")}})
                .toJson(QJsonDocument::Compact)
                .toStdString();
        return {};
    }

private:
    Log &m_log;
    // One tokenizer for all connections, which holds only while calls do not overlap.
    JsonMessageHandler m_json;
};

// Gives -1 when the frame is damaged or has no number, which no sequence starting at 0 contains.
int sequenceNumber(const Received &entry)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(entry.frame)).object().value("x-body").toObject().value("n").toInt(-1);
}

std::unique_ptr<QLocalServerEventRelay> startedRelay(const std::string &name, RecordingHandler::Log &log)
{
    auto relay = std::make_unique<QLocalServerEventRelay>(name, std::make_unique<RecordingHandler>(log));
    // EXPECT is used because ASSERT needs a function returning void; the relay comes back even
    // when start failed.
    EXPECT_TRUE(relay->start());
    return relay;
}

QString tempLog(const char *name)
{
    return QString::fromStdString(TestEnvironment::homeDir()) + "/logs/" + name + ".log";
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(LocalServerEventRelay, TenThousandMessagesArriveInOrderAcrossChunksAndReconnects)
{
    RecordingHandler::Log log;
    auto relay = startedRelay("relay-seq", log);
    constexpr int count = 10000;
    QProcess client;
    // The last number is how many messages go over one connection before the client reconnects.
    startHelper(client, "relay_client", {"seq", "relay-seq", QString::number(count), "997"});
    ASSERT_TRUE(finishedOk(client));
    // The client may end before the relay has handled what it sent, so the log is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return log.size() >= count; }));

    // Each connection delivers in order, the connections follow each other, none is lost.
    std::map<int, std::vector<int>> byConnection;
    // Threads of different connections may log in any order, so frames are first grouped by
    // connection.
    for (const Received &entry : log.copy())
        byConnection[entry.connection].push_back(sequenceNumber(entry));
    std::vector<std::vector<int>> runs;
    for (auto &pair : byConnection)
        runs.push_back(pair.second);
    // Vectors compare by their first element first, so this puts the runs in sending order
    // whatever numbers the threads got.
    std::sort(runs.begin(), runs.end());
    int expected = 0;
    // Joined together the runs must read 0 to 9999; a lost, repeated or swapped message breaks the
    // count at that place.
    for (const std::vector<int> &run : runs)
        for (int n : run)
            ASSERT_EQ(n, expected++);
    EXPECT_EQ(expected, count);
    // 10000 / 997 is 10, so ten full connections carry 9970 messages and an eleventh the remaining
    // 30.
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(count / 997 + 1));
}

TEST(LocalServerEventRelay, ListenerRestartedMidStreamIsReachedAgain)
{
    RecordingHandler::Log first;
    RecordingHandler::Log second;
    QTemporaryDir dir;
    const QString stopFile = dir.filePath("stop");
    auto relay = startedRelay("relay-restart", first);
    QProcess client;
    startHelper(client, "relay_client", {"stream", "relay-restart", stopFile});
    ASSERT_TRUE(waitUntil([&] { return first.size() >= 50; }));
    // Must come before the next start: assigning directly would start the second relay while the
    // first still holds the name.
    relay.reset(); // closes the connection under the client
    relay = startedRelay("relay-restart", second);
    ASSERT_TRUE(waitUntil([&] { return second.size() >= 50; }));
    QFile(stopFile).open(QIODevice::WriteOnly);
    ASSERT_TRUE(finishedOk(client));
    // The client's end does not mean its last frame is logged, so the marked one is awaited.
    ASSERT_TRUE(waitUntil([&] {
        const auto all = second.copy();
        return !all.empty() && all.back().frame.find("\"last\":true") != std::string::npos;
    }));

    int previous = -1;
    for (RecordingHandler::Log *log : {&first, &second}) {
        for (const Received &entry : log->copy()) {
            const int n = sequenceNumber(entry);
            // Greater, not next: messages sent while no relay listened may be missing. A frame
            // without a readable number counts as -1 and fails here.
            ASSERT_GT(n, previous) << "frame out of order or damaged: " << entry.frame.substr(0, 80);
            previous = n;
        }
    }
}

TEST(LocalServerEventRelay, FramesArriveWhole)
{
    RecordingHandler::Log log;
    auto relay = startedRelay("relay-frames", log);
    // The text around the padding is 18 characters before and 20 after, so 4962 letters bring the
    // frame to 5000.
    const std::string big = "{\"x-body\":{\"pad\":\"" + std::string(5000 - 38, 'b') + "\"},\"x-category\":\"A\"}";
    ASSERT_EQ(big.size(), 5000u);
    const std::string braces = R"({"x-body":{"path":"/root/a{b}\"q\" }{.txt"},"x-category":"HISTORY"})";
    QProcess client;
    // The name is given with blanks, which the channel trims.
    startHelper(client, "relay_client",
                {"send", "  relay-frames ", QString::fromStdString(big), "", "ab\\0cd", QString::fromStdString(braces)});
    ASSERT_TRUE(finishedOk(client));
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 3; }));
    const auto received = log.copy();
    ASSERT_EQ(received.size(), 3u); // the empty message is an empty frame, not passed on
    EXPECT_EQ(received[0].frame, big);
    // The argument goes on with a backslash, a zero and "cd"; what follows the break is not
    // delivered as a frame.
    EXPECT_EQ(received[1].frame, "ab");
    EXPECT_EQ(received[2].frame, braces);
    EXPECT_EQ(received[2].messages, QStringList {QString::fromStdString(braces)});
    EXPECT_EQ(QJsonDocument::fromJson(received[2].messages.value(0).toUtf8()).object()["x-body"].toObject()["path"].toString(),
              QString::fromUtf8("/root/a{b}\"q\" }{.txt"));
    EXPECT_NE(TestEnvironment::readLog().find("Empty data buffer received"), std::string::npos);
}

TEST(LocalServerEventRelay, BrokenFramesDoNotSpoilLaterOnes)
{
    RecordingHandler::Log log;
    auto relay = startedRelay("relay-broken", log);
    QProcess first;
    // A frame cut off by the end of the connection, then, on another connection, two frames
    // in one write of which the first is unbalanced.
    startHelper(first, "relay_client", {"raw", "relay-broken", R"({"x-category":"A"}\0{"x-category":"HA)"});
    // The checks go by index, so the clients run one after another.
    ASSERT_TRUE(finishedOk(first));
    QProcess second;
    startHelper(second, "relay_client", {"raw", "relay-broken", R"({"x":"{\0{"x-category":"C"}\0\0)"});
    ASSERT_TRUE(finishedOk(second));
    QProcess third;
    startHelper(third, "relay_client", {"send", "relay-broken", R"({"x-category":"D"})"});
    ASSERT_TRUE(finishedOk(third));
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 4; }));

    const auto received = log.copy();
    // The frames are A, the unbalanced one, C and D. The cut-off HA and the empty frame after C
    // are not passed on.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].messages, QStringList {R"({"x-category":"A"})"});
    EXPECT_EQ(received[1].frame, R"({"x":"{)");
    EXPECT_TRUE(received[1].messages.isEmpty());
    EXPECT_EQ(received[2].messages, QStringList {R"({"x-category":"C"})"});
    EXPECT_EQ(received[3].messages, QStringList {R"({"x-category":"D"})"});
    EXPECT_NE(TestEnvironment::readLog().find("Message is incomplete from client: "), std::string::npos);
}

TEST(LocalServerEventRelay, RepliesComeBackWithoutTerminator)
{
    RecordingHandler::Log log;
    auto relay = startedRelay("relay-reply", log);
    QProcess client;
    startHelper(client, "relay_client", {"query", "relay-reply", R"({"ask":"a}b"})"});
    ASSERT_TRUE(finishedOk(client));
    EXPECT_EQ(client.readAllStandardOutput(), QByteArray(R"({"echo":"a}b"})"));

    // No reply for a frame without a question: the client reads until the connection ends.
    relay->setMessageHandler(nullptr);
    QProcess unanswered;
    startHelper(unanswered, "relay_client", {"query", "relay-reply", R"({"ask":"x"})"});
    int exitCode = 0;
    // False alone could also mean a crash or a hang, so the exit code is checked as well.
    EXPECT_FALSE(finishedOk(unanswered, &exitCode));
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(unanswered.readAllStandardOutput().isEmpty());
    EXPECT_NE(TestEnvironment::readLog().find("Message data handler not set"), std::string::npos);
}

TEST(LocalServerEventRelay, StopKeepsOpenConnectionsAndRefusesNewOnes)
{
    RecordingHandler::Log log;
    QTemporaryDir dir;
    const QString stopFile = dir.filePath("stop");
    auto relay = startedRelay("relay-stop", log);
    QProcess client;
    startHelper(client, "relay_client", {"stream", "relay-stop", stopFile});
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 10; }));
    relay->stop();
    const std::size_t atStop = log.size();
    ASSERT_TRUE(waitUntil([&] { return log.size() >= atStop + 10; }));

    QProcess late;
    startHelper(late, "relay_client", {"query", "relay-stop", R"({"ask":"x"})"});
    EXPECT_FALSE(finishedOk(late));

    QFile(stopFile).open(QIODevice::WriteOnly);
    EXPECT_TRUE(finishedOk(client));
    EXPECT_TRUE(relay->start());
}

TEST(LocalServerEventRelay, ConcurrentClientsNeverOverlapInTheHandler)
{
    RecordingHandler::Log log;
    auto relay = startedRelay("relay-three", log);
    QProcess clients[3];
    // All clients are started before the first is waited for; otherwise they would run in turn and
    // never meet.
    for (QProcess &client : clients)
        startHelper(client, "relay_client", {"seq", "relay-three", "400", "0"});
    for (QProcess &client : clients)
        ASSERT_TRUE(finishedOk(client));
    ASSERT_TRUE(waitUntil([&] { return log.size() >= 1200; }));
    EXPECT_FALSE(log.overlapped);
}

TEST(LocalServerEventRelay, NoListenerCostsNoWaitAndDropsEachMessage)
{
    const QString clientLog = tempLog("relay-nolistener");
    QProcess client;
    const QString message = R"({"x-body":{"path":"/home/u/secret.txt"},"x-category":"HISTORY"})";
    startHelper(client, "relay_client", {"send", "relay-nobody", message, message}, clientLog);
    ASSERT_TRUE(finishedOk(client));
    const QString text = readFile(clientLog);
    // One error line for the outage, none per message: nothing was written or tried.
    EXPECT_EQ(text.count("Error while opening pipe relay-nobody : "), 1) << text.toStdString();
    EXPECT_EQ(text.count("Written bytes:"), 0);
    EXPECT_EQ(text.count("sending:"), 0);
    EXPECT_FALSE(text.contains("secret"));
}

TEST(LocalServerEventRelay, PeerThatNeverEndsAFrameIsDropped)
{
    RecordingHandler::Log log;
    auto relay = startedRelay("relay-endless", log);
    const QByteArray path = QFile::encodeName(Nembrik::LocalSocket::localServerPath("relay-endless"));
    std::atomic<bool> done {false};
    std::atomic<bool> closedByListener {false};
    // A thread of its own, because send and recv may block while the main thread has to keep the
    // event loop running.
    std::thread peer([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ::strcpy(address.sun_path, path.constData());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
            const std::string chunk(1 << 20, 'x');
            // Goes past the limit by a margin, since the socket buffers take data the listener has
            // not read: a limit of 4 MiB would give 13 chunks of 1 MiB.
            for (int sent = 0; sent <= DataHandlerThread::maxFrameSize / (1 << 20) + 8; ++sent) {
                // Without MSG_NOSIGNAL, sending on a closed connection would raise SIGPIPE and end
                // the test process.
                if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
                    closedByListener = true;
                    break;
                }
            }
            char byte;
            // If the buffers swallowed everything, the close shows here instead, as an end of data
            // or an error.
            if (!closedByListener)
                closedByListener = ::recv(fd, &byte, 1, 0) <= 0;
        }
        ::close(fd);
        done = true;
    });
    // join blocks, so it comes after the event loop has run until the peer is done.
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    peer.join();
    EXPECT_TRUE(closedByListener);
    EXPECT_EQ(log.size(), 0u);
    EXPECT_NE(TestEnvironment::readLog().find("bytes, connection dropped"), std::string::npos);
}

TEST(LocalServerEventRelay, StartOutcomes)
{
    RecordingHandler::Log log;
    const QString path = Nembrik::LocalSocket::localServerPath("relay-stale");
    // The socket lives in a folder of this user alone.
    struct stat folder {};
    // lstat looks at the entry itself, so a link in place of the folder would not pass for it.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A socket file whose listener died (as after kill -9) is taken over.
    {
        // Binding makes the socket file, and closing does not remove it, which leaves the path as
        // a killed listener would.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ::strcpy(address.sun_path, QFile::encodeName(path).constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(path));
    }
    auto relay = startedRelay("relay-stale", log);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);

    // A live listener keeps its name.
    QLocalServerEventRelay second("relay-stale", nullptr);
    EXPECT_FALSE(second.start());
    EXPECT_NE(TestEnvironment::readLog().find("Could not start server relay-stale : address in use"), std::string::npos);
    QProcess client;
    startHelper(client, "relay_client", {"send", "relay-stale", R"({"still":"first"})"});
    ASSERT_TRUE(finishedOk(client));
    EXPECT_TRUE(waitUntil([&] { return log.size() == 1; }));

    QLocalServerEventRelay unnamed("", nullptr);
    EXPECT_FALSE(unnamed.start());
    EXPECT_NE(TestEnvironment::readLog().find("Could not start server: invalid empty service name"), std::string::npos);

    // A plain file under the name is not a leftover socket: start must fail and leave it in place.
    QFile plain(Nembrik::LocalSocket::localServerPath("relay-plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QLocalServerEventRelay blocked("relay-plain", nullptr);
    EXPECT_FALSE(blocked.start());
    EXPECT_TRUE(QFile::exists(plain.fileName()));

    // A local socket address holds about a hundred bytes of path (108 on Linux), fewer than this
    // name alone.
    QLocalServerEventRelay tooLong(std::string(120, 'n'), nullptr);
    EXPECT_FALSE(tooLong.start());
}

TEST(LocalServerEventRelay, SocketPaths)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_EQ(Nembrik::LocalSocket::localServerPath("\\\\.\\pipe\\Contacts"), Nembrik::LocalSocket::localServerPath("Contacts"));
    EXPECT_TRUE(Nembrik::LocalSocket::localServerPath("Contacts").endsWith("/Contacts"));
    EXPECT_TRUE(Nembrik::LocalSocket::localServerPath("").isEmpty());

    // A runtime folder that others may enter is not used; the shared temporary folder is not either.
    QTemporaryDir open;
    // Readable and enterable by others gives mode 0705, which is enough to rule the folder out.
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                       | QFileDevice::ReadOther | QFileDevice::ExeOther));
    qputenv("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
    const QString path = Nembrik::LocalSocket::localServerPath("Contacts");
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    EXPECT_FALSE(path.startsWith(open.path() + "/")) << path.toStdString();
    EXPECT_NE(QFileInfo(path).path(), QDir::tempPath());
    struct stat folder {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Qt refuses a runtime folder that is not this user's alone and falls back to a folder of its own
// in the temporary folder; when that one is planted too, ours is used only while it is private.
TEST(LocalServerEventRelay, PlantedFallbackFolderIsNeverUsed)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const QString shared = temp.path() + "/shared";
    const QString qtFallback = temp.path() + "/runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    for (const QString &open : {shared, qtFallback}) {
        ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0700), 0);
        // mkdir's mode is cut by the umask, so chmod sets the open bits exactly.
        ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));
    qputenv("TMPDIR", QFile::encodeName(temp.path()));

    const QString ours = temp.path() + "/nembrik-runtime-" + QString::number(::geteuid());
    const QByteArray oursPath = QFile::encodeName(ours);
    const struct {
        const char *what;
        mode_t mode;
        uid_t owner;
    } planted[] = {{"open to everyone", 0777, ::geteuid()}, {"another user's", 0700, 65534}};
    for (const auto &p : planted) {
        SCOPED_TRACE(p.what);
        if (p.owner != ::geteuid() && ::geteuid() != 0)
            continue; // only root can give a folder away
        ASSERT_EQ(::mkdir(oursPath.constData(), 0700), 0);
        ASSERT_EQ(::chmod(oursPath.constData(), p.mode), 0);
        ASSERT_EQ(::chown(oursPath.constData(), p.owner, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(Nembrik::LocalSocket::localServerPath("Contacts"), QString());
        QLocalServer server;
        QString error;
        EXPECT_FALSE(Nembrik::LocalSocket::listen(server, "Contacts", &error));
        EXPECT_EQ(error, "no folder of this user alone for local sockets");
        // System entries include sockets, so a socket file left in the planted folder would be
        // seen.
        EXPECT_TRUE(QDir(ours).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
        // Clears the way for the next mkdir and, at the end, for the check with the folder absent.
        ASSERT_EQ(::rmdir(oursPath.constData()), 0);
    }
    // Absent, it is made private and used.
    EXPECT_EQ(Nembrik::LocalSocket::localServerPath("Contacts"), ours + "/Contacts");

    qputenv("XDG_RUNTIME_DIR", runtime);
    // A variable that was not set differs from an empty one, so it is removed rather than set to
    // nothing.
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

TEST(LocalServerEventRelay, PeerIsUsByTheEffectiveUid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a real uid other than the effective one needs root";
    // The uid change applies to the whole process, so it happens in a child and the result comes
    // back as exit code: 0 accepted, 1 refused, 2 setup failed.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A listener whose real uid is another than its effective one (a set-uid start): its
        // own peers are those of its effective uid, the owner of its socket folder.
        int pair[2];
        // Real uid 65534, effective and saved uid 0. _exit leaves without running the cleanup
        // copied from the parent.
        if (::setresuid(65534, 0, 0) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            ::_exit(2);
        ::_exit(Nembrik::LocalSocket::isPeerUs(pair[0]) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LocalServerEventRelay, ConnectionOfAnotherUserIsDroppedUnread)
{
    int pair[2];
    // Both ends belong to this process, so the peer's uid is known and needs no second user.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    uid_t peer = 0;
    EXPECT_TRUE(Nembrik::LocalSocket::peerHasUid(pair[0], ::geteuid(), &peer));
    EXPECT_EQ(peer, ::geteuid());
    EXPECT_FALSE(Nembrik::LocalSocket::peerHasUid(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root; the check itself is tested above";

    RecordingHandler::Log log;
    auto relay = startedRelay("relay-foreign", log);
    const QByteArray path = QFile::encodeName(Nembrik::LocalSocket::localServerPath("relay-foreign"));
    // Open the way for the other user, so that only the peer check stands in it.
    std::vector<std::pair<QByteArray, mode_t>> opened;
    // Walks from the socket's folder up to the root and lets others pass where they could not:
    // 0700 becomes 0711. The old modes are kept, special bits included, to be put back.
    for (QString dir = QFileInfo(QString::fromLocal8Bit(path)).path(); dir != "/"; dir = QFileInfo(dir).path()) {
        struct stat info {};
        const QByteArray encoded = QFile::encodeName(dir);
        ASSERT_EQ(::stat(encoded.constData(), &info), 0);
        if ((info.st_mode & S_IXOTH) == 0) {
            opened.emplace_back(encoded, info.st_mode & 07777);
            ASSERT_EQ(::chmod(encoded.constData(), (info.st_mode & 07777) | 0011), 0);
        }
    }
    // Connecting to a local socket needs write permission on its file.
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ::strcpy(address.sun_path, path.constData());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(11);
        // sizeof counts the closing null, so this is a complete frame and its absence from the log
        // is due to the peer check.
        const char frame[] = "{\"x-category\":\"CLOSE_RUNNING_APP\"}";
        (void)!::write(fd, frame, sizeof(frame));
        char reply[16];
        const ssize_t got = ::read(fd, reply, sizeof(reply)); // ends when the listener closes
        ::_exit(got <= 0 ? 0 : 12);
    }
    int status = 0;
    // Polled without blocking, so that the event loop keeps running for the relay in this process.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    // The folder modes go back before the assertions below can leave the test.
    for (const auto &[dir, mode] : opened)
        ::chmod(dir.constData(), mode);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(TestEnvironment::readLog().find("connection of another user dropped unread (uid 65534)"), std::string::npos);
    EXPECT_EQ(log.size(), 0u);
}
