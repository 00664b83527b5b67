/*
 * Runs the file system layer against real files: identity, renames, moves, recursive deletion,
 * metadata files, times and disk space. Each fixture test works in a temporary folder of its own,
 * and the moves between devices use a second one under /dev/shm. The failure tests provoke a real
 * error, such as a size limit, a write-protected folder or a missing source, and then check that
 * both the old content and the list of names in the folder are as before. The sync test installs a
 * system call filter that cannot be taken off again, so it runs in a child process.
 */
#include "platform/filesystem/FileSystemOS.h"

#include "DeepTree.h"
#include "RootProof.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"

using Nembrik::FileStat;
using Nembrik::FileSystemOS;

namespace {

using TestFiles::writeFile;
using TestFiles::readFile;

// Uses lstat, so a link counts as existing even when its target is gone, and a link that was
// removed is not mistaken for its target.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

/// From here on every call that syncs a file to disk ends the process with exit code 3.
void endProcessOnSyncCalls()
{
    // SECCOMP_RET_TRAP raises SIGSYS instead of running the call. The handler keeps to write and
    // _exit, which are both allowed in a signal handler.
    struct sigaction action {};
    action.sa_handler = [](int) {
        static const char message[] = "a file was synced to disk\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(3);
    };
    ::sigaction(SIGSYS, &action, nullptr);
    // Two instructions per call: on a match the jump skips 0 and reaches the trap, otherwise it
    // skips 1, passing over the trap to whatever was appended next.
    const auto trapIf = [](unsigned call) {
        return std::vector<sock_filter>{BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
                                        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP)};
    };
    // The architecture is tested before the call number, because the same number means different
    // calls on different architectures. On x86-64 the jump skips one instruction, the trap, and
    // the number is loaded; anything else is trapped.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    // The loaded call number stays in the accumulator, so the pairs can follow each other without
    // loading it again.
    for (unsigned call : {SYS_fsync, SYS_fdatasync, SYS_sync_file_range, SYS_syncfs, SYS_sync}) {
        const std::vector<sock_filter> test = trapIf(call);
        program.insert(program.end(), test.begin(), test.end());
    }
    // Must come last: only a call that matched none of the pairs gets here. The whole program is 4
    // + 5 * 2 + 1 = 15 instructions.
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without PR_SET_NO_NEW_PRIVS an unprivileged process may not install a filter. Exit code 2
    // tells a failed set-up from a sync call, which gives 3.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        std::exit(2);
}

// Gives each test a fresh folder, removed with the fixture. The second folder is optional: its
// template names /dev/shm, and tests that need it ask otherFileSystem() first.
class FileSystemOSTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string path(const std::string &name) const { return m_dir.path().toStdString() + "/" + name; }

    /// A folder on another file system, or "" (the test then skips).
    std::string otherFileSystem()
    {
        if (!m_other.isValid())
            return std::string();
        // Two paths can still lie on one device, for instance when the temporary folder is itself
        // in /dev/shm. A rename would then succeed directly and the copy would go untested, so the
        // device numbers must differ.
        struct stat here, there;
        if (::stat(m_dir.path().toUtf8().constData(), &here) != 0
            || ::stat(m_other.path().toUtf8().constData(), &there) != 0 || here.st_dev == there.st_dev)
            return std::string();
        return m_other.path().toStdString();
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_other{QStringLiteral("/dev/shm/fsos-test-XXXXXX")};
};

