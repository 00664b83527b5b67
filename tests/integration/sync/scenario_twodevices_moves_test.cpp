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

namespace {

// One device renames a folder and makes a new one at its old name in the same pass, while the
// other device works on the folder it knew there or on an ancestor. The server's folder follows
// the rename, the new folder is uploaded as new, and a later rename above both on either device
// keeps every file.
enum class Order { HereFirst, ThereFirst, AtOnceHereHeld, AtOnceThereHeld };

struct RenamedAndMadeAgain
{
    const char *name;
    std::vector<std::string> removes; // on the other device, before the passes
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> newFiles; // content "new"
    Order order;
    Tree expected;
};

void PrintTo(const RenamedAndMadeAgain &c, std::ostream *out) { *out << c.name; }

class FolderRenamedAndMadeAgainAtItsName : public TwoDeviceFixture,
                                           public ::testing::WithParamInterface<RenamedAndMadeAgain>
{
};

const Tree kRenamedAndMadeAgain = {{"P/", ""},   {"P/D/", ""},   {"P/D/s/", ""},       {"P/D/s/n.txt", "n"},
                                   {"P/E/", ""}, {"P/E/s/", ""}, {"P/E/s/f.txt", "f"}, {"R/", ""}};
const Tree kAddedThere = {{"P/", ""},   {"P/D/", ""},   {"P/D/s/", ""},       {"P/D/s/n.txt", "n"},      {"P/E/", ""},
                          {"P/E/s/", ""}, {"P/E/s/f.txt", "f"}, {"P/E/s/g.txt", "new"}, {"R/", ""}};
const Tree kFileMovedThere = {{"P/", ""},   {"P/D/", ""},   {"P/D/s/", ""}, {"P/D/s/n.txt", "n"},
                              {"P/E/", ""}, {"P/E/s/", ""}, {"R/", ""},     {"R/f.txt", "f"}};
// Moved to two places: each keeps a copy.
const Tree kFolderMovedThere = {{"P/", ""},   {"P/D/", ""},   {"P/D/s/", ""},       {"P/D/s/n.txt", "n"},
                                {"P/E/", ""}, {"P/E/s/", ""}, {"P/E/s/f.txt", "f"}, {"R/", ""},
                                {"R/D/", ""}, {"R/D/s/", ""}, {"R/D/s/f.txt", "f"}};
const Tree kSubfolderMovedThere = {{"P/", ""},   {"P/D/", ""}, {"P/D/s/", ""}, {"P/D/s/n.txt", "n"},
                                   {"P/E/", ""}, {"R/", ""},   {"R/s/", ""},   {"R/s/f.txt", "f"}};
// The delete takes the synced file; the renamed folder stays where the rename reached the
// server first.
const Tree kDeletedThere = {{"P/", ""}, {"P/D/", ""}, {"P/D/s/", ""}, {"P/D/s/n.txt", "n"}, {"P/E/", ""}, {"R/", ""}};
const Tree kDeletedThereAtOnce = {{"P/", ""}, {"P/D/", ""}, {"P/D/s/", ""}, {"P/D/s/n.txt", "n"}, {"R/", ""}};
const Tree kAncestorRenamedThere = {{"P2/", ""},   {"P2/D/", ""},   {"P2/D/s/", ""},       {"P2/D/s/n.txt", "n"},
                                    {"P2/E/", ""}, {"P2/E/s/", ""}, {"P2/E/s/f.txt", "f"}, {"R/", ""}};

const RenamedAndMadeAgain kRenamedAndMadeAgainCases[] = {
    {"Alone", {}, {}, {}, Order::HereFirst, kRenamedAndMadeAgain},
    {"AloneAtOnce", {}, {}, {}, Order::AtOnceHereHeld, kRenamedAndMadeAgain},
    {"FileAddedThere", {}, {}, {"P/D/s/g.txt"}, Order::HereFirst, kAddedThere},
    {"FileAddedThereFirst", {}, {}, {"P/D/s/g.txt"}, Order::ThereFirst, kAddedThere},
    {"FileAddedThereAtOnce", {}, {}, {"P/D/s/g.txt"}, Order::AtOnceThereHeld, kAddedThere},
    {"FileMovedThere", {}, {{"P/D/s/f.txt", "R/f.txt"}}, {}, Order::HereFirst, kFileMovedThere},
    {"FileMovedThereFirst", {}, {{"P/D/s/f.txt", "R/f.txt"}}, {}, Order::ThereFirst, kFileMovedThere},
    {"FolderMovedThere", {}, {{"P/D", "R/D"}}, {}, Order::HereFirst, kFolderMovedThere},
    {"FolderMovedThereFirst", {}, {{"P/D", "R/D"}}, {}, Order::ThereFirst, kFolderMovedThere},
    {"FolderMovedThereAtOnce", {}, {{"P/D", "R/D"}}, {}, Order::AtOnceHereHeld, kRenamedAndMadeAgain},
    {"SubfolderMovedThere", {}, {{"P/D/s", "R/s"}}, {}, Order::HereFirst, kSubfolderMovedThere},
    {"SubfolderMovedThereFirst", {}, {{"P/D/s", "R/s"}}, {}, Order::ThereFirst, kSubfolderMovedThere},
    {"FolderDeletedThere", {"P/D"}, {}, {}, Order::HereFirst, kDeletedThere},
    {"FolderDeletedThereFirst", {"P/D"}, {}, {}, Order::ThereFirst, kDeletedThere},
    {"FolderDeletedThereAtOnce", {"P/D"}, {}, {}, Order::AtOnceThereHeld, kDeletedThereAtOnce},
    {"AncestorRenamedThere", {}, {{"P", "P2"}}, {}, Order::HereFirst, kAncestorRenamedThere},
    {"AncestorRenamedThereFirst", {}, {{"P", "P2"}}, {}, Order::ThereFirst, kAncestorRenamedThere},
    {"AncestorRenamedThereAtOnce", {}, {{"P", "P2"}}, {}, Order::AtOnceThereHeld, kAncestorRenamedThere},
};

} // namespace

