// Two-pass scenarios of the engine with folders moved between passes, and edits inside a
// read-only shared folder.

#include "ScenarioFixture.h"

#include <QFile>

#include <string>

using FolderMoveScenarioTest = ScenarioFixture;

TEST_F(FolderMoveScenarioTest, FolderMovedLocallyWhileTheServerAddsAFileInsideIt)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}, {"B/", ""}});
    // The id is read while the server still has the folder at "A". It serves both as the parent
    // for new.txt and, after the pass, as proof that "B/A" is the same item.
    const int64_t folderA = serverFolderId("A");
    ASSERT_TRUE(rename("A", "B/A"));
    // The file is added by parent id, not by path, so it belongs to the folder wherever this
    // device has moved it. It must arrive in B/A and must not bring "A" back.
    service.addFile("new.txt", "added on another device", folderA);

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"B/", ""}, {"B/A/", ""}, {"B/A/x.txt", "x"}, {"B/A/new.txt", "added on another device"}};
    expectBothSides(expected);
    // Deleting A on the server and uploading a new B/A would give equal trees as well. Only the
    // unchanged id shows that the folder was moved.
    EXPECT_EQ(serverFolderId("B/A"), folderA);
    expectSettled();
}

// Both sides move the folder, here into B and there into C. The test leaves open which move wins.
// It asks that both sides agree and that at least one of the two places holds the folder with its
// files.
TEST_F(FolderMoveScenarioTest, SameFolderMovedDifferentlyOnBothSidesEndsAlikeWithNothingLost)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}, {"A/Sub/", ""}, {"A/Sub/y.txt", "y"}, {"B/", ""}, {"C/", ""}});
    ASSERT_TRUE(rename("A", "B/A"));
    service.move(std::to_string(serverFolderId("A")), serverFolderId("C"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    expectSettled();

    const Tree local = localTree();
    EXPECT_EQ(local, serverTree());
    // Wherever the folder ends up, its files are there with their bytes.
    int copies = 0;
    // Each place ends in a slash and so works both as the folder's key in the tree and as a
    // prefix: "B/A/" plus "Sub/y.txt" gives "B/A/Sub/y.txt".
    for (const std::string &place : {"B/A/", "C/A/"}) {
        if (local.count(place) == 0)
            continue;
        ++copies;
        EXPECT_EQ(local.at(place + std::string("x.txt")), "x") << place;
        EXPECT_EQ(local.at(place + std::string("Sub/y.txt")), "y") << place;
    }
    // A place that is absent is skipped in the loop, so without this count a folder lost from both
    // places would pass unnoticed.
    EXPECT_GE(copies, 1) << ::testing::PrintToString(local);
}

// A goes into B here while B goes into A there. Carrying out both moves would make each folder the
// parent of the other, so one has to give way: A returns to the top level and B ends up inside it.
TEST_F(FolderMoveScenarioTest, CircularMoveUndoesTheLocalMoveAndTakesTheServers)
{
    startSynced({{"A/", ""}, {"A/a.txt", "a"}, {"B/", ""}, {"B/b.txt", "b"}});
    ASSERT_TRUE(rename("A", "B/A"));
    // No pass has run since the local rename, so the server still has A and B side by side and can
    // take this move. The cycle arises only when the two sides are put together.
    service.move(std::to_string(serverFolderId("B")), serverFolderId("A"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"A/", ""}, {"A/a.txt", "a"}, {"A/B/", ""}, {"A/B/b.txt", "b"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(FolderMoveScenarioTest, ChangesInsideAReadOnlySharedFolderStayLocalAndTheServerVersionIsKept)
{
    const Tree server{{"Shared/", ""},
                      {"Shared/report.txt", "theirs"},
                      {"Shared/Inner/", ""},
                      {"Shared/Inner/n.txt", "n"},
                      {"Shared/Sub/", ""},
                      {"Shared/Sub/s.txt", "s"}};
    seed(server);
    // The access is set before the first sync, so this device has not yet synced the folder as a
    // writable one when the local changes are made.
    service.control("share", {{"id", serverFolderId("Shared")}, {"access", "readonly"}});
    syncAndSettle("first sync");
    ASSERT_EQ(localTree(), server);
    // Taken before the local changes and compared after the pass, so that only uploads caused by
    // those changes would show as a difference.
    const int uploadsBefore = served("/sapi/upload/file", "save");

    // The returned time is kept because conflictName needs it to work out the name of the copy
    // that holds "my edit".
    const int64_t editTime = write("Shared/report.txt", "my edit");
    write("Shared/new.txt", "mine only");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(at("Shared/Inner/n.txt"))));
    ASSERT_TRUE(rename("Shared/Sub", "Shared/Renamed"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The edit is kept as a renamed copy, the new file stays local, the deleted file and the
    // renamed folder are restored; nothing reached the server.
    Tree local = server;
    // Starting from the server's tree means that report.txt must read "theirs" again and that
    // Inner/n.txt and Sub/ must be back. The whole trees are compared, so a leftover
    // Shared/Renamed/ would fail as well.
    local.insert({{conflictName("Shared/report.txt", editTime), "my edit"}, {"Shared/new.txt", "mine only"}});
    EXPECT_EQ(localTree(), local);
    EXPECT_EQ(serverTree(), server);
    EXPECT_EQ(served("/sapi/upload/file", "save"), uploadsBefore);
    expectSettled();
    // Compared a second time so that the files that exist only here must also outlast
    // expectSettled, not just the pass that first met them.
    EXPECT_EQ(localTree(), local);
    EXPECT_EQ(serverTree(), server);
}

TEST_F(FolderMoveScenarioTest, CircularMoveDoesNotReplaceWhatTheUserPutAtTheOldPlace)
{
    startSynced({{"A/", ""}, {"A/a.txt", "a"}, {"B/", ""}, {"B/b.txt", "b"}});
    ASSERT_TRUE(rename("A", "B/A"));
    // The rename has taken "A" away, so this write makes a new folder of that name. It occupies
    // the very path to which undoing the local move would bring the old A back.
    write("A/mine.txt", "new folder at the old place");
    service.move(std::to_string(serverFolderId("B")), serverFolderId("A"));

    // Two passes are allowed before the state has to be settled. Each of them must still succeed
    // by itself.
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    expectSettled();

    const Tree local = localTree();
    EXPECT_EQ(local, serverTree());
    // Where each file ends up is left open, so the files are counted by their bytes instead of
    // their paths. Looking up bytes that are not there gives 0, which fails the checks below.
    std::map<std::string, int> seen;
    for (const auto &[path, bytes] : local)
        ++seen[bytes];
    EXPECT_GE(seen["a"], 1) << ::testing::PrintToString(local);
    EXPECT_GE(seen["b"], 1) << ::testing::PrintToString(local);
    EXPECT_GE(seen["new folder at the old place"], 1) << ::testing::PrintToString(local);
}

TEST_F(FolderMoveScenarioTest, FolderRenamedOnTheServerWhileAFileIsAddedInsideLocally)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}});
    service.rename(std::to_string(serverFolderId("A")), "A2");
    write("A/new.txt", "added here");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The file written under the old path has to follow the folder to its new name. An "A/" left
    // or made again on either side would fail the comparison.
    const Tree expected{{"A2/", ""}, {"A2/x.txt", "x"}, {"A2/new.txt", "added here"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(FolderMoveScenarioTest, FolderMovedOnTheServerWhileAFileInsideIsEditedLocally)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}, {"B/", ""}});
    service.move(std::to_string(serverFolderId("A")), serverFolderId("B"));
    write("A/x.txt", "edited here");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // Only the folder was moved on the server, so the edited file goes along with it. When the
    // server moves the edited file itself, the edit stays at the old place, as
    // LocalEditAgainstServerMoveKeepsTheEditAndFetchesTheServerFile shows.
    const Tree expected{{"B/", ""}, {"B/A/", ""}, {"B/A/x.txt", "edited here"}};
    expectBothSides(expected);
    expectSettled();
}

