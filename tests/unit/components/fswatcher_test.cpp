/*
 * Tests the folder watcher on real directories and the controller that gathers its reports into
 * sync requests. The watcher works on its own thread, so its signals are queued to the main thread
 * and the tests wait for conditions with a long limit, not for fixed times. The inotify calls can
 * be replaced, which lets tests provoke a full event queue or a lack of watches. Watcher tests
 * must first see a marker file reported, because changes made before the watches exist may go
 * unnoticed. The controller tests call its slots directly and end the quiet period by hand where
 * timing would matter.
 */
#include "components/fswatcher/FsWatcher.h"
#include "components/fswatcher/LocalUpdatesController.h"

#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Searches the log from a remembered size onwards, so that lines from earlier tests do not match.
bool logHas(const std::string &line, std::size_t from)
{
    return TestEnvironment::readLog().find(line, from) != std::string::npos;
}

const int kWaitMs = 60000; // an upper bound for conditions, never a pause

// What a watcher reported, gathered on the main thread through queued connections.
class Collector : public QObject
{
public:
    explicit Collector(FsWatcher *watcher)
    {
        // The queued connection moves the insert to the collector's thread. The sets are then used
        // on the main thread alone and need no lock, but they fill only while its event loop runs.
        connect(watcher, &FsWatcher::itemAdded, this, [this](const QString &p) { added << p; }, Qt::QueuedConnection);
        connect(watcher, &FsWatcher::itemDeleted, this, [this](const QString &p) { deleted << p; }, Qt::QueuedConnection);
        connect(watcher, &FsWatcher::itemUpdated, this, [this](const QString &p) { updated << p; }, Qt::QueuedConnection);
    }
    // Sets drop repeats and order, so the tests can ask whether a path was reported, not how often
    // or when.
    QSet<QString> added, deleted, updated;
};

int occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    // The search goes on one character after each hit, so overlapping hits count too: aa occurs
    // twice in aaa.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Like logHas, but waits for the text, since the watcher logs from its own thread.
bool logShows(std::size_t from, const std::string &text)
{
    return QTest::qWaitFor([&] { return TestEnvironment::readLog().find(text, from) != std::string::npos; },
                           kWaitMs);
}

// Gives each test a fresh root with a folder old, and a tree beside it that can be moved in or
// serve as a place not watched.
class FsWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath("Root");
        m_outside = m_dir.filePath("Outside");
        ASSERT_TRUE(QDir().mkpath(m_root + "/old"));
        ASSERT_TRUE(QDir().mkpath(m_outside + "/incoming/sub"));
        TestFiles::writeFile((m_outside + "/incoming/sub/in.txt").toStdString(), "x");
    }
    QString root(const QString &relative) const { return m_root + "/" + relative; }
    void write(const QString &relative, const char *content = "data")
    {
        TestFiles::writeFile(root(relative).toStdString(), content);
    }
    // Starts a watcher on the root; a marker file proves that its watches are in place.
    std::unique_ptr<FsWatcher> startWatcher(std::unique_ptr<Collector> &collector,
                                            Nembrik::InotifyCalls calls = Nembrik::InotifyCalls::system())
    {
        auto watcher = std::make_unique<FsWatcher>(nullptr, std::move(calls));
        collector = std::make_unique<Collector>(watcher.get());
        // The root is given with a trailing slash, yet the expected paths contain single slashes,
        // so the watcher has to normalise it.
        watcher->addDirectory(m_root + "/");
        EXPECT_TRUE(waitUntilWatching(*collector));
        return watcher;
    }
    // Makes new marker files until one is reported: the watches are in place from then on.
    bool waitUntilWatching(const Collector &collector)
    {
        int markers = 0;
        return QTest::qWaitFor(
            [&] {
                // Earlier markers are checked before a new one is made, because a report arrives
                // some time after its file. A marker made before the watch may never be reported,
                // so waiting for a single one could hang.
                for (int i = 0; i < markers; ++i)
                    if (collector.added.contains(root(QString("marker%1").arg(i))))
                        return true;
                write(QString("marker%1").arg(markers++));
                return false;
            },
            kWaitMs);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_outside;
};