TEST_F(FileSystemOSTest, FileIdIsTheInodeAndFollowsTheItemNotTheName)
{
    writeFile(path("a"), "content");
    std::string id;
    ASSERT_TRUE(FileSystemOS::getFileId(path("a"), id));
    struct stat st;
    ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
    // The id is the inode number written in decimal.
    EXPECT_EQ(id, std::to_string(st.st_ino));

    ASSERT_EQ(FileSystemOS::renameFile(path("a"), path("b")), 0);
    std::string renamed;
    ASSERT_TRUE(FileSystemOS::getFileId(path("b"), renamed));
    // A rename keeps the inode, while the copy made below is a new item with an inode of its own.
    EXPECT_EQ(renamed, id);

    ASSERT_TRUE(QFile::copy(QString::fromStdString(path("b")), QString::fromStdString(path("c"))));
    std::string copied;
    ASSERT_TRUE(FileSystemOS::getFileId(path("c"), copied));
    EXPECT_NE(copied, id);

    std::string untouched = "unchanged";
    EXPECT_FALSE(FileSystemOS::getFileId(path("missing"), untouched));
    // A failed lookup must leave the caller's string as it was.
    EXPECT_EQ(untouched, "unchanged");
}

TEST_F(FileSystemOSTest, FileExistsOnlyForReadableRegularFiles)
{
    writeFile(path("file"), "x");
    // Opening a FIFO for reading normally waits for a writer, so a check that simply opened the
    // path would hang here.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(FileSystemOS::fileExists(path("file")));
    EXPECT_FALSE(FileSystemOS::fileExists(m_dir.path().toStdString())) << "a folder is not a file";
    EXPECT_FALSE(FileSystemOS::fileExists(path("fifo"))) << "must neither block nor accept a FIFO";
    EXPECT_FALSE(FileSystemOS::fileExists(path("missing")));
    EXPECT_FALSE(FileSystemOS::fileExists(""));
}

TEST_F(FileSystemOSTest, RenameReplacesFilesButNeverFolders)
{
    writeFile(path("new"), "new");
    writeFile(path("old"), "old");
    ASSERT_EQ(FileSystemOS::renameFile(path("new"), path("old")), 0);
    EXPECT_EQ(readFile(path("old")), "new");
    EXPECT_FALSE(exists(path("new")));

    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(path("folder"))));
    // The source must also survive the refusal, and it must not be moved into the folder, as the
    // mv command would do.
    EXPECT_EQ(FileSystemOS::renameFile(path("old"), path("folder")), EISDIR);
    EXPECT_EQ(readFile(path("old")), "new");
    EXPECT_TRUE(QDir(QString::fromStdString(path("folder"))).isEmpty());

    // Empty paths answer EINVAL, as renameNoReplace does, so EPERM (1) keeps its meaning.
    EXPECT_EQ(FileSystemOS::renameFile("", path("old")), EINVAL);
    EXPECT_EQ(FileSystemOS::renameFile(path("old"), ""), EINVAL);
}

TEST_F(FileSystemOSTest, FailedMoveLeavesTheTargetInPlace)
{
    writeFile(path("user-file"), "user data");
    // The source is missing, so the move can only fail; a move that cleared the target beforehand
    // would lose the user's data.
    EXPECT_FALSE(FileSystemOS::moveFile(path("missing-spool"), path("user-file")));
    EXPECT_EQ(readFile(path("user-file")), "user data");
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Nembrik::FileSystemOS::moveFile: error moving file "), std::string::npos);
    EXPECT_EQ(log.find("user-file"), std::string::npos) << "paths must be obfuscated";
}

