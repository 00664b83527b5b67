// Sync-process runs that meet a fault of the machine: a full disk, a cancel while a request
// waits, damaged or locked caches, a kill at a bad moment. Each ends with a status that says so
// and leaves both sides whole; the next passes recover.

#include "SyncProcessFixture.h"

#include "platform/filesystem/FileSystemOS.h"

#include "DeepTree.h"
#include "TinyTmpfs.h"

#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

namespace {

// Fills the file system of folder until a write fails with ENOSPC.
bool fillUp(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + "/filler");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    // The page cache may hold a part of a block: one byte at a time until nothing fits.
    while (full && ::write(fd, "x", 1) == 1) {
    }
    ::close(fd);
    return full;
}

} // namespace

TEST_F(SyncProcessTest, FullConfigurationFolderIsReportedAsNoSpace)
{
    const QString configFolder = m_home.filePath(".config/Acme/Box");
    ASSERT_TRUE(QDir().mkpath(configFolder));
    TinyTmpfs disk(configFolder.toStdString(), "size=256k");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The log has a disk of its own, so the refusal can be read.
    ASSERT_TRUE(QDir().mkpath(configFolder + "/logs"));
    TinyTmpfs logDisk((configFolder + "/logs").toStdString(), "size=1m");
    ASSERT_TRUE(logDisk.mounted());
    login();
    ASSERT_TRUE(fillUp(configFolder));

    EXPECT_EQ(runSyncProcess(), 6) << syncLog(); // ClientQuotaExceeded: local space
    const std::string log = syncLog();
    const auto refusal = log.find("main: cannot write the lock file ");
    ASSERT_NE(refusal, std::string::npos) << log;
    EXPECT_EQ(log.find(".lock: No space left on device: exiting...", refusal),
              log.find('\n', refusal) - std::strlen(".lock: No space left on device: exiting..."))
        << log; // the path (shown as the privacy filter shows it), then the reason
    EXPECT_EQ(log.find("another sync process is running"), std::string::npos) << log;
    const std::string err = takeStandardError();
    EXPECT_NE(err.find("cannot write the lock file " + configFolder.toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find("Acme-BoxApp-SingleApplication-sync.lock: No space left on device: no pass"),
              std::string::npos)
        << err;
}

// Cancel reaches a pass whose request waits on a silent server, whichever request it is.
class CancelDuringRequest : public SyncProcessTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(CancelDuringRequest, EndsThePassAtOnce)
{
    service.seedTree({{{"file", "a.txt"}, {"content", "a\n"}}}, 0, kUser);
    login();
    service.injectDelay(GetParam(), "", 300000);
    auto running = startSyncProcess();
    // The delay is taken off the list once a request has met it.
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return service.state()["faults"].empty(); }, 60000))
        << syncLog();
    EXPECT_EQ(runSyncProcess({"--cancel"}), 1);
    EXPECT_EQ(exitCode(*running), 11) << syncLog();
    const std::string log = syncLog();
    EXPECT_NE(log.find("Refresh ended with status Cancelled"), std::string::npos);
    // Ended by the cancel, not by the idle watchdog long after it.
    EXPECT_EQ(log.find("Reply timeout"), std::string::npos) << log;

    service.clearFaults();
    pass();
    expectInSync({{"a.txt", "a\n"}});
}

