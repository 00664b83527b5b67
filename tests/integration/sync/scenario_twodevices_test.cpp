// Two devices on one account, each a real client home: the same items changed on both, passes in
// turn or at the same time (one pass held at a reply of the service while the other runs), then
// both roots and the server compared and a pass on each that must find nothing to do.

#include "TwoDeviceFixture.h"

#include <QDateTime>

#include <utime.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

class TwoDeviceScenarioTest : public TwoDeviceFixture
{
};

} // namespace

TEST_F(TwoDeviceScenarioTest, WorkOfEachDeviceReachesTheOther)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Docs/", ""}, {"Docs/a.txt", "a"}}));
    b->write("Docs/b.txt", "from b");
    ASSERT_TRUE(a->rename("Docs/a.txt", "Docs/a2.txt"));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Docs/", ""}, {"Docs/a2.txt", "a"}, {"Docs/b.txt", "from b"}}));
}

namespace {
// The last read of a pass before it propagates: a pass held here has scanned both sides.
const char *const kScanned = "/sapi/media";
const char *const kScannedAction = "get-storage-space";

bool holds(const Tree &tree, const std::string &bytes)
{
    for (const auto &[path, content] : tree)
        if (content == bytes && path.back() != '/')
            return true;
    return false;
}
} // namespace

// Each device's edit of one synced file, made while the other's pass runs, survives somewhere:
// whichever upload comes second finds a server version it has not seen and keeps both.
TEST_F(TwoDeviceScenarioTest, EditsOfOneFileOnBothDevicesAtOnceAreBothKept)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Docs/", ""}, {"Docs/doc.txt", "first version"}}));
    a->write("Docs/doc.txt", "edited on device A");
    b->write("Docs/doc.txt", "edited on device B, longer");

    EXPECT_EQ(passesAtOnce(*a, *b, kScanned, kScannedAction, "GET"), Device::kPassSucceeded) << a->lastChanges();
    ASSERT_NO_FATAL_FAILURE(settle());

    const Tree tree = expectAllAgree();
    EXPECT_TRUE(holds(tree, "edited on device A")) << "A's edit was lost";
    EXPECT_TRUE(holds(tree, "edited on device B, longer")) << "B's edit was lost";
    EXPECT_EQ(tree.size(), 3u);
    expectSettled();
}

// A delete on one device against an edit on the other, both passes at once, in both orders:
// the edit is never lost.
TEST_F(TwoDeviceScenarioTest, DeleteAgainstAnEditAtOnceKeepsTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"one.txt", "v1"}, {"two.txt", "v1"}, {"Dir/", ""}, {"Dir/in.txt", "v1"}}));
    ASSERT_TRUE(a->remove("one.txt"));
    b->write("one.txt", "one edited on B");
    ASSERT_TRUE(b->remove("two.txt"));
    a->write("two.txt", "two edited on A");
    ASSERT_TRUE(a->remove("Dir"));
    b->write("Dir/in.txt", "in edited on B");

    EXPECT_EQ(passesAtOnce(*a, *b, kScanned, kScannedAction, "GET"), Device::kPassSucceeded) << a->lastChanges();
    ASSERT_NO_FATAL_FAILURE(settle());

    const Tree tree = expectAllAgree();
    EXPECT_EQ(tree.count("one.txt") ? tree.at("one.txt") : "", "one edited on B");
    EXPECT_EQ(tree.count("two.txt") ? tree.at("two.txt") : "", "two edited on A");
    EXPECT_EQ(tree.count("Dir/in.txt") ? tree.at("Dir/in.txt") : "", "in edited on B");
    expectSettled();
}

// One new path made on both devices, both passes at once: the service takes one upload and
// refuses the second, whose device keeps its file under a name of its own.
TEST_F(TwoDeviceScenarioTest, OneNewPathOnBothDevicesAtOnceKeepsBothFiles)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Documents/", ""}}));
    a->write("Documents/dup.txt", "written on A");
    b->write("Documents/dup.txt", "written on B, longer");
    a->write("New/same.txt", "same bytes");
    b->write("New/same.txt", "same bytes");

    // A's uploads come second and are refused: that pass fails, the next ones sort it out.
    EXPECT_NE(passesAtOnce(*a, *b, kScanned, kScannedAction, "GET"), -1);
    ASSERT_NO_FATAL_FAILURE(settle());

    const Tree tree = expectAllAgree();
    EXPECT_TRUE(holds(tree, "written on A"));
    EXPECT_TRUE(holds(tree, "written on B, longer"));
    EXPECT_EQ(tree.count("New/same.txt") ? tree.at("New/same.txt") : "", "same bytes");
    EXPECT_EQ(tree.size(), 5u);
    expectSettled();
}