TEST_F(FileSystemOSTest, RenameAcrossFileSystemsCopiesVerifiesAndRemovesTheSource)
{
    const std::string other = otherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system: /dev/shm is missing or on the same device";
    const std::string source = other + "/spool.part";
    // The mode and times set next are ones a freshly written copy would not have, so finding them
    // on the target proves they were carried over.
    writeFile(source, std::string(300000, 'd'));
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    // utimensat takes the access time first and the modification time second. The check further
    // down compares whole seconds only, not the 5 nanoseconds.
    const struct timespec times[2] = {{1200000000, 0}, {1200000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    writeFile(path("dest"), "the user's old version");

    ASSERT_EQ(FileSystemOS::renameFile(source, path("dest")), 0);
    EXPECT_FALSE(exists(source));
    EXPECT_EQ(readFile(path("dest")), std::string(300000, 'd'));
    struct stat st;
    ASSERT_EQ(::stat(path("dest").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    // Hidden entries are listed too, since a temporary file may have a name that starts with a
    // dot.
    const QStringList left = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"dest"}) << "no temporary file may stay behind";

    // A folder cannot be carried over by a rename: the target stays as it was.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(other + "/folder")));
    // The caller gets the rename's own error, EXDEV, and neither side is touched.
    EXPECT_EQ(FileSystemOS::renameFile(other + "/folder", path("dest")), EXDEV);
    EXPECT_EQ(readFile(path("dest")), std::string(300000, 'd'));
    EXPECT_TRUE(exists(other + "/folder"));

    // Without replacing: an existing target makes the copy fail and stays.
    writeFile(other + "/second", "second");
    EXPECT_EQ(FileSystemOS::copyNoReplace(other + "/second", path("dest")), EEXIST);
    EXPECT_EQ(readFile(path("dest")), std::string(300000, 'd'));
    // The target name counts as taken even when it is the source itself.
    EXPECT_EQ(FileSystemOS::renameNoReplace(path("dest"), path("dest")), EEXIST);
}

// Where a file system cannot rename without replacing, a hard link can: link(2) refuses a taken
// name atomically.
TEST_F(FileSystemOSTest, MoveByLinkNeverReplacesAndLeavesOneName)
{
    writeFile(path("a"), "new bytes");
    writeFile(path("taken"), "the user's file");
    // After the refusal both names must still hold their own bytes: the source may be unlinked
    // only once the new link exists.
    EXPECT_EQ(FileSystemOS::moveByLink(path("a"), path("taken")), EEXIST);
    EXPECT_EQ(readFile(path("taken")), "the user's file");
    EXPECT_EQ(readFile(path("a")), "new bytes");

    ASSERT_EQ(FileSystemOS::moveByLink(path("a"), path("free")), 0);
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(readFile(path("free")), "new bytes");
    struct stat st;
    ASSERT_EQ(::stat(path("free").c_str(), &st), 0);
    // The new name is a second link to the same inode, so a count of 1 shows that the old link is
    // gone and no other was left.
    EXPECT_EQ(st.st_nlink, 1u);

    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(path("folder"))));
    // link(2) refuses folders with EPERM, so this way of moving serves files only, and the folder
    // stays under its old name.
    EXPECT_EQ(FileSystemOS::moveByLink(path("folder"), path("folder2")), EPERM);
    EXPECT_TRUE(exists(path("folder")));
    EXPECT_FALSE(exists(path("folder2")));
}

TEST_F(FileSystemOSTest, RemoveDirRemovesLinksWithoutFollowingThem)
{
    const std::string outside = path("outside");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(outside)));
    writeFile(outside + "/precious", "keep me");
    const std::string tree = path("tree");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tree + "/sub/deeper")));
    writeFile(tree + "/sub/deeper/f", "x");
    writeFile(tree + "/.hidden", "x");
    // One link to a folder and one to a file, both pointing out of the tree. Deleting through the
    // first would take the precious file with it.
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/precious").c_str(), (tree + "/filelink").c_str()), 0);

    // The trailing slash must not change the result.
    EXPECT_EQ(FileSystemOS::removeDir(tree + "/"), 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(readFile(outside + "/precious"), "keep me");

    // A path that is itself a link: only the link goes.
    ASSERT_EQ(::symlink(outside.c_str(), path("dirlink").c_str()), 0);
    // Given without a slash at the end, since with one the system would resolve the link to the
    // folder behind it.
    EXPECT_EQ(FileSystemOS::removeDir(path("dirlink")), 0);
    EXPECT_FALSE(exists(path("dirlink")));
    EXPECT_EQ(readFile(outside + "/precious"), "keep me");

    EXPECT_EQ(FileSystemOS::removeDir(""), -1);
}