INSTANTIATE_TEST_SUITE_P(Requests, CancelDuringRequest,
                         ::testing::Values("/sapi/subscription/plan", "/sapi/profile/changes",
                                           "/sapi/media"),
                         [](const auto &info) {
                             const std::string path = info.param;
                             std::string name;
                             for (char c : path.substr(path.rfind('/') + 1))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

namespace {

// The cache file of a table in the user's cache folder ("" until a pass made it).
QString cacheFile(const QTemporaryDir &home, const char *table)
{
    QDirIterator it(home.filePath(".config/Acme/Box/cache"), {QString::fromLatin1(table) + ".db"},
                    QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

enum class Damage { CutInHalf, GarbageHeader, NotADatabase, DamagedPage, DamagedPageTimesKept, Deleted };

void damage(const QString &path, Damage how)
{
    QFile file(path);
    switch (how) {
    case Damage::CutInHalf:
        ASSERT_TRUE(file.resize(file.size() / 2));
        break;
    case Damage::GarbageHeader:
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, '\x5a'));
        break;
    case Damage::NotADatabase:
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("these are not the rows you are looking for\n");
        break;
    case Damage::DamagedPage:
    case Damage::DamagedPageTimesKept: {
        // A page in the middle of the table: the header still reads, the rows do not.
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GE(file.size(), 4 * 4096) << "too few pages to damage one inside";
        ASSERT_TRUE(file.seek((file.size() / 4096 / 2) * 4096));
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        if (how == Damage::DamagedPageTimesKept) {
            // Size and times as they were: only the change time tells.
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        break;
    }
    case Damage::Deleted:
        ASSERT_TRUE(file.remove());
        break;
    }
}

struct CacheDamage
{
    const char *name;
    std::vector<const char *> tables;
    Damage how;
};
void PrintTo(const CacheDamage &damage, std::ostream *out)
{
    *out << damage.name;
}

} // namespace

// A cache that cannot be used is moved aside and the pass syncs again as a first sync: twins
// are matched, nothing is deleted on either side, and the pass after it finds nothing to do.
class DamagedCache : public SyncProcessTest, public ::testing::WithParamInterface<CacheDamage>
{
};

TEST_P(DamagedCache, IsRebuiltByTheNextPass)
{
    Tree seeded;
    nlohmann::json tree = nlohmann::json::array();
    nlohmann::json docs = nlohmann::json::array();
    for (int i = 0; i < 40; ++i) { // enough rows for a cache of several pages
        const std::string name = "f" + std::to_string(i) + ".txt";
        docs.push_back({{"file", name}, {"content", name + "\n"}});
        seeded["Docs/" + name] = name + "\n";
    }
    tree.push_back({{"folder", "Docs"}, {"children", docs}});
    tree.push_back({{"file", "top.txt"}, {"content", "top\n"}});
    seeded["Docs/"] = "";
    seeded["top.txt"] = "top\n";
    service.seedTree(tree, 0, kUser);
    login();
    pass();
    writeLocal("mine.txt", "made here\n");
    pass();
    seeded["mine.txt"] = "made here\n";
    expectInSync(seeded);
    passFindsNothingToDo(); // the caches as they passed their check, untouched since

    for (const char *table : GetParam().tables) {
        const QString path = cacheFile(m_home, table);
        ASSERT_FALSE(path.isEmpty()) << table;
        damage(path, GetParam().how);
    }
    // A change on each side while the cache is damaged.
    writeLocal("later.txt", "later here\n");
    service.addFile("remote.txt", "from the other device\n", 0, kUser);
    seeded["later.txt"] = "later here\n";
    seeded["remote.txt"] = "from the other device\n";

    pass();
    expectInSync(seeded);
    for (const char *name : {"top.txt", "mine.txt", "later.txt", "remote.txt"})
        EXPECT_EQ(serverFilesNamed(name), 1) << name;
    if (GetParam().how != Damage::Deleted) {
        EXPECT_NE(syncLog().find("is damaged, moving it aside"), std::string::npos) << syncLog();
        for (const char *table : GetParam().tables)
            EXPECT_TRUE(QFile::exists(cacheFile(m_home, table) + ".back")) << table;
    }
    passFindsNothingToDo();
}

INSTANTIATE_TEST_SUITE_P(
    Caches, DamagedCache,
    ::testing::Values(CacheDamage{"ItemsCutInHalf", {"media_items"}, Damage::CutInHalf},
                      CacheDamage{"FoldersWithGarbageHeader", {"folder_items"}, Damage::GarbageHeader},
                      CacheDamage{"ItemsNotADatabase", {"media_items"}, Damage::NotADatabase},
                      CacheDamage{"IncomingNotADatabase", {"incoming_media_items"}, Damage::NotADatabase},
                      CacheDamage{"ItemsWithADamagedPage", {"media_items"}, Damage::DamagedPage},
                      CacheDamage{"ItemsWithADamagedPageAndTheirTimes", {"media_items"},
                                  Damage::DamagedPageTimesKept},
                      CacheDamage{"FolderCacheDeleted", {"folder_items"}, Damage::Deleted},
                      CacheDamage{"AllCachesDeleted",
                                  {"folder_items", "media_items", "incoming_folder_items",
                                   "incoming_media_items"},
                                  Damage::Deleted}),
    [](const auto &info) { return std::string(info.param.name); });

// Another program holds the items cache's write lock for the whole pass: the pass waits a
// bounded time, fails, and has made no server item it could not record.
TEST_F(SyncProcessTest, LockedCacheFailsThePassWithoutASecondItem)
{
    login();
    pass();
    writeLocal("new.txt", "new\n");
    QProcess locker;
    locker.start(QStringLiteral(TEST_BIN_DIR "/store_locker"), {cacheFile(m_home, "media_items")});
    ASSERT_TRUE(locker.waitForStarted());
    ASSERT_TRUE(locker.waitForReadyRead(30000)) << locker.readAllStandardError().toStdString();
    ASSERT_EQ(locker.readLine().trimmed().toStdString(), "locked") << locker.readAllStandardError().toStdString();

    EXPECT_EQ(runSyncProcess(), 19) << syncLog(); // FatalError: the cache cannot record the pass
    EXPECT_NE(syncLog().find("database is locked"), std::string::npos) << syncLog();
    EXPECT_EQ(serverFilesNamed("new.txt"), 0);

    locker.closeWriteChannel();
    ASSERT_TRUE(locker.waitForFinished());
    pass();
    expectInSync({{"new.txt", "new\n"}});
    EXPECT_EQ(serverFilesNamed("new.txt"), 1);
    passFindsNothingToDo();
}

// Killed while the new item waits to be recorded (the cache is locked by another program): no
// server item may be left that the next pass does not know, so the next pass makes only one.
TEST_F(SyncProcessTest, KillWhileTheNewItemWaitsForTheCacheLeavesNoSecondItem)
{
    login();
    pass();
    const std::string up = bytes(1024 * 1024 + 3, 7);
    writeLocal("up.bin", up);
    QProcess locker;
    locker.start(QStringLiteral(TEST_BIN_DIR "/store_locker"), {cacheFile(m_home, "media_items")});
    ASSERT_TRUE(locker.waitForReadyRead(30000)) << locker.readAllStandardError().toStdString();

    auto killed = startSyncProcess();
    // The item's metadata went out, or the pass gave up before that.
    ASSERT_TRUE(MessageRecorder::waitUntil(
        [&] {
            return killed->state() == QProcess::NotRunning
                || service.requestLog().find("action=save-metadata") != std::string::npos;
        },
        60000));
    if (killed->state() != QProcess::NotRunning) // a pid of 0 would be this process group
        ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    exitCode(*killed);
    locker.closeWriteChannel();
    ASSERT_TRUE(locker.waitForFinished());

    pass();
    expectInSync({{"up.bin", up}});
    EXPECT_EQ(serverFilesNamed("up.bin"), 1);
    passFindsNothingToDo();
}

// Killed once the service has made a new item and before its reply is read. A file's id exists
// only in that reply, so that item stays incomplete on the service (which lists no incomplete
// item and has no request that finds one by name) and the next pass makes one item that holds
// the file; a new folder is complete at once and is matched as a twin of the local one.
TEST_F(SyncProcessTest, KillBeforeTheNewItemsIdArrivesLeavesOneItem)
{
    struct NewItem
    {
        const char *name;
        const char *path;
        const char *action;
        bool folder;
    };
    const auto liveItems = [this](const NewItem &item) {
        int count = 0;
        const nlohmann::json state = service.state();
        for (const auto &entry : state[item.folder ? "folders" : "files"])
            count += entry["name"].get<std::string>() == item.name && entry["trashed"].get<int64_t>() == 0
                     && (item.folder || entry["complete"].get<bool>());
        return count;
    };
    login();
    pass();
    const std::string up = bytes(300000, 9);
    Tree expected;
    for (const NewItem &item : {NewItem{"up.bin", "/sapi/upload/*", "save-metadata", false},
                                NewItem{"NewDir", "/sapi/media/folder", "save", true}}) {
        SCOPED_TRACE(item.name);
        if (item.folder) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(local(item.name))));
            expected[std::string(item.name) + "/"] = "";
        } else {
            writeLocal(item.name, up);
            expected[item.name] = up;
        }
        const int64_t hold = service.holdReply(item.path, item.action, "POST");
        auto killed = startSyncProcess();
        ASSERT_TRUE(MessageRecorder::waitUntil(
            [&] { return killed->state() == QProcess::NotRunning || service.waitHeld(hold, 200); }, 60000));
        ASSERT_EQ(killed->state(), QProcess::Running) << syncLog();
        ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
        exitCode(*killed);
        service.releaseHold(hold);

        pass();
        expectInSync(expected);
        EXPECT_EQ(liveItems(item), 1);
        passFindsNothingToDo();
        EXPECT_EQ(liveItems(item), 1);
    }
    EXPECT_LE(serverFilesNamed("up.bin"), 2); // the killed pass's incomplete item at most
}

