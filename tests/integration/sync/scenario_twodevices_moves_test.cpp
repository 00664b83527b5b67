// Folder moves on one device that meet the other device's work on the same folders: both roots
// and the server compared after the passes, then a pass on each that must find nothing to do.

#include "TwoDeviceFixture.h"

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A folder moved on one device below, into or out of a folder that the other device deletes: the
// moved folder stays, uploaded anew where the delete took its server copy, with the work the
// server never saw; synced items go with the delete, at every depth. A folder moved in from
// outside keeps its server folder and all in it.
struct MoveAgainstDelete
{
    const char *name;
    std::vector<std::pair<std::string, std::string>> renames; // on the moving device
    bool newFile;                                             // x/new.txt made there too
    Tree expected;
};

void PrintTo(const MoveAgainstDelete &c, std::ostream *out) { *out << c.name; }

class FolderMovedWhereTheOtherDeviceDeletes : public TwoDeviceFixture,
                                              public ::testing::WithParamInterface<MoveAgainstDelete>
{
};

const MoveAgainstDelete kMovesAgainstDelete[] = {
    {"RenamedInside", {{"x/D", "x/E"}}, false, {{"x/", ""}, {"x/E/", ""}, {"y/", ""}, {"y/Y/", ""}, {"y/Y/g.txt", "g"}}},
    {"RenamedTwoLevelsBelow", {{"x/D/A", "x/D/B"}}, false,
     {{"x/", ""}, {"x/D/", ""}, {"x/D/B/", ""}, {"y/", ""}, {"y/Y/", ""}, {"y/Y/g.txt", "g"}}},
    {"MovedOut", {{"x/D", "y/D"}}, false, {{"y/", ""}, {"y/D/", ""}, {"y/Y/", ""}, {"y/Y/g.txt", "g"}}},
    {"MovedIn", {{"y/Y", "x/D/Y"}}, false,
     {{"x/", ""}, {"x/D/", ""}, {"x/D/Y/", ""}, {"x/D/Y/g.txt", "g"}, {"y/", ""}}},
    // With a new file the deleted folder is created again around it.
    {"MovedOutOfAFolderWithNewWork", {{"x/D", "y/D"}}, true,
     {{"x/", ""}, {"x/new.txt", "n"}, {"y/", ""}, {"y/D/", ""}, {"y/Y/", ""}, {"y/Y/g.txt", "g"}}},
    {"RenamedInsideAFolderWithNewWork", {{"x/D", "x/E"}}, true,
     {{"x/", ""}, {"x/new.txt", "n"}, {"x/E/", ""}, {"y/", ""}, {"y/Y/", ""}, {"y/Y/g.txt", "g"}}},
};

} // namespace

TEST_P(FolderMovedWhereTheOtherDeviceDeletes, KeepsTheMovedFolderAndTheNewWork)
{
    const MoveAgainstDelete &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"x/", ""}, {"x/r.txt", "r"}, {"x/D/", ""}, {"x/D/A/", ""}, {"x/D/A/f.txt", "f"},
                                         {"y/", ""}, {"y/Y/", ""}, {"y/Y/g.txt", "g"}}));
    for (const auto &[from, to] : c.renames)
        ASSERT_TRUE(b->rename(from, to)) << from;
    if (c.newFile)
        b->write("x/new.txt", "n");
    ASSERT_TRUE(a->remove("x"));
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    ASSERT_NO_FATAL_FAILURE(pass(*b));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, FolderMovedWhereTheOtherDeviceDeletes, ::testing::ValuesIn(kMovesAgainstDelete),
                         [](const ::testing::TestParamInfo<MoveAgainstDelete> &info) { return info.param.name; });