// The renamed folder goes up as a new one with what this device added; the synced, unchanged
// file goes with the server's deletion.
TEST_F(FolderMoveScenarioTest, FolderRenamedLocallyWhileTheServerDeletesItKeepsTheNewFiles)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}});
    ASSERT_TRUE(rename("A", "A2"));
    write("A2/new.txt", "added here");
    // The folder is looked up as "A" because no pass has told the server about the rename yet.
    service.trash(std::to_string(serverFolderId("A")));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"A2/", ""}, {"A2/new.txt", "added here"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(FolderMoveScenarioTest, FileDeletedLocallyWhileTheServerRenamesItComesBackRenamed)
{
    startSynced({{"a.txt", "v1"}});
    ASSERT_TRUE(QFile::remove(QString::fromStdString(at("a.txt"))));
    service.rename(serverId("a.txt"), "b.txt");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The server's rename outweighs the deletion made here: the file is downloaded again as b.txt,
    // and a.txt is on neither side.
    const Tree expected{{"b.txt", "v1"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(FolderMoveScenarioTest, FileMovedIntoAReadOnlySharedFolderStaysThereLocallyAndIsRestored)
{
    seed({{"Shared/", ""}, {"Shared/s.txt", "s"}, {"mine.txt", "m"}});
    service.control("share", {{"id", serverFolderId("Shared")}, {"access", "readonly"}});
    syncAndSettle("first sync");
    ASSERT_TRUE(rename("mine.txt", "Shared/mine.txt"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The move cannot be sent, so the file ends up twice here and once on the server: "mine.txt"
    // is fetched back to its old place while "Shared/mine.txt" stays as a local file.
    const Tree server{{"Shared/", ""}, {"Shared/s.txt", "s"}, {"mine.txt", "m"}};
    Tree local = server;
    local.insert({"Shared/mine.txt", "m"});
    EXPECT_EQ(localTree(), local);
    EXPECT_EQ(serverTree(), server);
    expectSettled();
    EXPECT_EQ(localTree(), local);
}

TEST_F(FolderMoveScenarioTest, FolderDeletedLocallyWhileTheServerMovesIt)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}, {"B/", ""}});
    ASSERT_TRUE(QDir(QString::fromStdString(at("A"))).removeRecursively());
    // The server moves the folder but does not touch x.txt itself, so the deletion of the file
    // still counts. In FileDeletedLocallyWhileTheServerRenamesItComesBackRenamed the file itself
    // was changed there, and it comes back.
    service.move(std::to_string(serverFolderId("A")), serverFolderId("B"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The deleted file stays deleted; the folder follows the server's move.
    const Tree expected{{"B/", ""}, {"B/A/", ""}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(FolderMoveScenarioTest, FolderMovedLocallyWhileTheServerDeletesAFileInside)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x"}, {"A/y.txt", "y"}, {"B/", ""}});
    ASSERT_TRUE(rename("A", "B/A"));
    // The server still knows the file as A/x.txt, but here it already lies at B/A/x.txt. The
    // deletion has to find it there, and y.txt must move along untouched.
    service.trash(serverId("A/x.txt"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"B/", ""}, {"B/A/", ""}, {"B/A/y.txt", "y"}};
    expectBothSides(expected);
    expectSettled();
}