// Goes through creating, changing, renaming and deleting, new folder trees, and trees moved in and
// out, all with one watcher.
TEST_F(FsWatcherTest, ReportsChangesAnywhereInTheTree)
{
    std::unique_ptr<Collector> seen;
    auto watcher = startWatcher(seen);

    write("a.txt");
    write("a.txt", "more");
    ASSERT_TRUE(QDir(m_root).rename("a.txt", "b.txt"));
    write("old/c.txt");
    ASSERT_TRUE(QFile::remove(root("old/c.txt")));
    // Folders made after the start: the file in the deepest one may come before its watch.
    ASSERT_TRUE(QDir().mkpath(root("new/deep/er")));
    // Written at once, possibly before the watcher has reached the new folder. It must then be
    // found by looking into the folder, not through an event.
    write("new/deep/er/f.txt");
    // A folder moved in brings its content and is watched from then on.
    ASSERT_TRUE(QDir().rename(m_outside + "/incoming", root("incoming")));
    write("incoming/sub/later.txt");

    // later.txt is the last file written, so its report is awaited before the others are checked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return seen->added.contains(root("incoming/sub/later.txt")) && seen->deleted.contains(root("old/c.txt")); },
        kWaitMs));
    for (const char *path : {"a.txt", "b.txt", "old/c.txt", "new", "new/deep", "new/deep/er", "new/deep/er/f.txt",
                             "incoming", "incoming/sub", "incoming/sub/in.txt", "incoming/sub/later.txt"})
        EXPECT_TRUE(seen->added.contains(root(path))) << path;
    EXPECT_TRUE(seen->updated.contains(root("a.txt")));
    EXPECT_TRUE(seen->deleted.contains(root("a.txt"))); // the old name of the rename
    // A rename counts as a deletion of the old name and an addition of the new one, never as a
    // deletion of the new name.
    EXPECT_FALSE(seen->deleted.contains(root("b.txt")));

    // A folder moved out is no longer watched; a folder deleted is forgotten.
    ASSERT_TRUE(QDir().rename(root("incoming"), m_outside + "/gone"));
    // The watch belongs to the directory itself and would follow it to its new place, so the
    // watcher has to remove it; otherwise this file would be reported under the old path.
    TestFiles::writeFile((m_outside + "/gone/sub/after.txt").toStdString(), "x");
    ASSERT_TRUE(QDir(root("new")).removeRecursively());
    // A marker for the end: once it is reported, the moves and deletions before it have been
    // handled.
    write("last.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->added.contains(root("last.txt")); }, kWaitMs));
    EXPECT_TRUE(seen->deleted.contains(root("incoming")));
    EXPECT_TRUE(seen->deleted.contains(root("new/deep/er/f.txt")));
    for (const QString &path : seen->added + seen->updated)
        EXPECT_FALSE(path.contains("after.txt")) << path.toStdString();

    watcher.reset(); // returns once the worker has stopped
}

TEST_F(FsWatcherTest, LogsAMissingFolderAndASecondFolder)
{
    const std::size_t from = TestEnvironment::readLog().size();
    // No collector is needed, as the failure shows in the log alone.
    FsWatcher missing;
    missing.addDirectory(m_dir.filePath("nowhere"));
    EXPECT_TRUE(logShows(from, "FSWatcher: could not open directory "));

    std::unique_ptr<Collector> seen;
    auto watcher = startWatcher(seen);
    // The second folder is refused with a log line. The test then changes both folders and waits
    // for the root's file, which shows that the first watch was not replaced.
    watcher->addDirectory(m_outside);
    EXPECT_TRUE(logShows(from, "to watch directories. Currently FsWatcherWin don't support more than one watch directory"));
    // The first folder stays watched, the second is not.
    TestFiles::writeFile((m_outside + "/o.txt").toStdString(), "x");
    write("r.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->added.contains(root("r.txt")); }, kWaitMs));
    EXPECT_FALSE(seen->added.contains(m_outside + "/o.txt"));
}

TEST_F(FsWatcherTest, QueueOverflowReportsTheRootAsChanged)
{
    // The read that carries the creation of "lost" loses its events to the kernel's overflow
    // record, as a full queue does.
    Nembrik::InotifyCalls calls = Nembrik::InotifyCalls::system();
    const auto systemRead = calls.read;
    // Wraps the real read and walks through the records it returned: a fixed header followed by
    // event.len bytes of zero-padded name. A batch that contains the name lost is replaced as a
    // whole.
    calls.read = [systemRead](int fd, void *buffer, size_t size) -> ssize_t {
        const ssize_t length = systemRead(fd, buffer, size);
        bool carriesLost = false;
        // The size is cast to a signed type so that a failed read, with length -1, skips the loop
        // and is passed on unchanged.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            // Copied out because the buffer gives no promise about alignment.
            std::memcpy(&event, static_cast<char *>(buffer) + at, sizeof event);
            carriesLost |= event.len > 0 && std::strcmp(static_cast<char *>(buffer) + at + sizeof event, "lost") == 0;
            at += sizeof event + event.len;
        }
        if (!carriesLost)
            return length;
        inotify_event overflow{};
        // The kernel marks an overflow with the watch descriptor -1, as it belongs to no single
        // watch.
        overflow.wd = -1;
        overflow.mask = IN_Q_OVERFLOW;
        std::memcpy(buffer, &overflow, sizeof overflow);
        // A length of one record makes the reader see the overflow and nothing else of the batch.
        return sizeof overflow;
    };
    std::unique_ptr<Collector> seen;
    auto watcher = startWatcher(seen, calls);
    // The markers of the start passed through the replaced read untouched.
    EXPECT_FALSE(seen->updated.contains(m_root));

    ASSERT_TRUE(QDir().mkpath(root("lost/deeper")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->updated.contains(m_root); }, kWaitMs));
    // Shows that the creation event was really swallowed; the folder became known through the
    // recovery and not through its own event.
    EXPECT_FALSE(seen->added.contains(root("lost")));

    // Watching goes on, also in the folders whose creation was lost.
    write("lost/deeper/y.txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen->added.contains(root("lost/deeper/y.txt")); }, kWaitMs));
}