TEST_P(FolderRenamedAndMadeAgainAtItsName, KeepsBothFoldersThroughARenameAbove)
{
    const RenamedAndMadeAgain &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"P/", ""}, {"P/D/", ""}, {"P/D/s/", ""}, {"P/D/s/f.txt", "f"}, {"R/", ""}}));
    ASSERT_TRUE(b->rename("P/D", "P/E"));
    b->write("P/D/s/n.txt", "n");
    for (const std::string &item : c.removes)
        ASSERT_TRUE(a->remove(item)) << item;
    for (const auto &[from, to] : c.renames)
        ASSERT_TRUE(a->rename(from, to)) << from;
    for (const std::string &file : c.newFiles)
        a->write(file, "new");
    switch (c.order) {
    case Order::HereFirst:
        ASSERT_NO_FATAL_FAILURE(pass(*b));
        ASSERT_NO_FATAL_FAILURE(pass(*a));
        break;
    case Order::ThereFirst:
        ASSERT_NO_FATAL_FAILURE(pass(*a));
        ASSERT_NO_FATAL_FAILURE(pass(*b));
        break;
    case Order::AtOnceHereHeld:
        ASSERT_EQ(passesAtOnce(*b, *a, "/sapi/media", "get-storage-space", "GET"), Device::kPassSucceeded);
        break;
    case Order::AtOnceThereHeld:
        ASSERT_EQ(passesAtOnce(*a, *b, "/sapi/media", "get-storage-space", "GET"), Device::kPassSucceeded);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(settle("after the passes"));
    EXPECT_EQ(expectAllAgree("after the passes"), c.expected);

    // A rename above both, on each device in turn, moves every item with it.
    const std::string top = c.expected.count("P/") ? "P" : "P2";
    Tree renamed;
    for (const auto &[path, bytes] : c.expected)
        renamed[path.rfind(top + "/", 0) == 0 ? "Q" + path.substr(top.size()) : path] = bytes;
    ASSERT_TRUE(b->rename(top, "Q"));
    ASSERT_NO_FATAL_FAILURE(settle("after the rename above"));
    EXPECT_EQ(expectAllAgree("after the rename above"), renamed);
    ASSERT_TRUE(a->rename("Q", top));
    ASSERT_NO_FATAL_FAILURE(settle("after the rename back"));
    EXPECT_EQ(expectAllAgree("after the rename back"), c.expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, FolderRenamedAndMadeAgainAtItsName, ::testing::ValuesIn(kRenamedAndMadeAgainCases),
                         [](const ::testing::TestParamInfo<RenamedAndMadeAgain> &info) { return info.param.name; });

namespace {

// A folder moved here into a folder the other device deletes: the deleted folder is made again
// around it, and what this device changed inside the moved folder meanwhile reaches the server
// (the moved folder's server items live outside the deleted folder).
struct MovedIntoADeletedFolder
{
    const char *name;
    const char *removed; // below x, on the moving device
    const char *edited;  // below x, on the moving device, or null
    bool deleteFirst;    // the deleting device's pass first
    Tree expected;
};

void PrintTo(const MovedIntoADeletedFolder &c, std::ostream *out) { *out << c.name; }

class FolderMovedIntoAFolderDeletedThere : public TwoDeviceFixture,
                                           public ::testing::WithParamInterface<MovedIntoADeletedFolder>
{
};

const Tree kMovedIntoADeletedFolder = {{"y/", ""}, {"y/z/", ""}, {"y/z/x/", ""}, {"y/z/x/d/", ""}, {"y/z/x/d/g.txt", "g"}};

const MovedIntoADeletedFolder kMovedIntoADeletedFolderCases[] = {
    {"FileRemoved", "x/d/f.txt", nullptr, true, kMovedIntoADeletedFolder},
    {"FileRemovedAtTheTop", "x/t.txt", nullptr, true,
     {{"y/", ""}, {"y/z/", ""}, {"y/z/x/", ""}, {"y/z/x/d/", ""}, {"y/z/x/d/f.txt", "f"}, {"y/z/x/d/g.txt", "g"}}},
    {"FolderRemoved", "x/d", nullptr, true, {{"y/", ""}, {"y/z/", ""}, {"y/z/x/", ""}}},
    {"FileRemovedAndAnotherEdited", "x/d/f.txt", "x/d/g.txt", true,
     {{"y/", ""}, {"y/z/", ""}, {"y/z/x/", ""}, {"y/z/x/d/", ""}, {"y/z/x/d/g.txt", "new"}}},
    {"FileRemovedDeleteLast", "x/d/f.txt", nullptr, false, kMovedIntoADeletedFolder},
};

} // namespace

TEST_P(FolderMovedIntoAFolderDeletedThere, MakesItAgainAroundTheMovedFolderWithItsChanges)
{
    const MovedIntoADeletedFolder &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSynced({{"x/", ""}, {"x/t.txt", "t"}, {"x/d/", ""}, {"x/d/f.txt", "f"}, {"x/d/g.txt", "g"},
                                         {"y/", ""}, {"y/z/", ""}, {"y/z/k.txt", "k"}}));
    ASSERT_TRUE(b->remove(c.removed));
    if (c.edited != nullptr)
        b->write(c.edited, "new");
    ASSERT_TRUE(b->rename("x", "y/z/x"));
    ASSERT_TRUE(a->remove("y/z"));
    Device &first = c.deleteFirst ? *a : *b;
    ASSERT_NO_FATAL_FAILURE(pass(first));
    ASSERT_NO_FATAL_FAILURE(pass(c.deleteFirst ? *b : *a));

    ASSERT_NO_FATAL_FAILURE(settle());
    Tree expected = c.expected;
    if (std::string(c.removed) != "x/t.txt")
        expected["y/z/x/t.txt"] = "t";
    EXPECT_EQ(expectAllAgree(), expected);
    expectSettled();
}