// Deeper than a path can name, and than a process may hold folders open under a usual limit
// of open files.
TEST_F(FileSystemOSTest, RemoveDirRemovesTenThousandLevels)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("deep"))));
    // One name per level makes a path of at least 20,000 characters, well over the 4096 that Linux
    // accepts in one call, so the tree cannot be removed by full paths.
    ASSERT_TRUE(makeDeepChain(path("deep"), 10000));
    struct rlimit files;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    struct rlimit lowered = files;
    // Only the soft limit is lowered, and never raised, so the old value can be put back without
    // privileges. With 1024 descriptors at most, one open folder per level would fail long before
    // level 10,000.
    lowered.rlim_cur = std::min<rlim_t>(files.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The result is kept and checked only after the limit is restored, so that a failure does not
    // leave later tests with the lowered limit.
    const int removed = FileSystemOS::removeDir(path("deep"));
    ::setrlimit(RLIMIT_NOFILE, &files);
    EXPECT_EQ(removed, 0);
    struct stat st;
    EXPECT_NE(::lstat(path("deep").c_str(), &st), 0);
}

TEST_F(FileSystemOSTest, RemoveDirGoesOnPastWhatItCannotDelete)
{
    const std::string tree = path("tree");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tree + "/locked")));
    writeFile(tree + "/locked/stuck", "x");
    writeFile(tree + "/free", "x");
    {
        // Mode 0555 allows listing and entering but no change to the entries, so stuck cannot be
        // unlinked, and therefore neither locked nor tree can go. The inner block ends the guard
        // before the fixture removes its folder.
        const WriteProtected locked(tree + "/locked", 0555);
        ASSERT_TRUE(locked.protects());
        // The answer is -1 although part of the work was done: free is gone, so the walk did not
        // stop at the first error.
        EXPECT_EQ(FileSystemOS::removeDir(tree), -1);
        EXPECT_FALSE(exists(tree + "/free"));
        EXPECT_TRUE(exists(tree + "/locked/stuck"));
    }
}

TEST_F(FileSystemOSTest, MetadataWriteThatCannotBeFlushedKeepsTheOldFile)
{
    // QSaveFile::commit() reports success when its final flush fails: the file became empty.
    const std::string file = path(".syncmetadata");
    writeFile(file, "folderId=12\n");
    // The new content would be 23 bytes (12 for the old line and 11 for the added one), so a limit
    // of 4 cuts the write short. The 0 expected is the false of a failed write.
    EXPECT_EQ(callUnderFileSizeLimit(4, [&] { return FileSystemOS::writeMetadataFile(file, {{"parentId", "1"}}); }),
              0);
    EXPECT_EQ(readFile(file), "folderId=12\n");
    const QStringList left = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{".syncmetadata"}) << "no temporary file may stay behind";
    ASSERT_TRUE(FileSystemOS::writeMetadataFile(file, {{"parentId", "1"}}));
    // The write merges: the pair already in the file stays and the new one is added.
    EXPECT_EQ(readFile(file), "folderId=12\nparentId=1\n");
}

