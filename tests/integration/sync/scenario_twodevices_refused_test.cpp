// Server requests that the service refuses because the other device changed the tree between this
// device's scan and its propagation, and local moves onto paths where the server puts an item of
// the other kind: both roots and the server compared after the passes, then a pass on each that
// must find nothing to do.

#include "TwoDeviceFixture.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The last read of a pass before it propagates: a pass held here has scanned both sides.
const char *const kScanned = "/sapi/media";
const char *const kScannedAction = "get-storage-space";

// The other device deletes a folder; this device edited a file in it, so the folder is made
// again on the server, only its synced items go. Before that save the other device makes a new
// folder of that name: the service refuses the save. The server's deletions below the folder
// that this pass could not carry out are met again by the next pass, which pairs the two folders.
struct SaveRefused
{
    const char *name;
    Tree start;
    Tree expected;
};

void PrintTo(const SaveRefused &c, std::ostream *out) { *out << c.name; }

class RecreatedFolderTakenMeanwhile : public TwoDeviceFixture, public ::testing::WithParamInterface<SaveRefused>
{
};

const SaveRefused kSavesRefused[] = {
    {"SyncedFileBesideTheEdit",
     {{"Dir/", ""}, {"Dir/a.txt", "a"}, {"Dir/b.txt", "b"}},
     {{"Dir/", ""}, {"Dir/b.txt", "edited on A"}, {"Dir/new.txt", "new on B"}}},
    {"SyncedFolderBesideTheEdit",
     {{"Dir/", ""}, {"Dir/S/", ""}, {"Dir/S/s.txt", "s"}, {"Dir/b.txt", "b"}},
     {{"Dir/", ""}, {"Dir/b.txt", "edited on A"}, {"Dir/new.txt", "new on B"}}},
};

} // namespace

TEST_P(RecreatedFolderTakenMeanwhile, MeetsTheServersDeletionsAgain)
{
    const SaveRefused &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced(c.start));
    ASSERT_TRUE(b->remove("Dir"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    // Later passes ask for the changes from a time after the deletion: only the remote-changes
    // cache can bring it again.
    service.control("clock", {{"advanceMs", 120000}});
    a->write("Dir/b.txt", "edited on A");
    b->write("Dir/new.txt", "new on B");
    passesAtOnce(*a, *b, kScanned, kScannedAction, "GET");

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, RecreatedFolderTakenMeanwhile, ::testing::ValuesIn(kSavesRefused),
                         [](const ::testing::TestParamInfo<SaveRefused> &info) { return info.param.name; });

namespace {

// A folder renamed here while the other device puts an item at the new name, both passes at once:
// the server refuses the rename; the folder stays under its new name for the next pass, which
// moves it aside to a conflict name as in turn. One server item per file, none duplicated.
struct RenameOntoATakenName
{
    const char *name;
    std::function<void(Device &)> onB;
    Tree expected; // conflict stamps written as "-~"
};

void PrintTo(const RenameOntoATakenName &c, std::ostream *out) { *out << c.name; }

class FolderRenamedOntoANameTakenMeanwhile : public TwoDeviceFixture,
                                             public ::testing::WithParamInterface<RenameOntoATakenName>
{
};

const RenameOntoATakenName kRenamesOntoTakenNames[] = {
    {"ByAFolder", [](Device &b) { b.write("Docs/Q/q.txt", "q on B"); },
     {{"Docs/", ""}, {"Docs/Q/", ""}, {"Docs/Q/q.txt", "q on B"}, {"Docs/Q-~/", ""}, {"Docs/Q-~/d.txt", "d"},
      {"Docs/f.txt", "f"}}},
    {"ByAFile", [](Device &b) { b.write("Docs/Q", "file on B"); },
     {{"Docs/", ""}, {"Docs/Q", "file on B"}, {"Docs/Q-~/", ""}, {"Docs/Q-~/d.txt", "d"}, {"Docs/f.txt", "f"}}},
};

} // namespace

TEST_P(FolderRenamedOntoANameTakenMeanwhile, MovesAsideInTheNextPassWithoutADuplicate)
{
    const RenameOntoATakenName &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"Docs/", ""}, {"Docs/f.txt", "f"}, {"Docs/D/", ""}, {"Docs/D/d.txt", "d"}}));
    ASSERT_TRUE(a->rename("Docs/D", "Docs/Q"));
    c.onB(*b);
    passesAtOnce(*a, *b, kScanned, kScannedAction, "GET");

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(withoutStamps(expectAllAgree()), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, FolderRenamedOntoANameTakenMeanwhile,
                         ::testing::ValuesIn(kRenamesOntoTakenNames),
                         [](const ::testing::TestParamInfo<RenameOntoATakenName> &info) { return info.param.name; });

