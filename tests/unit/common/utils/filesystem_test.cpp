/*
 * Tests the file system helpers on real files in a temporary directory: path splitting, folder
 * ids, checksums, basic operations, moves and disk space. Folder ids live in a hidden
 * .syncmetadata file inside each folder, as sorted key=value lines, and several tests read that
 * file directly to check what was written. Moves are tested both within one file system and
 * between two, with /dev/shm as the second. Tests that need two are skipped if both paths lie on
 * the same device.
 */
#include "utils/FileSystem.h"

#include "RootProof.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "TestFiles.h"

using Nembrik::FileSystem;
using Nembrik::FolderMetadata;

namespace {

using TestFiles::writeFile;
using TestFiles::readFile;

// Not all file systems record when a file was created; a failed query counts as no birth time.
bool hasBirthTime(const std::string &path)
{
    Nembrik::FileStat st;
    return FileSystem::getFileStat(path, &st) == 0 && st.hasBirthTime;
}

dev_t deviceOf(const std::string &path)
{
    struct stat st;
    // A failed stat gives 0. Equal values mean the same file system, where a plain rename is
    // enough to move a file.
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Each test gets its own fixture object and so its own empty directory, which is deleted with
// m_dir.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string path(const std::string &name) const { return m_dir.path().toStdString() + "/" + name; }
    std::string metadataOf(const std::string &folder) const { return readFile(folder + "/.syncmetadata"); }

    QTemporaryDir m_dir;
};

// The name becomes part of the test's name, where GoogleTest allows only letters, digits and
// underscores.
struct NameCase { const char *name; const char *path; const char *fileName; const char *parent; };

class FileSystemNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileSystemNames, SplitAtLastSlash)
{
    EXPECT_EQ(FileSystem::getFileName(GetParam().path), GetParam().fileName);
    EXPECT_EQ(FileSystem::getParentPath(GetParam().path), GetParam().parent);
}