namespace {

// The other device moves a folder out of a folder and deletes the rest of that folder, while this
// device works inside the moved folder: the work follows the move, nothing is left at the old
// place.
struct WorkInAFolderMovedOut
{
    const char *name;
    const char *newFolder; // made inside the moved folder, or null
    const char *newFile;   // written inside the moved folder (path, content "new"), or null
    Tree expected;
};

void PrintTo(const WorkInAFolderMovedOut &c, std::ostream *out) { *out << c.name; }

class WorkInAFolderMovedOutOfADeletedFolder : public TwoDeviceFixture,
                                              public ::testing::WithParamInterface<WorkInAFolderMovedOut>
{
};

const WorkInAFolderMovedOut kWorkInAFolderMovedOut[] = {
    {"NewFolder", "deep/m/low/new", nullptr,
     {{"Ar/", ""}, {"Ar/m2/", ""}, {"Ar/m2/f.txt", "f"}, {"Ar/m2/low/", ""}, {"Ar/m2/low/new/", ""}}},
    {"NewFile", nullptr, "deep/m/low/new.txt",
     {{"Ar/", ""}, {"Ar/m2/", ""}, {"Ar/m2/f.txt", "f"}, {"Ar/m2/low/", ""}, {"Ar/m2/low/new.txt", "new"}}},
    {"EditedFile", nullptr, "deep/m/f.txt", {{"Ar/", ""}, {"Ar/m2/", ""}, {"Ar/m2/f.txt", "new"}, {"Ar/m2/low/", ""}}},
};

} // namespace

TEST_P(WorkInAFolderMovedOutOfADeletedFolder, FollowsTheMove)
{
    const WorkInAFolderMovedOut &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"deep/", ""}, {"deep/k.txt", "k"}, {"deep/m/", ""}, {"deep/m/f.txt", "f"},
                                         {"deep/m/low/", ""}, {"Ar/", ""}}));
    ASSERT_TRUE(b->rename("deep/m", "Ar/m2"));
    ASSERT_TRUE(b->remove("deep"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    if (c.newFolder != nullptr)
        ASSERT_TRUE(a->mkdir(c.newFolder));
    if (c.newFile != nullptr)
        a->write(c.newFile, "new");
    ASSERT_NO_FATAL_FAILURE(pass(*a));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, WorkInAFolderMovedOutOfADeletedFolder, ::testing::ValuesIn(kWorkInAFolderMovedOut),
                         [](const ::testing::TestParamInfo<WorkInAFolderMovedOut> &info) { return info.param.name; });

namespace {

// The other device deletes an item and then (in a pass of its own or in the same one) moves,
// renames or makes another at its path; this device receives both in one pass: the deleted item
// makes room, no conflict name comes up, nothing is left for a later pass.
struct TakesADeletedPath
{
    const char *name;
    std::vector<std::string> removes;
    bool passBetween; // the other device's pass after the removes
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> newFiles; // content "new"
    Tree expected;
};

void PrintTo(const TakesADeletedPath &c, std::ostream *out) { *out << c.name; }

class ServerItemTakesTheNameOfADeletedOne : public TwoDeviceFixture,
                                            public ::testing::WithParamInterface<TakesADeletedPath>
{
};

const TakesADeletedPath kTakesADeletedPath[] = {
    {"FolderRenamed", {"P/x"}, true, {{"P/D", "P/x"}}, {},
     {{"P/", ""}, {"P/f.txt", "f"}, {"P/x/", ""}, {"P/x/d.txt", "d"}, {"Q/", ""}, {"Q/q.txt", "q"}}},
    {"FolderMovedFromElsewhere", {"P/x"}, true, {{"Q", "P/x"}}, {},
     {{"P/", ""}, {"P/D/", ""}, {"P/D/d.txt", "d"}, {"P/f.txt", "f"}, {"P/x/", ""}, {"P/x/q.txt", "q"}}},
    {"FolderMadeAgain", {"P/x"}, true, {}, {"P/x/n.txt"},
     {{"P/", ""}, {"P/D/", ""}, {"P/D/d.txt", "d"}, {"P/f.txt", "f"}, {"P/x/", ""}, {"P/x/n.txt", "new"}, {"Q/", ""},
      {"Q/q.txt", "q"}}},
    {"FolderRenamedOntoADeletedFile", {"P/f.txt"}, true, {{"P/D", "P/f.txt"}}, {},
     {{"P/", ""}, {"P/f.txt/", ""}, {"P/f.txt/d.txt", "d"}, {"P/x/", ""}, {"P/x/a.txt", "a"}, {"Q/", ""},
      {"Q/q.txt", "q"}}},
    {"FileRenamedOntoADeletedFolder", {"P/x"}, true, {{"P/f.txt", "P/x"}}, {},
     {{"P/", ""}, {"P/D/", ""}, {"P/D/d.txt", "d"}, {"P/x", "f"}, {"Q/", ""}, {"Q/q.txt", "q"}}},
    // One pass there: the file now at the path is another one even where size and time agree.
    {"FileRenamedInTheSamePass", {"P/x/a.txt"}, false, {{"P/f.txt", "P/x/a.txt"}}, {},
     {{"P/", ""}, {"P/D/", ""}, {"P/D/d.txt", "d"}, {"P/x/", ""}, {"P/x/a.txt", "f"}, {"Q/", ""}, {"Q/q.txt", "q"}}},
};

} // namespace

TEST_P(ServerItemTakesTheNameOfADeletedOne, InOnePass)
{
    const TakesADeletedPath &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"P/", ""}, {"P/f.txt", "f"}, {"P/x/", ""}, {"P/x/a.txt", "a"}, {"P/D/", ""},
                                         {"P/D/d.txt", "d"}, {"Q/", ""}, {"Q/q.txt", "q"}}));
    for (const std::string &item : c.removes)
        ASSERT_TRUE(b->remove(item)) << item;
    if (c.passBetween)
        ASSERT_NO_FATAL_FAILURE(pass(*b));
    for (const auto &[from, to] : c.renames)
        ASSERT_TRUE(b->rename(from, to)) << from;
    for (const std::string &file : c.newFiles)
        b->write(file, "new");
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    EXPECT_EQ(a->tree(), c.expected) << "after the pass that receives the work";

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, ServerItemTakesTheNameOfADeletedOne, ::testing::ValuesIn(kTakesADeletedPath),
                         [](const ::testing::TestParamInfo<TakesADeletedPath> &info) { return info.param.name; });