// Fills the real queue. The reader is stopped at a gate in front of its read call, the test makes
// more events than fit, and then the gate opens.
TEST_F(FsWatcherTest, ARealQueueOverflowIsReported)
{
    // The reader is held while more events than the kernel queue holds are made.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        // armed asks the next read to stop; that read clears it and closes the gate, so later
        // reads pass freely once the gate is open again.
        bool armed = false, open = true;
    };
    // Shared with the replaced read, which the watcher's thread may still be using.
    auto gate = std::make_shared<Gate>();
    Nembrik::InotifyCalls calls = Nembrik::InotifyCalls::system();
    const auto systemRead = calls.read;
    calls.read = [systemRead, gate](int fd, void *buffer, size_t size) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        if (gate->armed) {
            gate->armed = false;
            gate->open = false;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        // Released before the real read, which can block for a long time; holding it would keep
        // the test from arming the gate.
        lock.unlock();
        return systemRead(fd, buffer, size);
    };
    int queueSize = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueSize;
    // A value of 0 means the limit could not be read. Both that and a very large limit skip the
    // test.
    if (queueSize <= 0 || queueSize > 100000)
        GTEST_SKIP() << "kernel queue of " << queueSize << " events: too large to fill cheaply";
    std::unique_ptr<Collector> seen;
    auto watcher = startWatcher(seen, calls);
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->armed = true;
        lock.unlock();
        // This change brings the reader to its next read. The lock is free meanwhile, so that the
        // reader can take it.
        write("first.txt");
        lock.lock();
        // The condition is checked before waiting, so it does not matter whether the reader
        // reached the gate before the lock was taken again.
        gate->changed.wait(lock, [&] { return !gate->open; });
    }
    // Creating and writing a file queues two events.
    int queued = 0;
    // For a limit of 16384 the loop makes 8193 files, which is 16386 events, two more than fit.
    for (int i = 0; queued <= queueSize; ++i, queued += 2)
        write(QString("burst%1").arg(i), "x");
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // Lost events cannot be named, so the root is reported as changed and stands for the whole
    // tree.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen->updated.contains(m_root); }, kWaitMs));
}

