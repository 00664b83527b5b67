// Server requests that the service refuses because the other device changed the tree between this
// device's scan and its propagation: both roots and the server compared after the passes, then a
// pass on each that must find nothing to do.

#include "TwoDeviceFixture.h"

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