namespace {

// The status and size of each row of the items cache by name, as another program reads the
// file: only what the pass committed.
std::map<std::string, std::pair<int, int64_t>> committedRows(const QString &db)
{
    std::map<std::string, std::pair<int, int64_t>> rows;
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT name, status, size FROM media_items", -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows[reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))] = {sqlite3_column_int(stmt, 1),
                                                                                       sqlite3_column_int64(stmt, 2)};
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return rows;
}

enum class Transfer { NewUploads, NewDownloads, ChangedDownloads };

struct BatchKill
{
    const char *name;
    Transfer transfer;
    const char *path;
    const char *action;
    const char *method;
    // The held request is that of the held-th file (the files go smallest first); the status and
    // size of the rows the committed cache then holds for the file before it and for it.
    int held;
    std::optional<std::pair<int, int64_t>> before;
    std::optional<std::pair<int, int64_t>> current;
};
void PrintTo(const BatchKill &kill, std::ostream *out)
{
    *out << kill.name;
}

} // namespace

// Killed while the cache writes of the transfer loop wait in an open transaction (the batch never
// commits on time here, only where an action needs its writes on disk): what the killed pass did
// on either side is found again by the next pass, which makes no second server item, fetches no
// file it already placed, and leaves both sides equal.
class KillWithOpenBatch : public SyncProcessTest, public ::testing::WithParamInterface<BatchKill>
{
};