// Two server items at one path (a service that let both uploads through): each device gives
// the second one a clash-free name once, and the passes settle.
TEST_F(TwoDeviceScenarioTest, TwoServerItemsAtOnePathGetOneClashFreeNameAndSettle)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Documents/", ""}}));
    service.allowDuplicateNames(true);
    a->write("Documents/dup.txt", "written on A");
    b->write("Documents/dup.txt", "written on B, longer");
    EXPECT_EQ(passesAtOnce(*a, *b, kScanned, kScannedAction, "GET"), Device::kPassSucceeded) << a->lastChanges();
    ASSERT_EQ(listServer(service).clashes.size(), 1u) << "the service let only one upload through";
    ASSERT_NO_FATAL_FAILURE(settle());
    const ServerListing server = listServer(service);
    EXPECT_EQ(server.tree.size(), 3u) << ::testing::PrintToString(server.tree);
    EXPECT_TRUE(holds(server.tree, "written on A"));
    EXPECT_TRUE(holds(server.tree, "written on B, longer"));
    EXPECT_EQ(a->tree(), b->tree());
    expectSettled();
    EXPECT_EQ(listServer(service).tree.size(), 3u);
}

// A folder and a descendant two levels below it renamed or moved in one pass.
TEST_F(TwoDeviceScenarioTest, FolderAndADeepDescendantRenamedInOnePass)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"top/", ""}, {"top/mid/", ""}, {"top/mid/low/", ""}, {"top/mid/low/f.txt", "f"},
                                         {"other/", ""}}));
    ASSERT_TRUE(a->rename("top/mid/low", "top/mid/low2"));
    ASSERT_TRUE(a->rename("top", "top2"));
    ASSERT_TRUE(a->rename("top2/mid/low2", "other/low3"));
    a->write("top2/mid/n.txt", "n");

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"top2/", ""},
                                      {"top2/mid/", ""},
                                      {"top2/mid/n.txt", "n"},
                                      {"other/", ""},
                                      {"other/low3/", ""},
                                      {"other/low3/f.txt", "f"}}));
    expectSettled();
}

// A folder deleted here whose server copy holds an item this device filters (never
// downloaded) is not deleted whole: the filtered item stays on the server.
TEST_F(TwoDeviceScenarioTest, FolderDeleteKeepsServerItemsThisDeviceFilters)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/d.txt", "d"}}));
    service.addFile("draft.tmp", "made by another program", std::stoll(listServer(service).id("Dir/")));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(a->remove("Dir"));

    ASSERT_NO_FATAL_FAILURE(settle());
    const Tree server = listServer(service).tree;
    EXPECT_EQ(server.count("Dir/draft.tmp"), 1u) << ::testing::PrintToString(server);
    EXPECT_EQ(server.count("Dir/d.txt"), 0u);
    EXPECT_EQ(a->tree(), b->tree());
    expectSettled();
}

// A folder moved on the other device onto a path where this device just made a new folder:
// the new folder steps aside under a conflict name, nothing is lost and the passes settle.
TEST_F(TwoDeviceScenarioTest, IncomingFolderMoveOntoANewLocalFolderKeepsBoth)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"src/", ""}, {"src/s.txt", "s"}, {"dst/", ""}}));
    ASSERT_TRUE(b->rename("src", "dst/moved"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    a->write("dst/moved/mine.txt", "mine");

    ASSERT_NO_FATAL_FAILURE(settle());
    const Tree tree = expectAllAgree();
    EXPECT_EQ(tree.count("dst/moved/s.txt") ? tree.at("dst/moved/s.txt") : "", "s");
    EXPECT_TRUE(holds(tree, "mine")) << ::testing::PrintToString(tree);
    // dst, the moved folder and its file, the new folder under its conflict name and its file
    EXPECT_EQ(tree.size(), 5u) << ::testing::PrintToString(tree);
    expectSettled();
}

// New folders two levels below a folder that the other device renames, received in one pass
// with the rename, keep their place.
TEST_F(TwoDeviceScenarioTest, NewFoldersBelowAFolderRenamedElsewhereKeepTheirPlace)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"top/", ""}, {"top/mid/", ""}, {"top/mid/m.txt", "m"}}));
    b->write("top/mid/new/in 0.txt", "in 0");
    b->write("top/mid/new/deeper/in 1.txt", "in 1");
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    ASSERT_TRUE(b->rename("top", "top2"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"top2/", ""},
                                      {"top2/mid/", ""},
                                      {"top2/mid/m.txt", "m"},
                                      {"top2/mid/new/", ""},
                                      {"top2/mid/new/in 0.txt", "in 0"},
                                      {"top2/mid/new/deeper/", ""},
                                      {"top2/mid/new/deeper/in 1.txt", "in 1"}}));
    expectSettled();
}