TEST_F(FsWatcherTest, RunningOutOfWatchesIsLoggedOnceAndWatchingGoesOn)
{
    // The root gets its watch; every other folder finds the limit reached.
    const std::string rootPath = m_root.toStdString();
    Nembrik::InotifyCalls calls = Nembrik::InotifyCalls::system();
    const auto systemAdd = calls.addWatch;
    calls.addWatch = [systemAdd, rootPath](int fd, const char *path, uint32_t mask) {
        // The watcher must ask for the root without the trailing slash it was given, or the root
        // would be refused as well.
        if (path == rootPath)
            return systemAdd(fd, path, mask);
        // The error inotify gives when the user's limit of watches is reached.
        errno = ENOSPC;
        return -1;
    };
    // Several folders are refused at the start, and more once fresh/one is made, so a message per
    // folder would be counted more than once.
    ASSERT_TRUE(QDir().mkpath(root("old/two")));
    const std::size_t from = TestEnvironment::readLog().size();
    std::unique_ptr<Collector> seen;
    auto watcher = startWatcher(seen, calls);

    ASSERT_TRUE(QDir().mkpath(root("fresh/one")));
    write("after.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->added.contains(root("after.txt")); }, kWaitMs));
    // The root's own watch still reports its direct children. What lies inside fresh is not
    // checked, as that folder has no watch.
    EXPECT_TRUE(seen->added.contains(root("fresh")));
    EXPECT_EQ(occurrences(TestEnvironment::readLog().substr(from), "out of inotify watches"), 1);
}

// Follows a large burst from the file system through the watcher to a single sync request. The
// archive is built outside the root, so that the watcher sees the unpacking alone.
TEST_F(FsWatcherTest, UnpackingTenThousandFilesGivesOneRequestWithEveryFile)
{
    // An archive of 10 folders of 1000 files, unpacked into the root by tar in one go.
    const QString staging = m_dir.filePath("staging");
    // Collects 10 folders and 10000 files, 10010 paths in all.
    QStringList expected;
    for (int folder = 0; folder < 10; ++folder) {
        const QString name = QString("folder%1").arg(folder);
        ASSERT_TRUE(QDir().mkpath(staging + "/" + name));
        expected << root(name);
        for (int file = 0; file < 1000; ++file) {
            const QString relative = QString("%1/file%2.txt").arg(name).arg(file);
            TestFiles::writeFile((staging + "/" + relative).toStdString(), "content");
            expected << root(relative);
        }
    }
    const QString archive = m_dir.filePath("files.tar");
    ASSERT_EQ(QProcess::execute("tar", {"-cf", archive, "-C", staging, "."}), 0);

    FsWatcher watcher;
    LocalUpdatesController controller(nullptr, 24 * 3600 * 1000); // flushed by the test
    QSignalSpy requests(&controller, &LocalUpdatesController::refreshRequest);
    QObject::connect(&watcher, &FsWatcher::itemAdded, &controller, &LocalUpdatesController::itemAdded, Qt::QueuedConnection);
    QObject::connect(&watcher, &FsWatcher::itemDeleted, &controller, &LocalUpdatesController::itemDeleted, Qt::QueuedConnection);
    QObject::connect(&watcher, &FsWatcher::itemUpdated, &controller, &LocalUpdatesController::itemUpdated, Qt::QueuedConnection);
    // Queued signals arrive in the order of connection, so a path found here is already known to
    // the controller.
    Collector seen(&watcher); // connected last: what it saw, the controller saw first
    watcher.addDirectory(m_root);
    ASSERT_TRUE(waitUntilWatching(seen));

    ASSERT_EQ(QProcess::execute("tar", {"-xf", archive, "-C", m_root}), 0);
    // Every file arrives by name unless the kernel queue overflowed, which reports the root.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return seen.updated.contains(m_root) || seen.added.contains(expected.back()); }, kWaitMs));
    // The last file alone proves little, since tar may unpack in another order; the second wait
    // goes through all expected paths.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (seen.updated.contains(m_root))
                return true;
            for (const QString &path : expected)
                if (!seen.added.contains(path))
                    return false;
            return true;
        },
        kWaitMs));
    // The delay is a day, so a request at this point would mean that the controller did not wait.
    EXPECT_EQ(requests.count(), 0);

    const std::size_t from = TestEnvironment::readLog().size();
    controller.sendRefreshSignal();
    ASSERT_EQ(requests.count(), 1);
    if (seen.updated.contains(m_root)) {
        std::cout << "[ note ] the notification queue overflowed; the root was requested\n";
    } else {
        // Every file and folder of the archive counts (the watcher may add the folders' parents).
        const std::string log = TestEnvironment::readLog();
        // The number follows the 14 characters of the searched text, and stoll stops at the first
        // character that is not a digit.
        const std::size_t line = log.find("Request sync: ", from);
        ASSERT_NE(line, std::string::npos);
        // Not an exact match, because marker files from the start are counted too.
        EXPECT_GE(std::stoll(log.substr(line + 14)), static_cast<long long>(expected.size())) << log.substr(line, 40);
    }
    // Gives a second, queued request the chance to arrive before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count(), 1);
}

// --- LocalUpdatesController ----------------------------------------------------------------------

const int kNever = 24 * 3600 * 1000; // a delay the test replaces by sendRefreshSignal

