// The root-folder manager and the mover on real trees: name clashes, a folder moved into its own
// descendant, protected folders, and moves to another file system.

#include "components/rootfolder/FileSystemRootFolderManager.h"
#include "components/rootfolder/MoveToDrive.h"

#include "standin/LoggedInStandinFixture.h"

#include "platform/filesystem/FileSystemOS.h"

#include "DeepTree.h"
#include "RootProof.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// Small trees are built in temporary folders, moved with moveItemsToFolder() and then checked at
// both the target and the source, since a refused or failed move must leave the source whole.
// MoverTest keeps everything below one temporary folder, while CrossDeviceMoverTest adds a folder
// on a second file system, where a plain rename cannot work. The last test creates and removes a
// root folder through its manager and reads the path back from the reopened config. The existence
// check used throughout relies on lstat, so a link counts as itself even if its target is gone.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

/// Levels of the chain of folders "a" below folder, followed with openat (paths may be too long).
int chainDepth(const std::string &folder)
{
    int depth = 0;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The next level is opened relative to the current one before that one is closed. With two
    // levels, the first two opens add 1 each and the third fails, adds 0 and ends the loop. A
    // folder that cannot be opened gives 0.
    while (fd >= 0) {
        // O_NOFOLLOW keeps a link named "a" from being counted as a level.
        const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        depth += next >= 0 ? 1 : 0;
    }
    return depth;
}

// Gives 0 when the path cannot be examined.
dev_t deviceOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

class MoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Read after the validity check, because the path is usable just when the folder could be
        // created.
        base = m_dir.path().toStdString();
        root = base + "/Root";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    }

    /// A folder "name" under parent holding "a.txt" and "sub/b.txt".
    std::string makeTree(const std::string &parent, const std::string &name)
    {
        const std::string tree = parent + "/" + name;
        // 0750 differs from the 0755 of "sub", so the cross-device test can tell whether the mode
        // travelled with the folder. EXPECT is used because ASSERT cannot leave a function that
        // returns a value.
        EXPECT_EQ(::mkdir(tree.c_str(), 0750), 0);
        EXPECT_EQ(::mkdir((tree + "/sub").c_str(), 0755), 0);
        writeFile(tree + "/a.txt", "alpha");
        // 300000 bytes are more than four blocks of 64 KiB, so a copy cut short after its first
        // blocks shows up in expectTree().
        writeFile(tree + "/sub/b.txt", std::string(300000, 'b'));
        return tree;
    }

    // Compares the two files' contents and does not notice additional entries, so tests that care
    // about those check them separately.
    void expectTree(const std::string &tree)
    {
        EXPECT_EQ(readFile(tree + "/a.txt"), "alpha");
        EXPECT_EQ(readFile(tree + "/sub/b.txt"), std::string(300000, 'b'));
    }

    std::string base;
    // The usual destination of the moves. It exists and is empty when a test starts.
    std::string root;

private:
    QTemporaryDir m_dir;
};