namespace {

// A synced item moved here onto a path where the server puts an item of the other kind (a file
// where the other device made or moved a folder, a folder where it put a file): the server's item
// comes down to the path, the moved item keeps its server item and goes to a conflict name. The
// files keep their extension, so the scan reads them as moved, not as new.
struct MovedOntoOtherKind
{
    const char *name;
    std::function<void(Device &)> onB; // then B passes
    std::function<void(Device &)> onA; // then A passes
    Tree expected;                     // conflict stamps written as "-~"
};

void PrintTo(const MovedOntoOtherKind &c, std::ostream *out) { *out << c.name; }

class MovedItemWhereTheServerPutsTheOtherKind : public TwoDeviceFixture,
                                                public ::testing::WithParamInterface<MovedOntoOtherKind>
{
};

const Tree kStart = {{"Docs/", ""}, {"Docs/f.txt", "f"}, {"Docs/D/", ""}, {"Docs/D/d.txt", "d"},
                     {"Docs/x.txt", "x"}, {"Docs/E/", ""}, {"Other/", ""}, {"Other/g.txt", "g"}};

const MovedOntoOtherKind kMovedOntoOtherKind[] = {
    {"FileRenamedWhereANewFolderComes", [](Device &b) { b.write("Docs/P.txt/in.txt", "in on B"); },
     [](Device &a) { a.rename("Docs/f.txt", "Docs/P.txt"); },
     {{"Docs/", ""}, {"Docs/D/", ""}, {"Docs/D/d.txt", "d"}, {"Docs/E/", ""}, {"Docs/P.txt/", ""},
      {"Docs/P.txt/in.txt", "in on B"}, {"Docs/P-~.txt", "f"}, {"Docs/x.txt", "x"}, {"Other/", ""}, {"Other/g.txt", "g"}}},
    {"FileMovedWhereAFolderIsMoved", [](Device &b) { b.rename("Docs/E", "Other/P.txt"); },
     [](Device &a) { a.rename("Docs/f.txt", "Other/P.txt"); },
     {{"Docs/", ""}, {"Docs/D/", ""}, {"Docs/D/d.txt", "d"}, {"Docs/x.txt", "x"}, {"Other/", ""},
      {"Other/P.txt/", ""}, {"Other/P-~.txt", "f"}, {"Other/g.txt", "g"}}},
    {"FolderRenamedWhereANewFileComes", [](Device &b) { b.write("Docs/Q", "file on B"); },
     [](Device &a) { a.rename("Docs/D", "Docs/Q"); },
     {{"Docs/", ""}, {"Docs/E/", ""}, {"Docs/Q", "file on B"}, {"Docs/Q-~/", ""}, {"Docs/Q-~/d.txt", "d"},
      {"Docs/f.txt", "f"}, {"Docs/x.txt", "x"}, {"Other/", ""}, {"Other/g.txt", "g"}}},
    {"FolderMovedWhereAFileIsMoved", [](Device &b) { b.rename("Docs/x.txt", "Other/Q"); },
     [](Device &a) { a.rename("Docs/D", "Other/Q"); },
     {{"Docs/", ""}, {"Docs/E/", ""}, {"Docs/f.txt", "f"}, {"Other/", ""}, {"Other/Q", "x"}, {"Other/Q-~/", ""},
      {"Other/Q-~/d.txt", "d"}, {"Other/g.txt", "g"}}},
};

} // namespace

TEST_P(MovedItemWhereTheServerPutsTheOtherKind, StepsAsideAndKeepsItsServerItem)
{
    const MovedOntoOtherKind &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced(kStart));
    c.onB(*b);
    ASSERT_NO_FATAL_FAILURE(pass(*b, "B's change"));
    c.onA(*a);
    ASSERT_NO_FATAL_FAILURE(pass(*a, "A meets it"));
    EXPECT_EQ(withoutStamps(a->tree()), c.expected) << "after A's pass";

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(withoutStamps(expectAllAgree()), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, MovedItemWhereTheServerPutsTheOtherKind,
                         ::testing::ValuesIn(kMovedOntoOtherKind),
                         [](const ::testing::TestParamInfo<MovedOntoOtherKind> &info) { return info.param.name; });