// Follows what the controller remembers between two requests: a path counts once, and something
// created and deleted in the same period cancels out.
TEST(LocalUpdatesControllerTest, CollectsEachPathOnceAndForgetsWhatCameAndWent)
{
    LocalUpdatesController controller(nullptr, kNever);
    QSignalSpy requests(&controller, &LocalUpdatesController::refreshRequest);

    controller.itemAdded("/r/temp");
    controller.itemDeleted("/r/temp");
    controller.sendRefreshSignal();
    // Nothing is left to sync, so even a forced send makes no request.
    EXPECT_EQ(requests.count(), 0);

    const std::size_t from = TestEnvironment::readLog().size();
    // A hundred reports of one path make one item in the request.
    for (int i = 0; i < 100; ++i)
        controller.itemUpdated("/r/same");
    controller.sendRefreshSignal();
    ASSERT_EQ(requests.count(), 1);
    EXPECT_TRUE(logHas("Request sync: 1 items changed", from));

    controller.itemDeleted("/r/old");
    controller.itemAdded("/r/new");
    // The update of a file just added does not count again, so the total is two: old and new.
    controller.itemUpdated("/r/new");
    const std::size_t second = TestEnvironment::readLog().size();
    controller.sendRefreshSignal();
    ASSERT_EQ(requests.count(), 2);
    EXPECT_TRUE(logHas("Request sync: 2 items changed", second));

    // Created, changed and removed within one collection: the change still asks for a pass.
    controller.itemAdded("/r/brief");
    controller.itemUpdated("/r/brief");
    controller.itemDeleted("/r/brief");
    controller.sendRefreshSignal();
    EXPECT_EQ(requests.count(), 3);
}

// Changes reported during a block are kept, and sent together when it ends. With a delay of 0 each
// change outside a block is sent within the call.
TEST(LocalUpdatesControllerTest, BlockedChangesWaitForUnblock)
{
    LocalUpdatesController controller(nullptr, 0);
    QSignalSpy requests(&controller, &LocalUpdatesController::refreshRequest);

    controller.itemAdded("/r/a");
    EXPECT_EQ(requests.count(), 1); // no delay: sent at once

    controller.blockRefreshRequests();
    controller.itemAdded("/r/b");
    controller.itemDeleted("/r/c");
    EXPECT_EQ(requests.count(), 1);
    const std::size_t from = TestEnvironment::readLog().size();
    // b and c go out in one request of two items. a is not among them, as it left with the first
    // request.
    controller.unblockRefreshRequests();
    ASSERT_EQ(requests.count(), 2);
    EXPECT_TRUE(logHas("Request sync: 2 items changed", from));

    controller.blockRefreshRequests();
    controller.itemUpdated("/r/d");
    // Discarding leaves nothing for the unblock to send, so the count stays at 2.
    controller.discardPendingChanges();
    controller.unblockRefreshRequests();
    EXPECT_EQ(requests.count(), 2);
    const std::size_t last = TestEnvironment::readLog().size();
    controller.itemUpdated("/r/e");
    ASSERT_EQ(requests.count(), 3);
    EXPECT_TRUE(logHas("Request sync: 1 items changed", last)); // the discarded change is gone
}

TEST(LocalUpdatesControllerTest, AQuietPeriodEndingDuringABlockWaitsForTheUnblock)
{
    LocalUpdatesController controller(nullptr, kNever);
    QSignalSpy requests(&controller, &LocalUpdatesController::refreshRequest);
    controller.itemAdded("/r/a");  // the quiet period runs
    controller.blockRefreshRequests(); // a pass starts
    // The block holds back this signal too, but the change must not be lost with it: the unblock
    // sends it at once and does not start another quiet period.
    controller.sendRefreshSignal(); // the quiet period ends during the pass
    EXPECT_EQ(requests.count(), 0);
    controller.unblockRefreshRequests();
    ASSERT_EQ(requests.count(), 1);
}

// Two changes close together share one request, sent when the delay has run out without any call
// from the test.
TEST(LocalUpdatesControllerTest, TheQuietPeriodStartsWithTheFirstChange)
{
    LocalUpdatesController controller(nullptr, 1);
    QSignalSpy requests(&controller, &LocalUpdatesController::refreshRequest);
    controller.itemAdded("/r/a");
    controller.itemAdded("/r/b");
    // The timer needs the event loop, which has not run since the first change, so no request can
    // have come even with a delay of 1 ms.
    EXPECT_EQ(requests.count(), 0);
    const std::size_t from = TestEnvironment::readLog().size();
    ASSERT_TRUE(requests.wait(kWaitMs));
    EXPECT_TRUE(logHas("Request sync: 2 items changed", from));
}

} // namespace