TEST_F(MoverTest, MovesFilesAndFoldersSkippingTheDestination)
{
    writeFile(base + "/note.txt", "n");
    makeTree(base, "Docs");
    ASSERT_EQ(::symlink("/etc", (base + "/link").c_str()), 0);
    // Preset to the opposite of the expected value, so a call that leaves the flag untouched is
    // noticed.
    bool aborted = true;
    // The destination is itself among the items, with a trailing slash. It has to be recognised
    // despite the slash and skipped without making the whole call fail.
    const QStringList items{QString::fromStdString(base + "/note.txt"), QString::fromStdString(root + "/"),
                            QString::fromStdString(base + "/Docs"), QString::fromStdString(base + "/link")};
    EXPECT_TRUE(moveItemsToFolder(items, root, aborted, {root}));
    EXPECT_FALSE(aborted);
    EXPECT_EQ(readFile(root + "/note.txt"), "n");
    expectTree(root + "/Docs");
    struct stat st;
    // lstat looks at the link itself; stat would follow it to /etc and report a folder.
    ASSERT_EQ(::lstat((root + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a link moves as a link";
    EXPECT_FALSE(exists(base + "/note.txt") || exists(base + "/Docs") || exists(base + "/link"));
}

TEST_F(MoverTest, NameClashKeepsTargetAndSource)
{
    writeFile(root + "/report.txt", "kept");
    writeFile(base + "/report.txt", "incoming");
    makeTree(root, "Docs");
    writeFile(base + "/other.txt", "moves");
    // The incoming folder holds a file that the existing one lacks, so merging the two would show
    // as new.txt in the target.
    ASSERT_EQ(::mkdir((base + "/Docs").c_str(), 0755), 0);
    writeFile(base + "/Docs/new.txt", "incoming folder");
    bool aborted = false;
    EXPECT_FALSE(moveItemsToFolder({QString::fromStdString(base + "/report.txt"), QString::fromStdString(base + "/Docs"),
                                    QString::fromStdString(base + "/other.txt")},
                                   root, aborted));
    // A false result with the flag set does not mean that nothing moved: other.txt is at the
    // target by then.
    EXPECT_TRUE(aborted);
    EXPECT_EQ(readFile(root + "/report.txt"), "kept");
    EXPECT_EQ(readFile(base + "/report.txt"), "incoming");
    expectTree(root + "/Docs");
    EXPECT_FALSE(exists(root + "/Docs/new.txt"));
    EXPECT_EQ(readFile(base + "/Docs/new.txt"), "incoming folder");
    EXPECT_EQ(readFile(root + "/other.txt"), "moves") << "the other items still move";
}

TEST_F(MoverTest, RefusesOwnDescendantAndProtectedFolders)
{
    const std::string cache = base + "/cache";
    makeTree(base, "cache");
    makeTree(root, "Inside");
    const std::string outer = makeTree(base, "Outer");
    const std::string newParent = outer + "/sub";
    // One refused move. The protected folders are passed on to the call as they stand.
    struct Case {
        const char *name;
        std::string item;
        std::string destination;
        std::vector<std::string> protectedFolders;
    };
    const Case cases[] = {
        // The root folder moved into a folder of its own.
        {"into own descendant", outer, newParent, {}},
        {"ancestor of the root", base, root, {root}},
        {"already inside the root", root + "/Inside", root, {root}},
        {"an application folder", cache, root, {root, cache}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool aborted = false;
        EXPECT_FALSE(moveItemsToFolder({QString::fromStdString(c.item)}, c.destination, aborted, c.protectedFolders));
        EXPECT_TRUE(aborted);
        // Shows just that the item is still there; the contents of the trees are compared once
        // after the loop.
        EXPECT_TRUE(exists(c.item));
    }
    expectTree(outer);
    expectTree(root + "/Inside");
    expectTree(cache);
}

TEST_F(MoverTest, RootFolderMoveToAnotherParent)
{
    // As the settings panel moves the root folder: the old root alone into the new parent.
    makeTree(root, "Docs");
    const std::string parent = base + "/new/place";
    // mkdir creates a single level, so "new" has to exist before "new/place".
    ASSERT_EQ(::mkdir((base + "/new").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    bool aborted = true;
    // No protected folders are passed, because the old root is itself the item to move. It keeps
    // its name, so base/Root becomes base/new/place/Root.
    EXPECT_TRUE(moveItemsToFolder({QString::fromStdString(root)}, parent, aborted));
    EXPECT_FALSE(aborted);
    expectTree(parent + "/Root/Docs");
    EXPECT_FALSE(exists(root));
}

class CrossDeviceMoverTest : public MoverTest
{
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        if (HasFatalFailure())
            return;
        // Equal device numbers would mean an ordinary rename and test nothing new. The validity
        // check comes first, since a folder that was not created has no device to compare.
        if (!m_other.isValid() || deviceOf(m_other.path().toStdString()) == deviceOf(root))
            GTEST_SKIP() << "no second file system under /dev/shm";
        other = m_other.path().toStdString();
    }

    /// No staging folder is left in the destination.
    void expectNoStaging(const std::string &folder)
    {
        // Names that begin with a dot are left out of a listing unless QDir::Hidden is given, and
        // without it this check would find nothing.
        for (const QString &name : QDir(QString::fromStdString(folder)).entryList(QDir::Hidden | QDir::AllEntries))
            EXPECT_FALSE(name.startsWith(".moving-")) << name.toStdString();
    }

    std::string other;

private:
    // QTemporaryDir replaces the XXXXXX with random characters. As a member it is created before
    // SetUp() runs, which can then test it.
    QTemporaryDir m_other{QStringLiteral("/dev/shm/mover-test-XXXXXX")};
};

TEST_F(CrossDeviceMoverTest, MovesWholeTreeAndRemovesTheSource)
{
    const std::string tree = makeTree(other, "Docs");
    // A relative target is looked up in the folder that holds the link, so after the move the
    // alias has to read root/Docs/a.txt.
    ASSERT_EQ(::symlink("a.txt", (tree + "/alias").c_str()), 0);
    writeFile(other + "/single.bin", std::string(100000, 's'));
    bool aborted = true;
    EXPECT_TRUE(moveItemsToFolder({QString::fromStdString(tree), QString::fromStdString(other + "/single.bin")}, root,
                                  aborted, {root}));
    EXPECT_FALSE(aborted);
    expectTree(root + "/Docs");
    EXPECT_EQ(readFile(root + "/Docs/alias"), "alpha");
    struct stat st;
    ASSERT_EQ(::stat((root + "/Docs").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions, which must be the 0750 given
    // by makeTree().
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(readFile(root + "/single.bin"), std::string(100000, 's'));
    EXPECT_FALSE(exists(tree) || exists(other + "/single.bin"));
    expectNoStaging(root);
}

TEST_F(CrossDeviceMoverTest, UnremovableSourceLeavesNoHalfMovedTree)
{
    // Either folder keeps its entries: the subfolder, or the parent, which keeps the source's own
    // name (moving would leave a copy at the target and an emptied folder at the source).
    const std::string parent = other + "/parent";
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    const std::string tree = makeTree(parent, "Docs");
    // A locked "sub" keeps b.txt from being deleted. A locked parent lets Docs be emptied but not
    // removed. The second pass uses the same tree, which works because the first must leave it
    // whole.
    for (const std::string &locked : {tree + "/sub", parent}) {
        SCOPED_TRACE(locked);
        bool aborted = false;
        {
            // 0555 still allows reading and entering, so the tree can be copied while deleting
            // from the locked folder fails.
            const WriteProtected protectedFolder(locked, 0555);
            // Permission bits do not stop root, for example, and then the failure under test
            // cannot be produced.
            if (!protectedFolder.protects())
                GTEST_SKIP() << "cannot write-protect a folder under /dev/shm here";
            EXPECT_FALSE(moveItemsToFolder({QString::fromStdString(tree)}, root, aborted));
        }
        // The call returned false without setting the flag, which tells a move that failed on the
        // way from one that was refused, as in the clash tests.
        EXPECT_FALSE(aborted);
        expectTree(tree);
        EXPECT_FALSE(exists(root + "/Docs"));
        expectNoStaging(root);
    }
}

TEST_F(CrossDeviceMoverTest, ClashAcrossFileSystemsCopiesNothing)
{
    makeTree(other, "Docs");
    // The clash is between a file and a folder of the same name, so comparing folders with folders
    // would not be enough.
    writeFile(root + "/Docs", "a file of that name");
    bool aborted = false;
    EXPECT_FALSE(moveItemsToFolder({QString::fromStdString(other + "/Docs")}, root, aborted));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(readFile(root + "/Docs"), "a file of that name");
    expectTree(other + "/Docs");
    expectNoStaging(root);
}

// Chains of folders across file systems: one that paths can name moves whole; one deeper than a
// path can name stays where it is with every level, and nothing of it is left in the destination.
TEST_F(CrossDeviceMoverTest, DeepChainsMoveWholeOrNotAtAll)
{
    struct RemovedAtEnd
    {
        std::string path;
        ~RemovedAtEnd() { Nembrik::FileSystemOS::removeDir(path); } // deeper than Qt's removal reaches
    };
    const std::string shallow = other + "/Shallow";
    const std::string deep = other + "/Deep";
    // Declared before the chains are made, so that a failed ASSERT still cleans up. All three run
    // before the fixture's temporary folders are removed.
    const RemovedAtEnd removeShallow{shallow}, removeDeep{deep}, removeMoved{root + "/Shallow"};
    ASSERT_EQ(::mkdir(shallow.c_str(), 0755), 0);
    // Each level adds the two characters "/a", so 1500 levels make 3000, which still fits the 4096
    // bytes Linux allows for a path. The 10000 levels below need 20000.
    ASSERT_TRUE(makeDeepChain(shallow, 1500));
    std::string below;
    for (int level = 0; level < 1500; ++level)
        below += "/a";
    // A file at the very bottom proves that the last level arrived with its content.
    writeFile(shallow + below + "/end.txt", "the bottom");
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    ASSERT_TRUE(makeDeepChain(deep, 10000));

    bool aborted = false;
    EXPECT_TRUE(moveItemsToFolder({QString::fromStdString(shallow)}, root, aborted));
    EXPECT_EQ(chainDepth(root + "/Shallow"), 1500);
    EXPECT_EQ(readFile(root + "/Shallow" + below + "/end.txt"), "the bottom");
    EXPECT_FALSE(exists(shallow));

    EXPECT_FALSE(moveItemsToFolder({QString::fromStdString(deep)}, root, aborted));
    EXPECT_FALSE(aborted);
    EXPECT_EQ(chainDepth(deep), 10000);
    EXPECT_FALSE(exists(root + "/Deep"));
    expectNoStaging(root);
}

using RootFolderManagerTest = LoggedInStandinFixture;

TEST_F(RootFolderManagerTest, CreateRecordsTheFolderAndFailureKeepsTheOldPath)
{
    QTemporaryDir dir;
    // Neither "a" nor "b" exists yet, so creating the root folder has to create its parents too.
    const std::string first = dir.path().toStdString() + "/a/b/Box";
    std::unique_ptr<FileSystemRootFolderManager> manager = createRootFolderManager(nullptr, config);
    EXPECT_TRUE(manager->setup());
    ASSERT_TRUE(manager->createRootFolder(first + "/"));
    EXPECT_EQ(config->getRootFolderPath(), first + "/");
    // Kept from before the reopening, because setUpUser() needs it to select the same user again.
    const std::string userId = config->getUserId();
    reopenConfig();
    config->setUpUser(userId);
    // The previous manager was built on the config before it was reopened, so a new one takes its
    // place.
    manager = createRootFolderManager(nullptr, config);
    EXPECT_EQ(config->getRootFolderPath(), first + "/");

    // A parent that is a file cannot hold a folder, not even for root.
    writeFile(dir.path().toStdString() + "/plain", "x");
    EXPECT_FALSE(manager->createRootFolder(dir.path().toStdString() + "/plain/Box"));
    // The path may be replaced just when the new folder exists, so the failed attempt leaves the
    // old value.
    EXPECT_EQ(config->getRootFolderPath(), first + "/");

    // The folder gets a subfolder with a file, so removing it must work recursively.
    ASSERT_EQ(::mkdir((first + "/x").c_str(), 0755), 0);
    writeFile(first + "/x/y.txt", "y");
    EXPECT_TRUE(manager->removeRootFolder());
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(manager->teardown());
}

} // namespace