// A new folder made inside a synced folder that is moved in the same pass reaches the server
// and the other device whole, at its place below the moved folder.
TEST_F(TwoDeviceScenarioTest, NewFolderInsideAFolderMovedInTheSamePassArrivesWhole)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"top/", ""}, {"top/mid/", ""}, {"top/mid/m.txt", "m"}, {"else/", ""}}));
    a->write("top/mid/new0/deep.txt", "deep");
    a->write("top/mid/new0/new1/deeper.txt", "deeper");
    ASSERT_TRUE(a->rename("top", "else/top"));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"else/", ""},
                                      {"else/top/", ""},
                                      {"else/top/mid/", ""},
                                      {"else/top/mid/m.txt", "m"},
                                      {"else/top/mid/new0/", ""},
                                      {"else/top/mid/new0/deep.txt", "deep"},
                                      {"else/top/mid/new0/new1/", ""},
                                      {"else/top/mid/new0/new1/deeper.txt", "deeper"}}));
    expectSettled();
}

// A folder and descendants below it renamed in one pass: every item of the subtrees, however
// deep, follows on the server, in the cache and on the other device.
TEST_F(TwoDeviceScenarioTest, FolderAndDescendantsRenamedInOnePassTakeTheirWholeSubtrees)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"top/", ""}, {"top/mid/", ""}, {"top/mid/low/", ""}, {"top/mid/low/sub/", ""},
                                         {"top/mid/low/sub/deeper/", ""}, {"top/mid/low/sub/deeper/f.txt", "f"},
                                         {"top/x/", ""}, {"top/x/y/", ""}, {"top/x/y/z.txt", "z"}, {"dst/", ""}}));
    ASSERT_TRUE(a->rename("top/mid/low", "top/mid/low2"));
    ASSERT_TRUE(a->rename("top/x", "top/x2"));
    ASSERT_TRUE(a->rename("top", "dst/top2"));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"dst/", ""},
                                      {"dst/top2/", ""},
                                      {"dst/top2/mid/", ""},
                                      {"dst/top2/mid/low2/", ""},
                                      {"dst/top2/mid/low2/sub/", ""},
                                      {"dst/top2/mid/low2/sub/deeper/", ""},
                                      {"dst/top2/mid/low2/sub/deeper/f.txt", "f"},
                                      {"dst/top2/x2/", ""},
                                      {"dst/top2/x2/y/", ""},
                                      {"dst/top2/x2/y/z.txt", "z"}}));
    expectSettled();
}

namespace {
// One device deletes a folder; the other renames the folder's parent and, inside the folder,
// edits a file and makes a new one. Whichever passes first, the work inside survives in the
// folder at its new place, the file no one touched goes, and no pass fails.
class FolderDeletedWhileRenamedAbove : public TwoDeviceFixture, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(FolderDeletedWhileRenamedAbove, KeepsTheWorkInsideAndSettles)
{
    const bool deleterFirst = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Ar/", ""}, {"Ar/Dir/", ""}, {"Ar/Dir/u.txt", "u"}, {"Ar/Dir/old.txt", "old"}}));
    ASSERT_TRUE(a->remove("Ar/Dir"));
    ASSERT_TRUE(b->rename("Ar", "deep"));
    b->write("deep/Dir/u.txt", "edited");
    b->write("deep/Dir/new.md", "new");

    Device &first = deleterFirst ? *a : *b;
    Device &second = deleterFirst ? *b : *a;
    ASSERT_NO_FATAL_FAILURE(pass(first));
    ASSERT_NO_FATAL_FAILURE(pass(second));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(),
              (Tree{{"deep/", ""}, {"deep/Dir/", ""}, {"deep/Dir/new.md", "new"}, {"deep/Dir/u.txt", "edited"}}));
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(Order, FolderDeletedWhileRenamedAbove, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "DeletingDeviceFirst" : "RenamingDeviceFirst";
                         });

// A folder deleted on one device while a file in it is edited on the other, both passes at
// once: the delete finds the server's newer version and leaves the folder; the next passes
// keep the edit and delete the rest, as when the passes run in turn.
TEST_F(TwoDeviceScenarioTest, FolderDeleteThatMeetsANewerVersionKeepsTheEditAndDeletesTheRest)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/edited.txt", "v1"}, {"Dir/sub/", ""},
                                         {"Dir/sub/unchanged.txt", "u"}, {"Dir/also.txt", "a"}}));
    ASSERT_TRUE(b->remove("Dir"));
    a->write("Dir/edited.txt", "edited on A");

    EXPECT_EQ(passesAtOnce(*b, *a, kScanned, kScannedAction, "GET"), Device::kPassSucceeded) << b->lastChanges();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Dir/", ""}, {"Dir/edited.txt", "edited on A"}}));
    expectSettled();
}