namespace {

// The folder itself moved here and deleted there: as for a rename in place, the folder stays with
// the work the server never saw, and its synced items go at every depth, each with its cache row.
class MovedFolderDeletedThere : public TwoDeviceFixture, public ::testing::WithParamInterface<const char *>
{
};

} // namespace

TEST_P(MovedFolderDeletedThere, KeepsOnlyTheNewWorkAtEveryDepth)
{
    const std::string to = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"x/", ""}, {"x/D/", ""}, {"x/D/c.txt", "c"}, {"x/D/A/", ""}, {"x/D/A/f.txt", "f"},
                                         {"x/D/A/B/", ""}, {"x/D/A/B/g.txt", "g"}, {"y/", ""}}));
    ASSERT_TRUE(b->rename("x/D", to));
    b->write(to + "/A/new.txt", "new");
    ASSERT_TRUE(a->remove("x/D"));
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    ASSERT_NO_FATAL_FAILURE(pass(*b));

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"x/", ""}, {"y/", ""}, {to + "/", ""}, {to + "/A/", ""}, {to + "/A/new.txt", "new"}}));
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, MovedFolderDeletedThere, ::testing::Values("x/E", "y/D"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param) == "x/E" ? "Renamed" : "MovedElsewhere";
                         });

namespace {

// The same move or rename and delete with the passes at once, either one held after its scan
// while the other runs whole: the folder stays where it was moved, with the new work only, as in
// turn.
class MovedFolderDeletedThereAtOnce : public TwoDeviceFixture,
                                      public ::testing::WithParamInterface<std::tuple<bool, const char *>>
{
};

} // namespace