INSTANTIATE_TEST_SUITE_P(TwoDeviceScenario, FolderMovedIntoAFolderDeletedThere, ::testing::ValuesIn(kMovedIntoADeletedFolderCases),
                         [](const ::testing::TestParamInfo<MovedIntoADeletedFolder> &info) { return info.param.name; });

// The renamed folder then moved into the new folder made at its old name: the new folder goes up
// first under its name, the renamed one moves into it, the other device gets both.
namespace {
class TwoDeviceScenarioMovesTest : public TwoDeviceFixture
{
};
} // namespace

TEST_F(TwoDeviceScenarioMovesTest, FolderMovedIntoTheNewFolderAtItsOldName)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"P/", ""}, {"P/D/", ""}, {"P/D/s/", ""}, {"P/D/s/f.txt", "f"}}));
    ASSERT_TRUE(b->rename("P/D", "P/E"));
    b->write("P/D/n.txt", "n");
    ASSERT_TRUE(b->rename("P/E", "P/D/E"));
    ASSERT_NO_FATAL_FAILURE(pass(*b));
    ASSERT_NO_FATAL_FAILURE(pass(*a));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"P/", ""}, {"P/D/", ""}, {"P/D/n.txt", "n"}, {"P/D/E/", ""}, {"P/D/E/s/", ""},
                                      {"P/D/E/s/f.txt", "f"}}));
    ASSERT_TRUE(a->rename("P", "Q"));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(expectAllAgree(), (Tree{{"Q/", ""}, {"Q/D/", ""}, {"Q/D/n.txt", "n"}, {"Q/D/E/", ""}, {"Q/D/E/s/", ""},
                                      {"Q/D/E/s/f.txt", "f"}}));
    expectSettled();
}