namespace {
// Folder moves on two devices that together would put a folder inside itself, both passes at
// once: the server takes the first and refuses the second, whose device moves its folder back
// and then takes the server's moves. Each folder and file stays one item, nowhere inside itself.
struct CrossedMoves
{
    const char *name;
    std::vector<std::pair<std::string, std::string>> onA; // renames
    std::vector<std::pair<std::string, std::string>> onB;
    bool heldIsA; // the pass held after its scan, whose moves come second
    Tree expected;
};

void PrintTo(const CrossedMoves &moves, std::ostream *out) { *out << moves.name; }

class CrossedFolderMovesAtOnce : public TwoDeviceFixture, public ::testing::WithParamInterface<CrossedMoves>
{
};

const CrossedMoves kCrossedMoves[] = {
    {"EachIntoTheOther", {{"P", "Q/P"}}, {{"Q", "P/Q"}}, false,
     {{"Q/", ""}, {"Q/q.txt", "q"}, {"Q/P/", ""}, {"Q/P/p.txt", "p"}, {"R/", ""}, {"R/r.txt", "r"}}},
    {"EachIntoTheOtherRenamed", {{"P", "Q/P2"}}, {{"Q", "P/Q2"}}, true,
     {{"P/", ""}, {"P/p.txt", "p"}, {"P/Q2/", ""}, {"P/Q2/q.txt", "q"}, {"R/", ""}, {"R/r.txt", "r"}}},
    {"ThreeInACircle", {{"P", "Q/P"}}, {{"Q", "R/Q"}, {"R", "P/R"}}, false,
     {{"Q/", ""}, {"Q/q.txt", "q"}, {"Q/P/", ""}, {"Q/P/p.txt", "p"}, {"Q/P/R/", ""}, {"Q/P/R/r.txt", "r"}}},
};
} // namespace

TEST_P(CrossedFolderMovesAtOnce, KeepOneCopyOfEachFolder)
{
    const CrossedMoves &moves = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startSynced({{"P/", ""}, {"P/p.txt", "p"}, {"Q/", ""}, {"Q/q.txt", "q"}, {"R/", ""}, {"R/r.txt", "r"}}));
    for (const auto &[from, to] : moves.onA)
        ASSERT_TRUE(a->rename(from, to)) << from;
    for (const auto &[from, to] : moves.onB)
        ASSERT_TRUE(b->rename(from, to)) << from;

    Device &held = moves.heldIsA ? *a : *b;
    Device &other = moves.heldIsA ? *b : *a;
    EXPECT_EQ(passesAtOnce(held, other, kScanned, kScannedAction, "GET"), Device::kPassSucceeded) << held.lastChanges();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), moves.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(Moves, CrossedFolderMovesAtOnce, ::testing::ValuesIn(kCrossedMoves),
                         [](const ::testing::TestParamInfo<CrossedMoves> &info) { return info.param.name; });

// A folder moved here onto a path where the other device made a new folder: the moved folder
// steps aside under a conflict name with its contents, an edit made there meanwhile included,
// and the new folder takes the path.
TEST_F(TwoDeviceScenarioTest, FolderMovedOntoANewFolderOfTheOtherDeviceStepsAside)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"top/", ""}, {"top/mid/", ""}, {"top/mid/f.txt", "f"},
                                         {"top/mid/low/", ""}, {"top/mid/low/g.txt", "g"}, {"other/", ""}}));
    b->write("other/mid/b.txt", "new on B");
    b->write("top/mid/low/g.txt", "g edited on B");
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    ASSERT_TRUE(a->rename("top/mid", "other/mid"));

    ASSERT_NO_FATAL_FAILURE(settle());
    const Tree tree = expectAllAgree();
    EXPECT_EQ(tree.count("other/mid/b.txt") ? tree.at("other/mid/b.txt") : "", "new on B");
    std::string aside;
    for (const auto &[path, bytes] : tree)
        if (bytes == "g edited on B")
            aside = path;
    EXPECT_EQ(aside.rfind("other/mid-", 0), 0u) << ::testing::PrintToString(tree);
    EXPECT_EQ(aside.substr(aside.find('/', 6)), "/low/g.txt") << ::testing::PrintToString(tree);
    EXPECT_TRUE(holds(tree, "f"));
    // top, other, the new folder and its file, the moved folder, its file, low and its file
    EXPECT_EQ(tree.size(), 8u) << ::testing::PrintToString(tree);
    expectSettled();
}

// The same while the deleting device moves the folder's parent elsewhere: the other device
// receives the delete and the move in one pass and recreates the folder at the parent's new place
// with the work inside.
TEST_F(TwoDeviceScenarioTest, FolderDeletedWhileItsParentMovesElsewhereKeepsTheWorkInside)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"R/", ""}, {"R/a/", ""}, {"R/a/deep/", ""}, {"R/a/deep/o.md", "o"},
                                         {"R/a/deep/gone.txt", "gone"}, {"T/", ""}}));
    b->write("R/a/deep/o.md", "o edited");
    b->write("R/a/deep/n.txt", "new");
    ASSERT_TRUE(a->remove("R/a/deep"));
    ASSERT_TRUE(a->rename("R/a", "T/s"));
    ASSERT_NO_FATAL_FAILURE(pass(*a));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"R/", ""},
                                      {"T/", ""},
                                      {"T/s/", ""},
                                      {"T/s/deep/", ""},
                                      {"T/s/deep/n.txt", "new"},
                                      {"T/s/deep/o.md", "o edited"}}));
    expectSettled();
}