TEST_P(MovedFolderDeletedThereAtOnce, KeepsTheMove)
{
    const bool moverHeld = std::get<0>(GetParam());
    const std::string to = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(startSynced({{"x/", ""}, {"x/D/", ""}, {"x/D/c.txt", "c"}, {"x/D/A/", ""}, {"x/D/A/f.txt", "f"},
                                         {"y/", ""}}));
    ASSERT_TRUE(b->rename("x/D", to));
    b->write(to + "/A/new.txt", "new");
    ASSERT_TRUE(a->remove("x/D"));
    Device &held = moverHeld ? *b : *a;
    Device &other = moverHeld ? *a : *b;
    EXPECT_EQ(passesAtOnce(held, other, "/sapi/media", "get-storage-space", "GET"), Device::kPassSucceeded)
        << held.lastChanges();

    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"x/", ""}, {"y/", ""}, {to + "/", ""}, {to + "/A/", ""}, {to + "/A/new.txt", "new"}}));
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, MovedFolderDeletedThereAtOnce,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("x/E", "y/D")),
                         [](const ::testing::TestParamInfo<std::tuple<bool, const char *>> &info) {
                             return std::string(std::get<0>(info.param) ? "DeleteReachesTheServerFirst"
                                                                        : "MoveReachesTheServerFirst")
                                 + (std::string(std::get<1>(info.param)) == "x/E" ? "Renamed" : "MovedElsewhere");
                         });

namespace {

// The other device makes items inside a folder that this device renames (and, in some rows,
// renames a folder above it), and this device receives them in the pass that uploads its rename:
// the new items arrive inside the renamed folder, at every depth.
struct NewInsideRenamedHere
{
    const char *name;
    bool renameAbove;    // the other device also renames P to P2
    const char *newItem; // below P/S: a folder (ending in "/") or a file of content "n"
};

void PrintTo(const NewInsideRenamedHere &c, std::ostream *out) { *out << c.name; }

class NewItemInsideAFolderRenamedHere : public TwoDeviceFixture, public ::testing::WithParamInterface<NewInsideRenamedHere>
{
};

const NewInsideRenamedHere kNewInsideRenamedHere[] = {
    {"Folder", false, "N/"},
    {"FolderBelowARenamedFolder", true, "N/"},
    {"File", false, "n.txt"},
    {"FileBelowARenamedFolder", true, "n.txt"},
    {"FileInANewFolderBelowARenamedFolder", true, "N/deep/n.txt"},
};

} // namespace

TEST_P(NewItemInsideAFolderRenamedHere, ArrivesInsideTheRenamedFolder)
{
    const NewInsideRenamedHere &c = GetParam();
    const std::string item = c.newItem;
    ASSERT_NO_FATAL_FAILURE(startSynced({{"P/", ""}, {"P/S/", ""}, {"P/S/s.txt", "s"}}));
    if (item.back() == '/')
        ASSERT_TRUE(a->mkdir("P/S/" + item));
    else
        a->write("P/S/" + item, "n");
    if (c.renameAbove)
        ASSERT_TRUE(a->rename("P", "P2"));
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    ASSERT_TRUE(b->rename("P/S", "P/T"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));

    const std::string top = c.renameAbove ? "P2/" : "P/";
    Tree expected{{top, ""}, {top + "T/", ""}, {top + "T/s.txt", "s"}};
    for (std::size_t slash = item.find('/'); slash != std::string::npos; slash = item.find('/', slash + 1))
        expected[top + "T/" + item.substr(0, slash + 1)] = "";
    if (item.back() != '/')
        expected[top + "T/" + item] = "n";
    EXPECT_EQ(b->tree(), expected) << "after the pass that receives the new item";
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, NewItemInsideAFolderRenamedHere, ::testing::ValuesIn(kNewInsideRenamedHere),
                         [](const ::testing::TestParamInfo<NewInsideRenamedHere> &info) { return info.param.name; });