TEST_P(KillWithOpenBatch, NextPassSettlesWithNothingTwice)
{
    const BatchKill &kill = GetParam();
    const bool upload = kill.transfer == Transfer::NewUploads;
    constexpr int kFiles = 8;
    const auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
    const auto content = [](int i, std::size_t extra) { return bytes(1000 * static_cast<std::size_t>(i) + extra, i); };
    m_env.insert("NEMBRIK_CACHE_BATCH_MS", "3600000");
    std::vector<std::string> ids;
    for (int i = 1; kill.transfer == Transfer::ChangedDownloads && i <= kFiles; ++i)
        ids.push_back(service.addFile(name(i), content(i, 0), 0, kUser));
    login();
    pass();
    Tree expected;
    for (int i = 1; i <= kFiles; ++i) {
        expected[name(i)] = content(i, ids.empty() ? 0 : 500);
        if (upload)
            writeLocal(name(i), expected[name(i)]);
        else if (ids.empty())
            service.addFile(name(i), expected[name(i)], 0, kUser);
        else
            service.changeFile(ids[static_cast<std::size_t>(i - 1)], expected[name(i)]);
    }
    // The killed pass's scan comes seconds later, so the next one is not sent these files again.
    service.control("clock", {{"advanceMs", 2000}});
    // The first held - 1 requests of the kind pass, the next one is held.
    service.control("fault", {{"kind", "delay"}, {"path", kill.path}, {"action", kill.action},
                              {"method", kill.method}, {"delay_ms", 0}, {"count", kill.held - 1}});
    const int64_t hold = service.holdReply(kill.path, kill.action, kill.method);
    auto killed = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil(
        [&] { return killed->state() == QProcess::NotRunning || service.waitHeld(hold, 200); }, 60000));
    ASSERT_EQ(killed->state(), QProcess::Running) << syncLog();
    const auto rows = committedRows(cacheFile(m_home, "media_items"));
    const auto row = [&rows](const std::string &file) {
        const auto found = rows.find(file);
        return found == rows.end() ? std::nullopt : std::optional<std::pair<int, int64_t>>(found->second);
    };
    EXPECT_EQ(row(name(kill.held - 1)), kill.before);
    EXPECT_EQ(row(name(kill.held)), kill.current);
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    exitCode(*killed);
    service.releaseHold(hold);

    std::map<std::string, Nembrik::FileStat> placed;
    for (int i = 1; !upload && i < kill.held; ++i)
        ASSERT_EQ(Nembrik::FileSystemOS::getFileStat(local(name(i)), &placed[name(i)]), 0) << name(i);
    pass();
    expectInSync(expected);
    for (int i = 1; i <= kFiles; ++i) {
        const bool halfMade = upload && std::string(kill.action) == "save-metadata" && i == kill.held;
        EXPECT_EQ(serverFilesNamed(name(i)), halfMade ? 2 : 1) << name(i); // the killed pass's incomplete item
    }
    for (const auto &[file, before] : placed) {
        Nembrik::FileStat now;
        ASSERT_EQ(Nembrik::FileSystemOS::getFileStat(local(file), &now), 0) << file;
        EXPECT_EQ(now.st_ino, before.st_ino) << file << " was fetched again";
    }
    passFindsNothingToDo();
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, KillWithOpenBatch,
    ::testing::Values(
        // The final row of the file before waits; the new row of the held one too.
        BatchKill{"UploadAtSaveMetadata", Transfer::NewUploads, "/sapi/upload/*", "save-metadata", "POST", 5,
                  std::pair<int, int64_t>{4, 4000}, std::nullopt},
        // The row with the server id is on disk before the content goes up.
        BatchKill{"UploadAtData", Transfer::NewUploads, "/sapi/upload/*", "save", "POST", 5,
                  std::pair<int, int64_t>{1, 4000}, std::pair<int, int64_t>{4, 5000}},
        // No row of a file downloaded so far is on disk, and no incoming change is gone.
        BatchKill{"DownloadAtData", Transfer::NewDownloads, "/sapi/download/file", "get", "GET", 6, std::nullopt,
                  std::nullopt},
        // A file replaced has its new row on disk before the next one comes.
        BatchKill{"ChangedDownloadAtData", Transfer::ChangedDownloads, "/sapi/download/file", "get", "GET", 6,
                  std::pair<int, int64_t>{1, 5500}, std::pair<int, int64_t>{1, 6000}}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

std::size_t occurrences(const std::string &text, const std::string &what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

// Server names that no local file can carry: a NUL byte (escaped in the reply) and more bytes
// than a file system takes. Each is refused with a line that says why, nothing of them is
// downloaded or left in the spool, and the rest of the account syncs.
TEST_F(SyncProcessTest, NamesNoFileSystemTakesAreRefusedAndTheRestSyncs)
{
    const std::string withNul("bad\0name.txt", 12);
    const std::string tooLong = std::string(296, 'n') + ".txt";
    service.seedTree({{{"file", "ok.txt"}, {"content", "fine\n"}},
                      {{"file", withNul}, {"content", "nul\n"}},
                      {{"file", tooLong}, {"content", bytes(300000, 8)}},
                      {{"folder", std::string("Dir\0x", 5)}, {"children", {{{"file", "in.txt"}, {"content", "in\n"}}}}}},
                     0, kUser);
    login();
    pass();
    EXPECT_EQ(localTree(), (Tree{{"ok.txt", "fine\n"}}));
    const std::string log = syncLog();
    EXPECT_EQ(occurrences(log, "the name holds a NUL byte"), 2u) << log;
    EXPECT_EQ(occurrences(log, "the name is longer than 255 bytes"), 1u) << log;
    EXPECT_EQ(occurrences(service.requestLog(), "/sapi/download/file"), 1u);
    QDirIterator spool(m_home.filePath(".config/Acme/Box/cache"), QDir::Files, QDirIterator::Subdirectories);
    while (spool.hasNext())
        EXPECT_FALSE(spool.next().contains("/dovaris_spool/")) << spool.filePath().toStdString();

    passFindsNothingToDo();
    EXPECT_EQ(occurrences(service.requestLog(), "/sapi/download/file"), 1u);
}

// Trees deeper than a path can name, made here and by another device: every pass ends, and
// the levels that paths reach are synced; the server's chain goes when it is trashed.
TEST_F(SyncProcessTest, TreesDeeperThanAPathNeverCrashAPass)
{
    login();
    pass();
    ASSERT_TRUE(makeDeepChain(m_root, 10000));
    EXPECT_EQ(runSyncProcess(), 1) << syncLog().substr(0, 4000);

    int64_t top = 0;
    for (int64_t level = 0, parent = 0; level < 10000; ++level) {
        parent = service.addFolder("b", parent, kUser);
        if (level == 0)
            top = parent;
    }
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(runSyncProcess(), 1) << "pass " << run;
    EXPECT_TRUE(QDir(QString::fromStdString(local("b/b/b/b"))).exists());

    service.trash(std::to_string(top));
    EXPECT_EQ(runSyncProcess(), 1);
    EXPECT_FALSE(QDir(QString::fromStdString(local("b"))).exists());
    EXPECT_TRUE(QDir(QString::fromStdString(local("a/a/a/a"))).exists());
    // Deeper than the temporary folder's own removal reaches.
    EXPECT_EQ(Nembrik::FileSystemOS::removeDir(local("a")), 0);
}