// A folder deleted on one device while the other puts new items into it, both passes at once:
// the delete finds what reached the folder since its scan and leaves the folder, so the new
// items are kept and the rest is deleted.
TEST_F(TwoDeviceScenarioTest, FolderDeleteThatMeetsNewItemsKeepsThem)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/old.txt", "old"}, {"Dir/sub/", ""}, {"Dir/sub/s.txt", "s"}}));
    ASSERT_TRUE(a->remove("Dir"));
    b->write("Dir/sub/new.txt", "new on B");
    b->write("Dir/fresh/deeper/f.txt", "fresh on B");

    EXPECT_EQ(passesAtOnce(*a, *b, kScanned, kScannedAction, "GET"), Device::kPassSucceeded) << a->lastChanges();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Dir/", ""},
                                      {"Dir/sub/", ""},
                                      {"Dir/sub/new.txt", "new on B"},
                                      {"Dir/fresh/", ""},
                                      {"Dir/fresh/deeper/", ""},
                                      {"Dir/fresh/deeper/f.txt", "fresh on B"}}));
    expectSettled();
}

// A folder deleted here that the other device put work into is restored; when an ancestor of it
// moves in the same pass, here or on the other device, it is restored at the ancestor's new
// place, where the other device's work is downloaded, and the old path is not made again.
TEST_F(TwoDeviceScenarioTest, FolderRestoredForTheOtherDevicesWorkFollowsItsMovedAncestor)
{
    struct Case {
        std::string top;
        std::string place;
        bool movedOnDeletingDevice;
    };
    const std::vector<Case> cases{{"A1", "y1", true}, {"A2", "Other/y2", true},
                                  {"A3", "y3", false}, {"A4", "Other/y4", false}};
    // Each case's contents differ, so that no file of one case pairs with one of another.
    const auto tree = [](const std::string &top, const std::string &tag, bool restored) {
        Tree t{{top + "/", ""}, {top + "/Dir/", ""}, {top + "/Dir/x/", ""}, {top + "/Dir/x/x/", ""},
               {top + "/keep.txt", "k" + tag}};
        if (restored)
            t.insert({{top + "/Dir/x/x/c.txt", "b" + tag}, {top + "/Dir/x/README", "read me " + tag}});
        else
            t.insert({top + "/Dir/x/x/b.txt", "b" + tag});
        return t;
    };
    Tree start{{"Other/", ""}};
    Tree end{{"Other/", ""}};
    for (const Case &c : cases) {
        start.merge(tree(c.top, c.top, false));
        end.merge(tree(c.place, c.top, true));
    }
    ASSERT_NO_FATAL_FAILURE(startSynced(start));
    for (const Case &c : cases) {
        ASSERT_TRUE(b->remove(c.top + "/Dir/x"));
        ASSERT_TRUE(a->rename(c.top + "/Dir/x/x/b.txt", c.top + "/Dir/x/x/c.txt"));
        a->write(c.top + "/Dir/x/README", "read me " + c.top);
    }
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    for (const Case &c : cases)
        if (!c.movedOnDeletingDevice)
            ASSERT_TRUE(a->rename(c.top, c.place));
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    for (const Case &c : cases)
        if (c.movedOnDeletingDevice)
            ASSERT_TRUE(b->rename(c.top, c.place));
    ASSERT_NO_FATAL_FAILURE(pass(*b));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), end);
    expectSettled();
}

// A file renamed here that the other device edited: one pass sends the rename and brings the
// edit to the new name, and the cache knows the file there.
TEST_F(TwoDeviceScenarioTest, RenameHereOfAFileEditedThereEndsWithTheEditAtTheNewName)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/old.txt", "v1"}}));
    a->write("Dir/old.txt", "edited on A");
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    ASSERT_TRUE(b->rename("Dir/old.txt", "Dir/new.txt"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Dir/", ""}, {"Dir/new.txt", "edited on A"}}));
    // A new file at the old name is a file of its own.
    a->write("Dir/old.txt", "a new file");
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Dir/", ""}, {"Dir/new.txt", "edited on A"}, {"Dir/old.txt", "a new file"}}));
    expectSettled();
}

// The other device renamed a folder and then made a new one at its old name; this device moved a
// folder inside the renamed one meanwhile. The rename and the new folder arrive in one pass.
TEST_F(TwoDeviceScenarioTest, NewFolderAtTheOldNameOfAFolderRenamedThereArrivesWithTheRename)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/sub/", ""}, {"Dir/sub/in.txt", "in"}}));
    ASSERT_TRUE(a->rename("Dir", "Moved"));
    ASSERT_NO_FATAL_FAILURE(pass(*a, "rename"));
    a->write("Dir/sub/new.txt", "new");
    ASSERT_NO_FATAL_FAILURE(pass(*a, "new folder at the old name"));
    ASSERT_TRUE(b->rename("Dir/sub", "Dir/x.y"));
    ASSERT_NO_FATAL_FAILURE(pass(*b, "both arrive"));
    ASSERT_NO_FATAL_FAILURE(settle("after the passes"));
    const Tree expected = {{"Dir/", ""}, {"Dir/sub/", ""}, {"Dir/sub/new.txt", "new"},
                           {"Moved/", ""}, {"Moved/x.y/", ""}, {"Moved/x.y/in.txt", "in"}};
    EXPECT_EQ(expectAllAgree("after the passes"), expected);
    ASSERT_NO_FATAL_FAILURE(expectSettled("settled"));
}


