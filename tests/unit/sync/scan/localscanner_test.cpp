/*
 * Checks which items LocalScanner returns for a tree on disk, and that it comes to an end on trees
 * built to mislead it. The tests create files, links, mounts and odd names below a temporary root,
 * scan it with the standard filters, and compare the returned paths relative to that root. Other
 * tests cover scans of single paths, a caller's test for which items to keep, and the lists of
 * filtered items and unreadable names that the scanner holds after a scan.
 */
#include "DeepTree.h"
#include "LocalTree.h"
#include "TestEnvironment.h"

#include "platform/filesystem/FileSystemOS.h"
#include "sync/scan/LocalScanner.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace Sync;
using LocalTree::Tree;

namespace {

// The root itself becomes an empty string. The result keeps the order of the list, which the
// expected values rely on being sorted by path.
std::vector<std::string> relativePaths(const Tree &tree, const SyncItemList<LocalSyncItem> &items)
{
    std::vector<std::string> out;
    for (const auto &entry : items)
        out.emplace_back(entry.first == tree.root ? "" : entry.first.substr(tree.root.size() + 1));
    return out;
}

} // namespace

TEST(LocalScanner, ScansWhatTheFiltersLetThrough)
{
    Tree tree;
    tree.file("a.txt", "hello");
    tree.file("e.txt", "");
    tree.file(".h.txt", "hidden");
    tree.folder(".git/objects");
    tree.file(".git/objects/x", "blob");
    tree.folder("docs");
    tree.file("docs/b.pdf", "pdf");
    tree.file("docs/draft.tmp", "tmp");
    // A pipe is neither a regular file nor a folder, and the link below points to nothing; both
    // have to be left out without an error.
    ASSERT_EQ(::mkfifo(tree.path("docs/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/nowhere/at/all", tree.path("broken").c_str()), 0);

    auto scanner = LocalTree::standardScanner();
    // The trailing "/" must not find its way into the returned paths, or the lookups by
    // tree.path() would miss.
    const SyncItemList<LocalSyncItem> items = scanner->scanFolder(tree.root + "/");
    // The empty file, the hidden one, the .tmp file and the whole of .git are missing. The file
    // inside .git goes with its folder, although its own name would pass.
    EXPECT_EQ(relativePaths(tree, items),
              (std::vector<std::string>{"", "a.txt", "docs", "docs/b.pdf"}));

    const LocalSyncItem *a = items.get(tree.path("a.txt"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isFile());
    EXPECT_EQ(a->getSize(), 5);
    EXPECT_EQ(a->getName(), "a.txt");
    struct stat st;
    ASSERT_EQ(::stat(tree.path("a.txt").c_str(), &st), 0);
    EXPECT_EQ(a->getModificationTime(), st.st_mtime);
    const LocalSyncItem *docs = items.get(tree.path("docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_TRUE(docs->isFolder());
    // Folders have no size of their own and report -1, which keeps them apart from a file of 0
    // bytes.
    EXPECT_EQ(docs->getSize(), -1);
    EXPECT_EQ(docs->getName(), "docs");

    EXPECT_EQ(scanner->scanSubfolders(tree.root),
              (std::vector<std::string>{tree.root, tree.path("docs")}));
}

TEST(LocalScanner, SinglePathsAndIsFiltered)
{
    Tree tree;
    tree.file("a.txt", "hello");
    tree.file("e.txt", "");
    tree.folder(".hidden");
    tree.file(".hidden/in.txt", "in");
    auto scanner = LocalTree::standardScanner();

    // A file can be the starting point too, and the result is then that file alone. A filtered or
    // missing starting point gives an empty list.
    EXPECT_EQ(relativePaths(tree, scanner->scanFolder(tree.path("a.txt"))),
              std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(scanner->scanFolder(tree.path(".hidden")).empty());
    EXPECT_TRUE(scanner->scanFolder(tree.path("missing")).empty());
    // A path given twice appears once, and the empty e.txt is filtered here as well.
    EXPECT_EQ(relativePaths(tree, scanner->scanPaths({tree.path("a.txt"), tree.path("e.txt"),
                                                      tree.path("a.txt")})),
              std::vector<std::string>{"a.txt"});

    EXPECT_TRUE(scanner->isFiltered(tree.path("e.txt")));
    EXPECT_TRUE(scanner->isFiltered(tree.path(".hidden")));
    EXPECT_FALSE(scanner->isFiltered(tree.path("a.txt")));
    // Unlike a scan, isFiltered cannot answer for a missing path and throws, so callers must be
    // ready for an item that has just vanished.
    try {
        scanner->isFiltered(tree.path("missing"));
        FAIL() << "no exception";
    } catch (const FileNotFoundException &error) {
        EXPECT_STREQ(error.what(), "File not found");
    }
}

TEST(LocalScanner, LinksNeverLeadOutOfTheTreeNorLoop)
{
    Tree outside;
    outside.file("secret.txt", "outside");
    outside.folder("dir");
    outside.file("dir/deep.txt", "outside");

    Tree tree;
    tree.folder("a/b");
    tree.file("a/b/real.txt", "inside");
    // Following this link would lead back to a and from there to the link again, without end.
    ASSERT_EQ(::symlink(tree.path("a").c_str(), tree.path("a/b/up").c_str()), 0);   // loop
    ASSERT_EQ(::symlink(outside.root.c_str(), tree.path("a/out").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("secret.txt").c_str(), tree.path("a/secret.txt").c_str()), 0);
    // The target is relative to the folder of the link, so it means a/b/real.txt. It is a file
    // inside the tree, and the link is therefore returned as an item under its own path.
    ASSERT_EQ(::symlink("b/real.txt", tree.path("a/alias.txt").c_str()), 0);

    auto scanner = LocalTree::standardScanner();
    EXPECT_EQ(relativePaths(tree, scanner->scanFolder(tree.root)),
              (std::vector<std::string>{"", "a", "a/alias.txt", "a/b", "a/b/real.txt"}));
}

TEST(LocalScanner, AFolderMountedOnItsOwnPathIsNotEnteredAgain)
{
    Tree tree;
    tree.file("top.txt", "top");
    tree.folder("a/b");
    tree.folder("a/c");
    tree.file("a/c/inside.txt", "inside");
    // The bind mount makes the root appear again at a/b, a loop without any symbolic link.
    // Mounting needs privileges, so the test is skipped where it is refused.
    if (::mount(tree.root.c_str(), tree.path("a/b").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    // Declared after the tree, so it is destroyed first and the mount is gone before the temporary
    // folder is removed. MNT_DETACH releases the mount even while it is still in use.
    struct Unmount
    {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{tree.path("a/b")};

    auto scanner = LocalTree::standardScanner();
    // The folder a/b is itself absent, not merely empty, while its neighbour a/c is scanned as
    // usual.
    EXPECT_EQ(relativePaths(tree, scanner->scanFolder(tree.root)),
              (std::vector<std::string>{"", "a", "a/c", "a/c/inside.txt", "top.txt"}));
    EXPECT_NE(TestEnvironment::readLog().find("Skipping folder already on the scanned path: "),
              std::string::npos);
}

TEST(LocalScanner, AWideTreeOffersEveryItemOnceAndKeepsWhatTheHoldTestHolds)
{
    // Enough folders that the scan lists them on several threads.
    Tree tree;
    std::set<std::string> expected{tree.root};
    for (int top = 0; top < 24; ++top) {
        for (int sub = 0; sub < 4; ++sub) {
            const std::string folder = "t" + std::to_string(top) + "/s" + std::to_string(sub);
            tree.folder(folder);
            for (int file = 0; file < 3; ++file)
                tree.file(folder + "/f" + std::to_string(file) + ".txt");
            tree.file(folder + "/.hidden");   // rejected by a filter, on any thread
            expected.insert({tree.path(folder), tree.path(folder + "/f0.txt"),
                             tree.path(folder + "/f1.txt"), tree.path(folder + "/f2.txt")});
        }
        expected.insert(tree.path("t" + std::to_string(top)));
    }

    std::mutex lock;
    std::map<std::string, int> offered;
    // The scan may call this from several threads at once, hence the lock around the counter.
    // Returning false drops the item from the result, but it has been counted as offered by then.
    const auto hold = [&](const LocalSyncItem &item) {
        std::lock_guard<std::mutex> guard(lock);
        ++offered[item.getPath()];
        return item.isFolder() || item.getName() == "f1.txt";
    };
    auto scanner = LocalTree::standardScanner();
    const SyncItemList<LocalSyncItem> items = scanner->scanFolder(tree.root, hold);

    std::set<std::string> seen;
    for (const auto &[path, times] : offered) {
        EXPECT_EQ(times, 1) << path;
        seen.insert(path);
    }
    EXPECT_EQ(seen, expected);
    std::size_t held = 0;
    for (const auto &entry : items) {
        ++held;
        EXPECT_TRUE(entry.second->isFolder() || entry.second->getName() == "f1.txt") << entry.first;
    }
    // One root, 24 top folders, 24 * 4 = 96 subfolders and one f1.txt in each of those make 217
    // items.
    EXPECT_EQ(held, 1u + 24 + 24 * 4 + 24 * 4);
    // Only the 96 .hidden files count as filtered. The f0.txt and f2.txt files that hold turned
    // down are not among them.
    EXPECT_EQ(scanner->takeFilteredItems().size(), 24u * 4);
}

TEST(LocalScanner, NamesThatAreNotUtf8AreReportedNotScanned)
{
    Tree tree;
    tree.file("good.txt", "ok");
    // The bytes ff and fe cannot occur in UTF-8. A hex escape runs on as long as hex digits
    // follow, so the "." ends it here, as the "x" does in the folder name below.
    const std::string bad = tree.path("bad\xff\xfe.txt");
    TestFiles::writeFile(bad, "bytes");
    tree.folder("sub");
    const std::string badFolder = tree.path("sub/\xc0\xafx");   // overlong "/"
    ASSERT_EQ(::mkdir(badFolder.c_str(), 0700), 0);
    TestFiles::writeFile(badFolder + "/inner.txt", "inner");

    auto scanner = LocalTree::standardScanner();
    EXPECT_EQ(relativePaths(tree, scanner->scanFolder(tree.root)),
              (std::vector<std::string>{"", "good.txt", "sub"}));
    std::vector<std::string> invalid = scanner->getInvalidNamePaths();
    // Sorting makes the comparison independent of the order in which the folders were read. The
    // file inside the bad folder is not reported, as that folder is not entered.
    std::sort(invalid.begin(), invalid.end());
    EXPECT_EQ(invalid, (std::vector<std::string>{bad, badFolder}));
    EXPECT_NE(TestEnvironment::readLog().find("Skipping item whose name is not valid UTF-8: "),
              std::string::npos);

    // Qt cannot name these entries, so the temporary folder would not be removed with them.
    ::unlink(bad.c_str());
    ::unlink((badFolder + "/inner.txt").c_str());
    ::rmdir(badFolder.c_str());
}

// A tree deeper than any path can name: the scan takes what paths reach and does not recurse
// into a stack overflow; the tree is then removed to its last level.
TEST(LocalScanner, TenThousandLevelsAreScannedAndRemoved)
{
    Tree tree;
    ASSERT_TRUE(makeDeepChain(tree.root, 10000));
    auto scanner = LocalTree::standardScanner();
    const SyncItemList<LocalSyncItem> items = scanner->scanFolder(tree.root);
    // A level costs at least two bytes, a "/" and one letter. With a PATH_MAX of 4096, as on
    // Linux, no more than 2048 levels fit, which stays below the upper bound.
    EXPECT_GT(items.size(), 1500u);
    EXPECT_LT(items.size(), 2100u); // as deep as a path of PATH_MAX bytes goes
    for (const auto &entry : items)
        EXPECT_LE(entry.first.size(), std::size_t(PATH_MAX));

    // The removal has to go further down than the scan did, to levels that no single path can
    // reach; 0 means success.
    EXPECT_EQ(Nembrik::FileSystemOS::removeDir(tree.path("a")), 0);
    struct stat st;
    // lstat looks at the entry itself, so a failure here means that the name is really gone.
    EXPECT_NE(::lstat(tree.path("a").c_str(), &st), 0);
}