// The text behind the last slash is the file name and the text before it the parent. Without a
// slash both functions return the whole input, so a caller that climbs through parents cannot wait
// for an empty result alone.
INSTANTIATE_TEST_SUITE_P(FileSystemPaths, FileSystemNames, ::testing::Values(
    NameCase{"Nested", "/a/b/c.txt", "c.txt", "/a/b"},
    NameCase{"TrailingSlash", "/a/b/", "", "/a/b"},
    NameCase{"NoSlash", "name", "name", "name"},
    NameCase{"OnlyLeadingSlash", "/name", "name", ""},
    NameCase{"BackslashIsOrdinary", "a\\b", "a\\b", "a\\b"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileSystemTest, FolderLuidSurvivesRenameAndIsReadBackWithoutRewrite)
{
    const std::string folder = path("A");
    ASSERT_TRUE(FileSystem::createFolder(folder));
    std::string luid;
    // The first request creates the id and writes the metadata file; later requests are expected
    // to find it there.
    ASSERT_TRUE(FileSystem::getFolderLuid(folder, luid));
    EXPECT_FALSE(luid.empty());
    const std::string written = metadataOf(folder);
    // Position 0 means that creationDate is the first line, and the line break before id shows
    // that it starts a line of its own.
    EXPECT_EQ(written.find("creationDate="), 0u) << written;
    EXPECT_NE(written.find("\nid=" + luid + "\n"), std::string::npos) << written;

    // A second call reuses the stored id and leaves the file alone.
    struct stat before;
    ASSERT_EQ(::stat((folder + "/.syncmetadata").c_str(), &before), 0);
    std::string again;
    ASSERT_TRUE(FileSystem::getFolderLuid(folder, again));
    EXPECT_EQ(again, luid);
    struct stat after;
    ASSERT_EQ(::stat((folder + "/.syncmetadata").c_str(), &after), 0);
    // A rewrite puts a new file in place of the old one and so changes the inode number, which
    // shows even a rewrite with identical content.
    EXPECT_EQ(after.st_ino, before.st_ino) << "metadata file was rewritten";

    // Adding entries and renaming the folder keeps its id.
    writeFile(folder + "/child.txt", "x");
    const std::string renamed = path("B");
    ASSERT_TRUE(FileSystem::renameFile(folder, renamed));
    std::string moved;
    ASSERT_TRUE(FileSystem::getFolderLuid(renamed, moved));
    EXPECT_EQ(moved, luid);
}

TEST_F(FileSystemTest, CopiedFolderGetsItsOwnLuidAndForeignKeysKeepTheirPlace)
{
    const std::string original = path("orig");
    ASSERT_TRUE(FileSystem::createFolder(original));
    std::string luid;
    ASSERT_TRUE(FileSystem::getFolderLuid(original, luid));
    // The key dKey sorts between creationDate and id, so the order check below notices if foreign
    // keys are lost or appended at the end.
    FileSystem::writeFolderMetadata(original, {{"dKey", "between"}});

    // Birth times count in seconds: the copy must be born in a later second.
    if (hasBirthTime(original))
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string copy = path("copy");
    ASSERT_TRUE(FileSystem::createFolder(copy));
    // The new folder now holds the id of the original along with the original's creationDate; the
    // id must not be taken over, or two folders would share it.
    ASSERT_TRUE(FileSystem::copyFile(original + "/.syncmetadata", copy + "/.syncmetadata"));

    std::string copyLuid;
    ASSERT_TRUE(FileSystem::getFolderLuid(copy, copyLuid));
    EXPECT_NE(copyLuid, luid);
    const std::string content = metadataOf(copy);
    const std::size_t creation = content.find("creationDate=");
    const std::size_t foreign = content.find("dKey=between\n");
    const std::size_t id = content.find("id=" + copyLuid + "\n");
    ASSERT_NE(foreign, std::string::npos) << content;
    ASSERT_NE(id, std::string::npos) << content;
    EXPECT_EQ(creation, 0u);
    EXPECT_LT(foreign, id) << content;
    // Lines end in a bare line feed, without a carriage return.
    EXPECT_EQ(content.find('\r'), std::string::npos);
}

TEST_F(FileSystemTest, MetadataLinesFollowTheWritersOwnRules)
{
    const std::string folder = path("meta");
    ASSERT_TRUE(FileSystem::createFolder(folder));
    // The lines cover the cases of a rewrite: bad has a second equals sign, one line is blank and
    // noequals has no value, and all three vanish. An empty value is kept, and the rest comes out
    // sorted with the new id merged in.
    writeFile(folder + "/.syncmetadata",
              "zeta=1\nbad=a=b\n\nempty=\nnoequals\nlist=a,b;c \"q\" %25\\x\n");

    ASSERT_TRUE(FileSystem::writeFolderMetadata(folder, {{"id", "42"}}));
    EXPECT_EQ(metadataOf(folder), "empty=\nid=42\nlist=a,b;c \"q\" %25\\x\nzeta=1\n");

    // Values read back exactly as written, commas, quotes and percent signs included.
    FolderMetadata read;
    // Only the requested keys are returned. A key that is missing from the file is absent from the
    // result, while one with an empty value is present.
    ASSERT_TRUE(FileSystem::readFolderMetadata(folder, {"list", "empty", "missing"}, read));
    EXPECT_EQ(read, (FolderMetadata{{"empty", ""}, {"list", "a,b;c \"q\" %25\\x"}}));

    // The rewrite went through a temporary file that is gone afterwards.
    const QStringList entries = QDir(QString::fromStdString(folder))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(entries, QStringList{".syncmetadata"});

    EXPECT_FALSE(FileSystem::readFolderMetadata(path("none"), {"id"}, read));
    // The map still held the two values read above, so a failed read has to clear it.
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(FileSystem::writeFolderMetadata("", {{"id", "1"}}));
}

TEST_F(FileSystemTest, ChecksumStreamsTheContentAndKeepsPathsOutOfTheLog)
{
    writeFile(path("empty"), "");
    writeFile(path("abc"), "abc");
    // These are the well-known MD5 sums of no data and of abc, so the result is tied to the
    // standard and not to this code.
    EXPECT_EQ(FileSystem::getFileChecksum(path("empty")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileSystem::getFileChecksum(path("abc")), "900150983cd24fb0d6963f7d28e17f72");
    // 1048576 + 3 bytes leave a short last block, which shows whether the rest is counted
    // correctly.
    writeFile(path("big"), std::string((1 << 20) + 3, 'a')); // more than one block
    EXPECT_EQ(FileSystem::getFileChecksum(path("big")), "ff2c8815ad9e7686a3ae921be4fafaa9");

    EXPECT_EQ(FileSystem::getFileChecksum(path("secret-name.txt")), "");
    // A directory has no checksum and gives the same empty result as a missing file.
    EXPECT_EQ(FileSystem::getFileChecksum(m_dir.path().toStdString()), "");
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Cannot open file to generate md5 for a file: "), std::string::npos);
    EXPECT_EQ(log.find("secret-name"), std::string::npos);
}

TEST_F(FileSystemTest, SimpleOperations)
{
    writeFile(path("a"), "one");
    writeFile(path("b"), "two");
    EXPECT_FALSE(FileSystem::copyFile(path("a"), path("b"))) << "copy must not overwrite";
    EXPECT_EQ(readFile(path("b")), "two");
    EXPECT_TRUE(FileSystem::copyFile(path("a"), path("c")));

    EXPECT_TRUE(FileSystem::fileExists(path("a")));
    // fileExists answers for files alone and folderExists for folders alone; pathExists accepts a
    // folder too.
    EXPECT_FALSE(FileSystem::fileExists(m_dir.path().toStdString()));
    EXPECT_TRUE(FileSystem::pathExists(m_dir.path().toStdString()));
    EXPECT_TRUE(FileSystem::folderExists(m_dir.path().toStdString()));
    EXPECT_FALSE(FileSystem::folderExists(path("a")));

    // An empty path counts as nothing to do and returns 0, but removing a file that is already
    // gone returns -1.
    EXPECT_EQ(FileSystem::removeFile(""), 0);
    EXPECT_EQ(FileSystem::removeFile(path("c")), 0);
    EXPECT_EQ(FileSystem::removeFile(path("c")), -1);

    // Creates the missing parents as well, and removeFolder below takes the whole tree away again.
    EXPECT_TRUE(FileSystem::createFolder(path("x/y/z")));
    EXPECT_TRUE(FileSystem::folderExists(path("x/y/z")));
    EXPECT_TRUE(FileSystem::removeFolder(path("x")));
    EXPECT_FALSE(FileSystem::pathExists(path("x")));

    Nembrik::FileStat st;
    EXPECT_EQ(FileSystem::getFileStat("", &st), -1) << "an empty path must not read as existing";
    EXPECT_EQ(FileSystem::getFileStat(path("a"), &st), 0);
    EXPECT_EQ(st.st_size, 3);
}

TEST_F(FileSystemTest, StreamHelpers)
{
    EXPECT_EQ(FileSystem::getFileSize(nullptr), -1);
    EXPECT_EQ(FileSystem::openOutputFile("", "wb"), nullptr);
    // A missing mode is refused just like an empty path, before the C library could see the null
    // pointer.
    EXPECT_EQ(FileSystem::openOutputFile(path("f"), nullptr), nullptr);
    EXPECT_EQ(FileSystem::openInputFile(path("missing"), "rb"), nullptr);

    writeFile(path("f"), "0123456789");
    FILE *file = FileSystem::openInputFile(path("f"), "rb");
    ASSERT_NE(file, nullptr);
    // Starting at 4 and not at 0 or the end makes a position that was not restored visible; the
    // next character read must be 4.
    ASSERT_EQ(FileSystem::seek(file, 4, SEEK_SET), 0);
    EXPECT_EQ(FileSystem::getFileSize(file), 10);
    EXPECT_EQ(FileSystem::tell(file), 4) << "getFileSize must restore the position";
    EXPECT_EQ(std::fgetc(file), '4');
    std::fclose(file);
}

TEST_F(FileSystemTest, MoveRecursivelyNeverReplacesAnExistingTarget)
{
    ASSERT_TRUE(FileSystem::createFolder(path("src/sub")));
    writeFile(path("src/sub/f"), "data");
    ASSERT_TRUE(FileSystem::createFolder(path("dst")));
    writeFile(path("dst/keep"), "old");

    // Both trees must be untouched after the refusal; merging src into dst would be a failure too.
    EXPECT_FALSE(FileSystem::moveRecursively(path("src"), path("dst")));
    EXPECT_EQ(readFile(path("src/sub/f")), "data");
    EXPECT_EQ(readFile(path("dst/keep")), "old");

    writeFile(path("file"), "new");
    // A plain rename would silently replace an existing file on POSIX systems, so the target has
    // to be checked explicitly.
    EXPECT_FALSE(FileSystem::moveRecursively(path("file"), path("dst/keep")));
    EXPECT_EQ(readFile(path("dst/keep")), "old");
    EXPECT_EQ(readFile(path("file")), "new");

    EXPECT_TRUE(FileSystem::moveRecursively(path("src"), path("moved")));
    EXPECT_FALSE(FileSystem::pathExists(path("src")));
    EXPECT_EQ(readFile(path("moved/sub/f")), "data");
}

TEST_F(FileSystemTest, MoveRecursivelyAcrossFileSystemsLeavesNoSource)
{
    // On Linux /dev/shm is normally a memory file system of its own. A rename between file systems
    // is not possible, so the move has to copy the tree and then delete the source.
    QTemporaryDir other(QStringLiteral("/dev/shm/fs-test-XXXXXX"));
    if (!other.isValid() || deviceOf(other.path().toStdString()) == deviceOf(m_dir.path().toStdString()))
        GTEST_SKIP() << "no second file system: /dev/shm is missing or on the same device as "
                     << m_dir.path().toStdString();
    const std::string source = other.path().toStdString() + "/tree";
    ASSERT_TRUE(FileSystem::createFolder(source + "/sub"));
    writeFile(source + "/top.bin", std::string(200000, 'x'));
    writeFile(source + "/sub/.hidden", "h");
    // Following the link would copy the contents of /etc instead of the link.
    ASSERT_EQ(::symlink("/etc", (source + "/link").c_str()), 0);
    // The pair is access and modification time. A moment far in the past cannot be confused with
    // the time at which the copy is made.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set after the content has been written, because writing would change the modification time
    // again.
    ASSERT_EQ(::utimensat(AT_FDCWD, (source + "/top.bin").c_str(), times, 0), 0);

    const std::string target = path("tree");
    ASSERT_TRUE(FileSystem::moveRecursively(source, target));

    EXPECT_FALSE(FileSystem::pathExists(source)) << "the move left its source behind";
    EXPECT_EQ(readFile(target + "/top.bin"), std::string(200000, 'x'));
    EXPECT_EQ(readFile(target + "/sub/.hidden"), "h");
    // readlink adds no terminator; the zeroed buffer and the length of one less supply it.
    char link[64] = {};
    ASSERT_GT(::readlink((target + "/link").c_str(), link, sizeof(link) - 1), 0);
    EXPECT_STREQ(link, "/etc") << "a link must move as a link";
    struct stat st;
    ASSERT_EQ(::stat((target + "/top.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "the modification time must survive the copy";

    // A single file across file systems: moved, no copy left at the source.
    writeFile(other.path().toStdString() + "/single", "s");
    ASSERT_TRUE(FileSystem::moveRecursively(other.path().toStdString() + "/single", path("single")));
    EXPECT_FALSE(FileSystem::pathExists(other.path().toStdString() + "/single"));
    EXPECT_EQ(readFile(path("single")), "s");
}

TEST_F(FileSystemTest, MoveRecursivelyUndoesTheCopyWhenTheSourceCannotBeRemoved)
{
    // The locked source lies here, the target on the other file system (the immutable flag that
    // stops root needs a file system that has it).
    QTemporaryDir other(QStringLiteral("/dev/shm/fs-test-XXXXXX"));
    if (!other.isValid() || deviceOf(other.path().toStdString()) == deviceOf(m_dir.path().toStdString()))
        GTEST_SKIP() << "no second file system under /dev/shm";
    const std::string folder = path("locked");
    ASSERT_TRUE(FileSystem::createFolder(folder));
    writeFile(folder + "/f", "data");
    const std::string target = other.path().toStdString() + "/f";
    {
        // Deleting a file needs write permission on its folder and not on the file. With the
        // folder at 0555 the file can still be read and copied, but the source cannot be removed.
        const WriteProtected locked(folder, 0555);
        // If the protection had no effect, the move would simply succeed and the failure below
        // would be misleading.
        ASSERT_TRUE(locked.protects());
        EXPECT_FALSE(FileSystem::moveRecursively(folder + "/f", target));
        // After a failed removal the file must exist once, at its old place; a copy left behind
        // would look like a second file.
        EXPECT_FALSE(FileSystem::pathExists(target)) << "the copy must not stay as a duplicate";
        EXPECT_EQ(readFile(folder + "/f"), "data");
    }
}

TEST_F(FileSystemTest, DiskSpaceCreatesOneMissingFolder)
{
    uint64_t total = 0, free = 0;
    const std::string missing = path("space");
    // The folder does not exist yet; the query creates it in order to measure the file system it
    // lies on.
    ASSERT_EQ(FileSystem::getDiskSpace(missing.c_str(), total, free), 0);
    EXPECT_TRUE(FileSystem::folderExists(missing));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);

    const std::string tooDeep = path("no/such/folder");
    // Only the last level may be missing. Here the parent is missing too, and the call returns
    // 1010 instead of creating the chain.
    EXPECT_EQ(FileSystem::getDiskSpace(tooDeep.c_str(), total, free), 1010);
    writeFile(path("plain"), "x");
    // A path below a regular file can never become a folder, and the system's ENOTDIR is returned
    // as it is.
    EXPECT_EQ(FileSystem::getDiskSpace((path("plain") + "/below").c_str(), total, free), ENOTDIR);
}

} // namespace