namespace {
// A new local item at a path where the server puts an item this device never had in the same
// pass, the two never met as a pair: an edit of a file the other device deleted and replaced,
// a folder restored for new work inside it while the other device moved another one onto its
// path, a new file where the server has a folder and the other way round. The new item moves
// aside under a conflict name (or pairs with the server's as twins) in the first pass.
struct TakenPath
{
    const char *name;
    Tree start;
    std::vector<std::function<void(Device &)>> onB; // B passes after each
    std::function<void(Device &)> onA; // then A passes
    Tree expected;                     // conflict stamps written as "-~"
};

void PrintTo(const TakenPath &taken, std::ostream *out) { *out << taken.name; }

class NewItemAtATakenPath : public TwoDeviceFixture, public ::testing::WithParamInterface<TakenPath>
{
protected:
    /// Syncs the start, runs B's steps with a pass after each, then A's step and A's pass.
    void meetOnA(const TakenPath &taken)
    {
        ASSERT_NO_FATAL_FAILURE(startSynced(taken.start));
        for (const auto &step : taken.onB) {
            step(*b);
            ASSERT_NO_FATAL_FAILURE(pass(*b, "B's changes"));
        }
        taken.onA(*a);
        ASSERT_NO_FATAL_FAILURE(pass(*a, "A meets them"));
    }
};

const TakenPath kTakenPaths[] = {
    {"EditOfAFileDeletedAndReplacedThere",
     {{"README", "readme"}, {"other.txt", "other"}},
     {[](Device &b) { b.remove("README"); }, [](Device &b) { b.rename("other.txt", "README"); }},
     [](Device &a) { a.write("README", "edited on A"); },
     {{"README", "other"}, {"README-~", "edited on A"}}},
    {"EditOfAFileDeletedAndReplacedThereBySameBytes",
     {{"README", "readme"}, {"other.txt", "edited here"}},
     {[](Device &b) { b.remove("README"); }, [](Device &b) { b.rename("other.txt", "README"); }},
     [](Device &a) { a.write("README", "edited here"); },
     {{"README", "edited here"}}},
    {"EditsOfTwoFilesOneDeletedAndReplacedByTheOther",
     {{"README", "readme"}, {"other.txt", "other"}},
     {[](Device &b) { b.remove("README"); }, [](Device &b) { b.rename("other.txt", "README"); }},
     [](Device &a) {
         a.write("README", "edited on A");
         a.write("other.txt", "other, edited on A");
     },
     {{"README", "other"}, {"README-~", "edited on A"}, {"other.txt", "other, edited on A"}}},
    {"NewWorkInAFolderDeletedAndReplacedThere",
     {{"D/", ""}, {"D/f.txt", "f"}, {"E/", ""}, {"E/e.txt", "e"}},
     {[](Device &b) { b.remove("D"); }, [](Device &b) { b.rename("E", "D"); }},
     [](Device &a) { a.write("D/new.txt", "new on A"); },
     {{"D/", ""}, {"D/e.txt", "e"}, {"D-~/", ""}, {"D-~/new.txt", "new on A"}}},
    {"NewWorkInAFolderDeletedAndMadeAnewThere",
     {{"D/", ""}, {"D/f.txt", "f"}},
     {[](Device &b) { b.remove("D"); }, [](Device &b) { b.write("D/made.txt", "made on B"); }},
     [](Device &a) { a.write("D/new.txt", "new on A"); },
     {{"D/", ""}, {"D/made.txt", "made on B"}, {"D/new.txt", "new on A"}}},
    // A's edit of b.txt keeps it there as a new item; the server's b.txt comes down to c.txt,
    // where A renamed a.txt: the rename steps aside.
    {"RenameOntoTheNameOfAFileRenamedThereAndEditedHere",
     {{"a.txt", "a"}, {"b.txt", "b"}},
     {[](Device &b) { b.rename("b.txt", "c.txt"); }},
     [](Device &a) {
         a.write("b.txt", "b, edited on A");
         a.rename("a.txt", "c.txt");
     },
     {{"b.txt", "b, edited on A"}, {"c.txt", "b"}, {"c-~.txt", "a"}}},
    {"NewFolderWhereTheServerHasAFileAndTheOtherWayRound",
     {{"Docs/", ""}},
     {[](Device &b) {
          b.write("Docs/P", "file on B");
          b.mkdir("Docs/Q");
      }},
     [](Device &a) {
         a.write("Docs/P/in.txt", "in");
         a.write("Docs/Q", "file on A");
     },
     {{"Docs/", ""}, {"Docs/P", "file on B"}, {"Docs/P-~/", ""}, {"Docs/P-~/in.txt", "in"},
      {"Docs/Q/", ""}, {"Docs/Q-~", "file on A"}}},
};
} // namespace