// A first pass writes one metadata file per folder; a sync of each cost seconds per 10,000
// folders. In a process of its own (a death test), which the filter ends at a sync call.
TEST_F(FileSystemOSTest, MetadataWriteNeverSyncsToDisk)
{
    // The threadsafe style starts the test program again for the child, which runs SetUp and the
    // lines above once more. So the file here lies in the child's own temporary folder, not in the
    // parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string file = path(".syncmetadata");
    EXPECT_EXIT(
        {
            ::umask(022);
            endProcessOnSyncCalls();
            const auto mode = [&file] {
                // A missing file gives 0, which matches neither expected mode. With umask 022 a
                // new file gets 0666 & ~022 = 0644; the change to 0640 makes a kept mode differ
                // from a newly given one.
                struct stat st {};
                return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
            };
            // A new file gets the umask's mode; a replaced one keeps its own.
            const bool written = FileSystemOS::writeMetadataFile(file, {{"id", "7"}}) && mode() == 0644
                && ::chmod(file.c_str(), 0640) == 0
                && FileSystemOS::writeMetadataFile(file, {{"creationDate", "9"}}) && mode() == 0640;
            const QStringList left =
                QDir(QString::fromStdString(path(""))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            std::exit(written && readFile(file) == "creationDate=9\nid=7\n"
                              && left == QStringList{".syncmetadata"}
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FileSystemOSTest, MoveAcrossFileSystemsFailingHalfWayKeepsSourceAndTarget)
{
    const std::string other = otherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system: /dev/shm is missing or on the same device";
    const std::string source = other + "/spool.part";
    const std::string content(300000, 'd');
    writeFile(source, content);
    // The target exists beforehand, so the test can tell a copy that is put in place when complete
    // from one written straight over the old file.
    writeFile(path("dest"), "the user's old version");
    // The copy stops at 100000 bytes, a disk that fills up during the copy.
    EXPECT_EQ(callUnderFileSizeLimit(100000, [&] { return FileSystemOS::moveFile(source, path("dest")); }), 0);
    // 300,000 bytes do not fit under the limit of 100,000, so the source is still the only full
    // copy and must not be removed.
    EXPECT_EQ(readFile(source), content);
    EXPECT_EQ(readFile(path("dest")), "the user's old version");
    const QStringList left = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"dest"}) << "no temporary file may stay behind";
}

TEST_F(FileSystemOSTest, StatGivesCreationTimeNeverTheChangeTime)
{
    FileStat st;
    EXPECT_EQ(FileSystemOS::getFileStat("", &st), -1);
    EXPECT_EQ(FileSystemOS::getFileStat(path("missing"), &st), -1);
    EXPECT_EQ(FileSystemOS::getFileStat(m_dir.path().toStdString(), nullptr), -1);
    // A trailing slash is accepted for a folder, and the root, which is nothing but a slash, must
    // not be shortened to an empty path.
    ASSERT_EQ(FileSystemOS::getFileStat(m_dir.path().toStdString() + "/", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(FileSystemOS::getFileStat("/", &st), 0);

    // A modification time far in the past; setting it moves the change time to now.
    writeFile(path("f"), "x");
    const struct timespec times[2] = {{100000, 0}, {100000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("f").c_str(), times, 0), 0);
    ASSERT_EQ(FileSystemOS::getFileStat(path("f"), &st), 0);
    // Not every file system records a birth time. Where it does, setting the times does not alter
    // it, so it must differ from 100000, which is a day and some hours after the start of 1970.
    if (st.hasBirthTime) {
        EXPECT_EQ(FileSystemOS::getCreationTime(st), static_cast<uint32_t>(st.birthTime));
        EXPECT_NE(FileSystemOS::getCreationTime(st), 100000u);
    } else {
        // Without a birth time the modification time stands in. The change time would be wrong:
        // utimensat has just moved it to now.
        EXPECT_EQ(FileSystemOS::getCreationTime(st), 100000u);
    }
}

TEST_F(FileSystemOSTest, DiskSpaceAndDrives)
{
    uint64_t total = 0, free = 0;
    // A null path is accepted and still gives figures for some file system.
    EXPECT_EQ(FileSystemOS::getDiskSpace(nullptr, total, free), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    // Linux has no drive letters, and a colon is an ordinary character in its file names, so the
    // name below comes back unchanged.
    EXPECT_TRUE(FileSystemOS::getDriveLetters().empty());
    EXPECT_FALSE(FileSystemOS::isOnNetworkDrive(path("x")));
    EXPECT_FALSE(FileSystemOS::isOnNetworkDrive("/"));
    EXPECT_EQ(FileSystemOS::toLocalFileName("a:b"), "a:b");
}

} // namespace
