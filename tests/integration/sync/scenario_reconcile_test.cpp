// Two-pass scenarios of the engine where both sides changed the same items between passes:
// conflicts, deletions against edits, case-only renames, twins and selective sync.

#include "ScenarioFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Holds the start shared by the two tests in which the server renames or moves a file edited here;
// they differ only in the change they hand over and in the result they expect. The tests with
// refused transfers build on this class as well.
class ReconcileScenarioTest : public ScenarioFixture
{
protected:
    /// "a.txt" edited here while the server applies change to it, then one pass.
    void editAgainstServerChange(const std::function<void(const std::string &id)> &change)
    {
        startSynced({{"Dir/", ""}, {"a.txt", "v1"}});
        write("a.txt", "edited here");
        // The id is looked up while the server still has the file under its old name. The change
        // comes after the local edit and before the pass, so the pass meets both at once.
        change(serverId("a.txt"));
        // A failed ASSERT leaves only this helper. The calling test goes on to its own checks.
        ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    }
};

} // namespace

TEST_F(ReconcileScenarioTest, BothSidesEditOneFileKeepBothVersions)
{
    startSynced({{"doc.txt", "first version"}});
    // The conflict copy's name depends on the time of the edit, which write returns, and so can be
    // worked out before looking at the folder.
    const int64_t localTime = write("doc.txt", "edited on this device");
    service.changeFile(serverId("doc.txt"), "edited on another device, longer");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const std::string copy = conflictName("doc.txt", localTime);
    // The server's version keeps the name and the local one moves to the conflict name. The copy
    // has to reach the server too, so both sides hold two files.
    const Tree expected{{"doc.txt", "edited on another device, longer"}, {copy, "edited on this device"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, DeleteOnOneSideAgainstEditOnTheOtherKeepsTheEdit)
{
    startSynced({{"gone-here.txt", "v1"}, {"gone-there.txt", "v1"}});
    // The two files are opposite cases in one pass: the first is deleted here and edited there,
    // the second edited here and deleted there. In both the edit outweighs the deletion.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(at("gone-here.txt"))));
    service.changeFile(serverId("gone-here.txt"), "edited there");
    service.trash(serverId("gone-there.txt"));
    write("gone-there.txt", "edited here");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"gone-here.txt", "edited there"}, {"gone-there.txt", "edited here"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, RemoteFolderDeleteKeepsUnsyncedLocalFilesAndUploadsThem)
{
    startSynced({{"Project/", ""}, {"Project/synced.txt", "s"}, {"Project/edited.txt", "e0"}, {"other.txt", "o"}});
    write("Project/new.txt", "written before the server delete reached us");
    write("Project/edited.txt", "edited locally");
    write("Project/Sub/deep.txt", "deep and new");
    // Never synced: the filters leave them out, so a server deletion must leave them too.
    write("Project/draft.tmp", "scratch");
    write("Project/.git/HEAD", "ref");
    // The server drops the folder with all it holds, including its old version of edited.txt,
    // which the pass has to upload again.
    service.trash(serverId("Project/"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // synced.txt is missing because it was unchanged since the last pass and goes with the
    // server's deletion. The folder itself has to be made again on the server, as new and edited
    // files still need it.
    const Tree synced{{"Project/", ""},
                      {"Project/new.txt", "written before the server delete reached us"},
                      {"Project/edited.txt", "edited locally"},
                      {"Project/Sub/", ""},
                      {"Project/Sub/deep.txt", "deep and new"},
                      {"other.txt", "o"}};
    // The local tree has the filtered files on top of the synced ones. They must survive here
    // without being uploaded when the folder goes up again.
    Tree local = synced;
    local.insert({{"Project/draft.tmp", "scratch"}, {"Project/.git/", ""}, {"Project/.git/HEAD", "ref"}});
    EXPECT_EQ(localTree(), local);
    EXPECT_EQ(serverTree(), synced);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, CaseOnlyRenameOnEitherSideReachesTheOther)
{
    startSynced({{"Local Case.txt", "l"}, {"Remote Case.txt", "r"}, {"Dir/", ""}, {"Dir/in.txt", "i"}});
    // Each name is compared exactly, so a side that ignores case and sees nothing to do would
    // fail. The folder's rename also changes the path of in.txt, which has to follow without being
    // lost or doubled.
    ASSERT_TRUE(rename("Local Case.txt", "local case.txt"));
    ASSERT_TRUE(rename("Dir", "DIR"));
    service.rename(serverId("Remote Case.txt"), "REMOTE CASE.txt");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"local case.txt", "l"}, {"REMOTE CASE.txt", "r"}, {"DIR/", ""}, {"DIR/in.txt", "i"}};
    expectBothSides(expected);
    expectSettled();
}

// A rename sent from here moves the server's update time on; however late it lands, the next
// pass must not take the renamed items for another device's change.
TEST_F(ReconcileScenarioTest, RenamesSentLongAfterTheLastPassLeaveNothingForTheNext)
{
    startSynced({{"a.txt", "a"}, {"Dir/", ""}, {"Dir/in.txt", "i"}, {"Dir/Sub/", ""}});
    // Moves the server's clock on by five seconds, so the update times that the renames get there
    // lie well after those of the first sync.
    service.control("clock", {{"advanceMs", 5000}});
    ASSERT_TRUE(rename("a.txt", "b.txt"));
    // The inner folder is renamed before its parent, while the path Dir/Sub still exists. The pass
    // sees only the combined result, Dir/Sub having become Dir2/Sub2.
    ASSERT_TRUE(rename("Dir/Sub", "Dir/Sub2"));
    ASSERT_TRUE(rename("Dir", "Dir2"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree expected{{"b.txt", "a"}, {"Dir2/", ""}, {"Dir2/in.txt", "i"}, {"Dir2/Sub2/", ""}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, TwinsAreMergedOnlyWhenTheirContentIsEqual)
{
    startSynced({{"keep.txt", "k"}});
    write("same.txt", "identical bytes");
    service.addFile("same.txt", "identical bytes");
    // The second space brings this text to 12 bytes, the same as "server bytes". Comparing sizes
    // alone would take the two files for equal and lose one of them.
    const int64_t localTime = write("differs.txt", "local  bytes"); // same size as the server's
    service.addFile("differs.txt", "server bytes");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // same.txt appears once and without a conflict copy because its bytes are equal on both sides.
    // The versions of differs.txt are both kept, the server's under the plain name.
    const Tree expected{{"keep.txt", "k"},
                        {"same.txt", "identical bytes"},
                        {"differs.txt", "server bytes"},
                        {conflictName("differs.txt", localTime), "local  bytes"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, FirstSyncMergesTwinsByPathAndSize)
{
    // The trees are set up without startSynced, so no earlier pass has recorded the file. It must
    // be recognised as the same on both sides and must not leave a conflict copy.
    seed({{"Photos/", ""}, {"Photos/a.txt", "same"}});
    write("Photos/a.txt", "same");

    syncAndSettle();

    const Tree expected{{"Photos/", ""}, {"Photos/a.txt", "same"}};
    expectBothSides(expected);
}

TEST_F(ReconcileScenarioTest, FolderLeftOutOfSelectiveSyncStaysOnTheServerOnly)
{
    seed({{"Keep/", ""}, {"Keep/k.txt", "k"}, {"Skip/", ""}, {"Skip/s.txt", "s"}, {"Skip/Inner/", ""}, {"Skip/Inner/i.txt", "i"}});
    // The selection is set before the first sync and given as a local path, although the folder
    // does not exist here yet.
    config->setSelectedFolders({at("Keep")});

    syncAndSettle("first sync");
    const Tree local{{"Keep/", ""}, {"Keep/k.txt", "k"}};
    EXPECT_EQ(localTree(), local);

    // Later additions on the server inside the left-out folder are not fetched either.
    service.addFile("later.txt", "l", serverFolderId("Skip"));
    // This file goes into the selected folder and must arrive. It shows that the pass did fetch
    // additions, without which the absence of later.txt would prove little.
    service.addFile("k2.txt", "k2", serverFolderId("Keep"));
    syncAndSettle("later pass");

    EXPECT_EQ(localTree(), (Tree{{"Keep/", ""}, {"Keep/k.txt", "k"}, {"Keep/k2.txt", "k2"}}));
    // The left-out folder is missing here, and that must not go up as a deletion. The server keeps
    // all of it, including the later addition.
    EXPECT_EQ(serverTree(), (Tree{{"Keep/", ""},
                                  {"Keep/k.txt", "k"},
                                  {"Keep/k2.txt", "k2"},
                                  {"Skip/", ""},
                                  {"Skip/s.txt", "s"},
                                  {"Skip/Inner/", ""},
                                  {"Skip/Inner/i.txt", "i"},
                                  {"Skip/later.txt", "l"}}));
}

// The server's rename or move of a file edited here: the edit stays where it was made and is
// uploaded as a new item, the server file arrives fresh at its new place.
TEST_F(ReconcileScenarioTest, LocalEditAgainstServerRenameKeepsTheEditAndFetchesTheServerFile)
{
    editAgainstServerChange([this](const std::string &id) { service.rename(id, "b.txt"); });
    const Tree expected{{"Dir/", ""}, {"a.txt", "edited here"}, {"b.txt", "v1"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, LocalEditAgainstServerMoveKeepsTheEditAndFetchesTheServerFile)
{
    // The id of Dir is looked up inside the callback because the folder exists on the server only
    // once the helper has run startSynced.
    editAgainstServerChange([this](const std::string &id) { service.move(id, serverFolderId("Dir")); });
    const Tree expected{{"Dir/", ""}, {"Dir/a.txt", "v1"}, {"a.txt", "edited here"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, LocalEditSurvivesWhenTheServerRenamesTheFileToAFilteredName)
{
    startSynced({{"a.txt", "v1"}});
    write("a.txt", "edited here");
    // The .tmp ending is one that the local filters leave out, so the server's file can no longer
    // be kept here under its new name while the edit still has to be.
    service.rename(serverId("a.txt"), "a.tmp");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    EXPECT_EQ(localTree(), (Tree{{"a.txt", "edited here"}}));
    const Tree server = serverTree();
    // The server may hold the file under either name or under both; with both, 1 + 1 equals a size
    // of 2. An item with another name, such as a conflict copy, makes the size larger than the sum
    // and fails.
    EXPECT_EQ(server.count("a.txt") + server.count("a.tmp"), server.size());
    expectSettled();
    EXPECT_EQ(localTree(), (Tree{{"a.txt", "edited here"}}));
}

TEST_F(ReconcileScenarioTest, FileMovedLocallyIntoAFolderTheServerDeletedSurvives)
{
    startSynced({{"Project/", ""}, {"Project/p.txt", "p"}, {"moved.txt", "m"}});
    // The file was synced at the top level, so the server's deletion of Project does not cover its
    // item there.
    ASSERT_TRUE(rename("moved.txt", "Project/moved.txt"));
    service.trash(serverId("Project/"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // Project/ has to come back on the server to hold the moved file. p.txt was in the folder when
    // it was deleted and had no change here, so it stays deleted.
    const Tree expected{{"Project/", ""}, {"Project/moved.txt", "m"}};
    expectBothSides(expected);
    expectSettled();
}

// A rename here meets an edit there: the server version comes back at the old name, the
// renamed file goes up as a new item.
TEST_F(ReconcileScenarioTest, RemoteEditOfAFileRenamedLocallyArrivesUnderTheNewName)
{
    startSynced({{"a.txt", "v1"}});
    ASSERT_TRUE(rename("a.txt", "b.txt"));
    service.changeFile(serverId("a.txt"), "edited there");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // One file remains, with the name given here and the bytes written there. a.txt must be on
    // neither side.
    const Tree expected{{"b.txt", "edited there"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, LocalFolderDeleteKeepsWhatTheServerAddedOrEditedInside)
{
    startSynced({{"Project/", ""},
                 {"Project/edited.txt", "v1"},
                 {"Project/unchanged.txt", "u"},
                 {"Project/Old/", ""},
                 {"Project/Old/o.txt", "o"},
                 {"Project/Sub/", ""}});
    ASSERT_TRUE(QDir(QString::fromStdString(at("Project"))).removeRecursively());
    // Sub was empty when this device deleted it, and the new file makes it needed again. The
    // addition and the edit both reach the server before it hears of the deletion.
    service.addFile("fresh.txt", "new from another device", serverFolderId("Project/Sub"));
    service.changeFile(serverId("Project/edited.txt"), "edited on another device");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // What this device had is deleted; what it never saw comes back with its folders.
    const Tree expected{{"Project/", ""},
                        {"Project/edited.txt", "edited on another device"},
                        {"Project/Sub/", ""},
                        {"Project/Sub/fresh.txt", "new from another device"}};
    // Project/Old/ and unchanged.txt were not touched on the server, so the deletion must go up
    // for them even though their parent folder stays.
    expectBothSides(expected);
    expectSettled();
}

// Transfers refused for a whole pass: the pass loses nothing, the next one finishes the work.
class FailedTransferScenarioTest : public ReconcileScenarioTest
{
protected:
    // Refuses matching requests with HTTP status 503. The high count lets the fault outlast
    // repeated attempts within a pass; passThenRecover lifts it.
    void refuseForAPass(const std::string &path)
    {
        service.control("fault", {{"kind", "status"}, {"path", path}, {"action", ""}, {"status", 503},
                                  {"count", 1000}});
    }
    /// kept: local files that must be there, whole, after the failed pass.
    void passThenRecover(const Tree &kept, const Tree &expected)
    {
        pass(); // its status depends on which transfer failed; what counts is what is left
        // Makes sure that the fault was really met. If no request had been refused, the checks
        // after it would say nothing about a failed transfer.
        EXPECT_NE(service.requestLog().find(" 503"), std::string::npos) << "no transfer was refused";
        const Tree local = localTree();
        // Only the files named in kept are checked, so the failed pass may leave others as well.
        // Comparing the bytes also catches a file that was cut short or emptied.
        for (const auto &[path, bytes] : kept) {
            const auto found = local.find(path);
            EXPECT_TRUE(found != local.end() && found->second == bytes)
                << path << " after the failed pass: " << ::testing::PrintToString(local);
        }
        service.clearFaults();
        // With the fault lifted, a single pass has to finish what was left over, starting from
        // whatever state the failed one left in the cache.
        ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
        expectBothSides(expected);
        expectSettled();
    }
};

TEST_F(FailedTransferScenarioTest, ConflictCopySurvivesRefusedUploads)
{
    startSynced({{"doc.txt", "first version"}});
    const int64_t localTime = write("doc.txt", "edited here");
    service.changeFile(serverId("doc.txt"), "edited there, longer");
    // Only uploads are refused, so the server's version can still come down and take the name
    // doc.txt. The conflict copy is then the only place that holds the local edit.
    refuseForAPass("/sapi/upload/*");

    const std::string copy = conflictName("doc.txt", localTime);
    passThenRecover({{copy, "edited here"}}, {{"doc.txt", "edited there, longer"}, {copy, "edited here"}});
}

TEST_F(FailedTransferScenarioTest, EditOfAFileDeletedOnTheServerSurvivesRefusedUploads)
{
    startSynced({{"doc.txt", "first version"}});
    write("doc.txt", "edited here");
    // With the server's file in the trash and uploads refused, the local file is the only one that
    // holds the edit. The pass must not carry out the deletion on it.
    service.trash(serverId("doc.txt"));
    refuseForAPass("/sapi/upload/*");

    passThenRecover({{"doc.txt", "edited here"}}, {{"doc.txt", "edited here"}});
}

TEST_F(FailedTransferScenarioTest, RefusedDownloadLeavesTheLocalFileWhole)
{
    startSynced({{"doc.txt", "first version"}});
    service.changeFile(serverId("doc.txt"), "edited there");
    refuseForAPass("/sapi/download/*");

    // The old version has to remain complete while its replacement cannot be fetched, so it may
    // not be removed or overwritten before the new bytes are there.
    passThenRecover({{"doc.txt", "first version"}}, {{"doc.txt", "edited there"}});
}

TEST_F(ReconcileScenarioTest, FoldersCreatedOnBothSidesAreMergedWithBothContents)
{
    startSynced({{"keep.txt", "k"}});
    write("Docs/mine.txt", "from here");
    const int64_t localTime = write("Docs/both.txt", "here");
    // Seeding after startSynced changes only the server. Docs/ is thus new on both sides, made
    // independently, and no pass has seen it yet.
    seed({{"Docs/", ""}, {"Docs/theirs.txt", "from there"}, {"Docs/both.txt", "there, longer"}});

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The two folders become one and files found on just one side are exchanged. Only both.txt,
    // which differs, gets a conflict copy, and that copy lies inside the merged folder.
    const Tree expected{{"keep.txt", "k"},
                        {"Docs/", ""},
                        {"Docs/mine.txt", "from here"},
                        {"Docs/theirs.txt", "from there"},
                        {"Docs/both.txt", "there, longer"},
                        {conflictName("Docs/both.txt", localTime), "here"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, ServerRenameOntoANewLocalFileKeepsBoth)
{
    startSynced({{"a.txt", "server file"}});
    // b.txt has never been synced, so the server holds no copy of it. Letting the renamed file
    // replace it would lose its content for good.
    const int64_t localTime = write("b.txt", "new here");
    service.rename(serverId("a.txt"), "b.txt");

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // The server's file gets the name it was given there, and the new local file moves to the
    // conflict name and is uploaded under it.
    const Tree expected{{"b.txt", "server file"}, {conflictName("b.txt", localTime), "new here"}};
    expectBothSides(expected);
    expectSettled();
}

TEST_F(ReconcileScenarioTest, SameRenameOrMoveOnBothSidesLeavesOneFile)
{
    startSynced({{"a.txt", "v1"}, {"c.txt", "c"}, {"Dir/", ""}});
    ASSERT_TRUE(rename("a.txt", "b.txt"));
    ASSERT_TRUE(rename("c.txt", "Dir/c.txt"));
    service.rename(serverId("a.txt"), "b.txt");
    service.move(serverId("c.txt"), serverFolderId("Dir"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    // Both sides already agree on the names, so the pass has only to recognise that. Treating
    // either side's change as a new file would leave a conflict copy or bring an old name back.
    const Tree expected{{"b.txt", "v1"}, {"Dir/", ""}, {"Dir/c.txt", "c"}};
    expectBothSides(expected);
    expectSettled();
}