TEST_P(NewItemAtATakenPath, MovesAsideInTheFirstPassAndSettles)
{
    const TakenPath &taken = GetParam();
    ASSERT_NO_FATAL_FAILURE(meetOnA(taken));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(withoutStamps(expectAllAgree()), taken.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(Cases, NewItemAtATakenPath, ::testing::ValuesIn(kTakenPaths),
                         [](const ::testing::TestParamInfo<TakenPath> &info) { return info.param.name; });

namespace {
// The same clashes and an edit on both sides, below a folder that the other device renamed in
// the same pass: the local item steps aside inside the folder where it lies on disk, which the
// pass then renames, instead of failing to reach the folder's new name.
const TakenPath kTakenPathsBelowARenamedFolder[] = {
    {"FolderMovedOntoTheNameOfAServerFolder",
     {{"P/", ""}, {"P/x/", ""}, {"P/x/f.txt", "f"}, {"Q/", ""}, {"Q/E/", ""}, {"Q/E/e.txt", "e"}},
     {[](Device &b) {
         b.rename("P/x", "P/D");
         b.rename("P", "P2");
     }},
     [](Device &a) { a.rename("Q/E", "P/D"); },
     {{"P2/", ""}, {"P2/D/", ""}, {"P2/D/f.txt", "f"}, {"P2/D-~/", ""}, {"P2/D-~/e.txt", "e"}, {"Q/", ""}}},
    {"NewFolderAtTheNameOfAServerFolder",
     {{"P/", ""}, {"P/x/", ""}, {"P/x/f.txt", "f"}},
     {[](Device &b) {
         b.rename("P/x", "P/D");
         b.rename("P", "P2");
     }},
     [](Device &a) { a.write("P/D/n.txt", "new on A"); },
     {{"P2/", ""}, {"P2/D/", ""}, {"P2/D/f.txt", "f"}, {"P2/D-~/", ""}, {"P2/D-~/n.txt", "new on A"}}},
    {"FileEditedOnBothSides",
     {{"P/", ""}, {"P/f.txt", "f"}},
     {[](Device &b) {
         b.write("P/f.txt", "edited on B");
         b.rename("P", "P2");
     }},
     [](Device &a) { a.write("P/f.txt", "edited on A"); },
     {{"P2/", ""}, {"P2/f.txt", "edited on B"}, {"P2/f-~.txt", "edited on A"}}},
    {"NewFileAtTheNameOfANewServerFile",
     {{"P/", ""}},
     {[](Device &b) {
         b.write("P/n.txt", "new on B");
         b.rename("P", "P2");
     }},
     [](Device &a) { a.write("P/n.txt", "new on A"); },
     {{"P2/", ""}, {"P2/n.txt", "new on B"}, {"P2/n-~.txt", "new on A"}}},
};

class ClashBelowAFolderRenamedThere : public NewItemAtATakenPath
{
};
} // namespace

// Handled in the pass that meets it: one pass of the other device later all agree.
TEST_P(ClashBelowAFolderRenamedThere, StepsAsideInTheFirstPass)
{
    const TakenPath &taken = GetParam();
    ASSERT_NO_FATAL_FAILURE(meetOnA(taken));
    ASSERT_NO_FATAL_FAILURE(pass(*b, "B takes A's work"));
    EXPECT_EQ(withoutStamps(expectAllAgree()), taken.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, ClashBelowAFolderRenamedThere, ::testing::ValuesIn(kTakenPathsBelowARenamedFolder),
                         [](const ::testing::TestParamInfo<TakenPath> &info) { return info.param.name; });

// Two folders renamed in one pass whose files have equal names and bytes at several depths: each
// file keeps its own server item and goes nowhere, so the pass succeeds and a later edit reaches
// the same path on the other device.
TEST_F(TwoDeviceScenarioTest, FoldersRenamedInOnePassWithEqualFilesKeepTheirOwn)
{
    const Tree twin = {{"f.txt", "same"}, {"s/", ""}, {"s/g.txt", "same too"}};
    Tree start;
    for (const char *folder : {"X/", "Y/"}) {
        start[folder] = "";
        for (const auto &[path, bytes] : twin)
            start[folder + path] = bytes;
    }
    ASSERT_NO_FATAL_FAILURE(startSynced(start));
    // In path order the new names meet each other's old files first.
    ASSERT_TRUE(a->rename("X", "Y2"));
    ASSERT_TRUE(a->rename("Y", "X2"));
    ASSERT_NO_FATAL_FAILURE(pass(*a, "the renames"));
    a->write("X2/f.txt", "edited in X2");
    a->write("Y2/s/g.txt", "edited in Y2");

    ASSERT_NO_FATAL_FAILURE(settle());
    Tree expected;
    for (const char *folder : {"X2/", "Y2/"}) {
        expected[folder] = "";
        for (const auto &[path, bytes] : twin)
            expected[folder + path] = bytes;
    }
    expected["X2/f.txt"] = "edited in X2";
    expected["Y2/s/g.txt"] = "edited in Y2";
    EXPECT_EQ(expectAllAgree(), expected);
    expectSettled();
}

namespace {
// A file renamed over a synced file of the same size and modification time (a tool that keeps
// times) is another file at that path: its bytes go up, whether or not the other device deleted
// the file it replaced meanwhile, and nothing is lost.
class FileRenamedOverAnEqualLookingFile : public TwoDeviceFixture, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(FileRenamedOverAnEqualLookingFile, KeepsItsBytes)
{
    const bool deletedThere = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/a.txt", "w0.a:seed"}, {"b c.txt", "w0.b:seed"}}));
    const QFileInfo replaced(QString::fromStdString(b->at("Dir/a.txt")));
    const time_t time = static_cast<time_t>(replaced.lastModified().toSecsSinceEpoch());
    ASSERT_TRUE(b->remove("Dir/a.txt"));
    const utimbuf times{time, time};
    ASSERT_EQ(utime(b->at("b c.txt").c_str(), &times), 0);
    ASSERT_TRUE(b->rename("b c.txt", "Dir/a.txt"));
    if (deletedThere) {
        ASSERT_TRUE(a->remove("Dir/a.txt"));
        ASSERT_NO_FATAL_FAILURE(pass(*a));
    }

    ASSERT_NO_FATAL_FAILURE(pass(*b));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Dir/", ""}, {"Dir/a.txt", "w0.b:seed"}}));
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRenamedOverAnEqualLookingFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "ReplacedFileDeletedThere" : "ReplacedFileKeptThere";
                         });

// A server file stored here under a clash-free name because a new local file took its path
// while the pass ran: the next pass renames the server file to that name before the new file
// goes up at the path, whichever is smaller.
TEST_F(TwoDeviceScenarioTest, ServerFileStoredAsideIsRenamedBeforeTheNewFileTakesItsName)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Docs/", ""}}));
    b->write("Docs/README", "from B, a longer text");
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    const int64_t hold = service.holdReply(kScanned, kScannedAction, "GET");
    a->start();
    ASSERT_TRUE(reachesHold(*a, hold));
    a->write("Docs/README", "m");
    service.releaseHold(hold);
    service.clearFaults();
    ASSERT_EQ(a->finish(), Device::kPassSucceeded) << a->lastChanges();

    ASSERT_NO_FATAL_FAILURE(pass(*a, "the rename and the new file"));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(withoutStamps(expectAllAgree()),
              (Tree{{"Docs/", ""}, {"Docs/README", "m"}, {"Docs/README-~", "from B, a longer text"}}));
    expectSettled();
}

// A folder made here at the path where the other device renamed a folder, in which this device
// deleted a subfolder that the other device put work into: the new folder moves aside alone, and
// the subfolder is restored inside the renamed folder with the other device's work.
TEST_F(TwoDeviceScenarioTest, NewFolderMovedAsideLeavesTheServersFolderItsRestoredSubfolder)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Dir/", ""}, {"Dir/sub/", ""}, {"Dir/sub/old.txt", "old"}}));
    b->write("Dir/sub/new.txt", "new on B");
    ASSERT_TRUE(b->rename("Dir", "Archiv"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    // Made before the removal: a folder made after it could get the removed folder's inode
    // number in the same second and be read as its move.
    a->write("Archiv/mine.txt", "mine");
    ASSERT_TRUE(a->remove("Dir/sub"));

    ASSERT_NO_FATAL_FAILURE(pass(*a));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(withoutStamps(expectAllAgree()), (Tree{{"Archiv/", ""}, {"Archiv/sub/", ""},
                                                     {"Archiv/sub/new.txt", "new on B"},
                                                     {"Archiv-~/", ""}, {"Archiv-~/mine.txt", "mine"}}));
    expectSettled();
}
