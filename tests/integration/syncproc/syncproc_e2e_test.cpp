// Real sync-process runs against the real stand-in service, each test with a home of its own:
// both sides are compared after every pass, and a further pass must find nothing to do.

#include "SyncProcessFixture.h"

#include <csignal>

TEST_F(SyncProcessTest, FirstSyncOfASeededAccountFillsAnEmptyRoot)
{
    // The children of Empty are written as an explicit array because empty braces would become a
    // JSON null. The data covers nesting, a larger file and an empty folder.
    service.seedTree({{{"folder", "Docs"},
                       {"children",
                        {{{"file", "a.txt"}, {"content", "alpha\n"}},
                         {{"folder", "Sub"}, {"children", {{{"file", "b.bin"}, {"content", bytes(300000, 1)}}}}}}}},
                      {{"file", "top.txt"}, {"content", "top\n"}},
                      {{"folder", "Empty"}, {"children", nlohmann::json::array()}}},
                     0, kUser);
    login();
    pass();
    const std::vector<int> posted = statuses();
    ASSERT_FALSE(posted.empty());
    // A successful pass posts 15 first and 16 last. A cancelled one ends with 11 instead, and one
    // without its root folder with 12, as later tests show.
    EXPECT_EQ(posted.front(), 15);
    EXPECT_EQ(posted.back(), 16);
    expectInSync({{"Docs/", ""},
                  {"Docs/a.txt", "alpha\n"},
                  {"Docs/Sub/", ""},
                  {"Docs/Sub/b.bin", bytes(300000, 1)},
                  {"Empty/", ""},
                  {"top.txt", "top\n"}});
    EXPECT_NE(syncLog().find("Refresh ended with status Success"), std::string::npos);
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, LocalChangesReachTheService)
{
    login();
    // This pass runs while both sides are empty, so the files written next are met as local
    // changes after a first sync and not as part of it.
    pass();
    writeLocal("keep.txt", "keep\n");
    writeLocal("edit.txt", "first\n");
    writeLocal("rename.txt", "rename me\n");
    writeLocal("move.bin", bytes(70000, 2));
    writeLocal("gone.txt", "gone\n");
    writeLocal("Folder/inner.txt", "inner\n");
    writeLocal("OldName/x.txt", "x\n");
    writeLocal("Trash/y.txt", "y\n");
    pass();
    expectInSync({{"keep.txt", "keep\n"},
                  {"edit.txt", "first\n"},
                  {"rename.txt", "rename me\n"},
                  {"move.bin", bytes(70000, 2)},
                  {"gone.txt", "gone\n"},
                  {"Folder/", ""},
                  {"Folder/inner.txt", "inner\n"},
                  {"OldName/", ""},
                  {"OldName/x.txt", "x\n"},
                  {"Trash/", ""},
                  {"Trash/y.txt", "y\n"}});

    // One pass now has to carry a change of each kind: an edit, a file rename, a move into another
    // folder, a deletion, a folder rename and the removal of a folder with content. The edit also
    // changes the length, from 6 to 15 bytes.
    writeLocal("edit.txt", "second, longer\n");
    ASSERT_TRUE(QFile::rename(QString::fromStdString(local("rename.txt")), QString::fromStdString(local("renamed.txt"))));
    ASSERT_TRUE(QFile::rename(QString::fromStdString(local("move.bin")), QString::fromStdString(local("Folder/move.bin"))));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(local("gone.txt"))));
    ASSERT_TRUE(QDir().rename(QString::fromStdString(local("OldName")), QString::fromStdString(local("NewName"))));
    ASSERT_TRUE(QDir(QString::fromStdString(local("Trash"))).removeRecursively());
    pass();
    expectInSync({{"keep.txt", "keep\n"},
                  {"edit.txt", "second, longer\n"},
                  {"renamed.txt", "rename me\n"},
                  {"Folder/", ""},
                  {"Folder/inner.txt", "inner\n"},
                  {"Folder/move.bin", bytes(70000, 2)},
                  {"NewName/", ""},
                  {"NewName/x.txt", "x\n"}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, ChangesOfAnotherDeviceReachTheRoot)
{
    // The ids are kept by seeded name. They go on identifying the items after the renames and the
    // move below, so the map needs no update.
    const auto ids = service.seedTree({{{"file", "edit.txt"}, {"content", "one\n"}},
                                       {{"file", "rename.txt"}, {"content", "r\n"}},
                                       {{"file", "move.txt"}, {"content", "m\n"}},
                                       {{"file", "gone.txt"}, {"content", "g\n"}},
                                       {{"folder", "Dir"}, {"children", {{{"file", "in.txt"}, {"content", "in\n"}}}}},
                                       {{"folder", "Old"}, {"children", nlohmann::json::array()}}},
                                      0, kUser);
    login();
    pass();
    service.changeFile(idText(ids["edit.txt"]), "two, longer\n");
    service.rename(idText(ids["rename.txt"]), "renamed.txt");
    service.move(idText(ids["move.txt"]), idNumber(ids["Dir"]));
    service.trash(idText(ids["gone.txt"]));
    service.rename(idText(ids["Old"]), "New");
    service.addFile("new.bin", bytes(50000, 3), idNumber(ids["Dir"]), kUser);
    // Parent 0 places the folder directly in the user's root, as the expected "Fresh/" shows.
    service.addFolder("Fresh", 0, kUser);
    pass();
    expectInSync({{"edit.txt", "two, longer\n"},
                  {"renamed.txt", "r\n"},
                  {"Dir/", ""},
                  {"Dir/in.txt", "in\n"},
                  {"Dir/move.txt", "m\n"},
                  {"Dir/new.bin", bytes(50000, 3)},
                  {"New/", ""},
                  {"Fresh/", ""}});

    // Just the folder is trashed, yet its three files must vanish from the root as well. On the
    // server side remoteTree leaves them out because their folder no longer has a path.
    service.trash(idText(ids["Dir"]));
    pass();
    expectInSync({{"edit.txt", "two, longer\n"}, {"renamed.txt", "r\n"}, {"New/", ""}, {"Fresh/", ""}});
    passFindsNothingToDo();
}

// The tray shows the stored figures after every pass: they are the service's once the pass's own
// uploads, edits and deletes are done, not those from before them.
TEST_F(SyncProcessTest, StoredUsedSpaceIsTheServicesAfterEachPass)
{
    login();
    pass();
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    // The steps build on each other and must run in this order: the file goes from 5000 to 9000 to
    // 300 bytes and then away. With the same seed each version is a beginning or an extension of
    // the one before, so the figures follow from the length alone.
    const std::vector<Step> steps = {
        {"upload", [&] { writeLocal("a.bin", bytes(5000, 1)); }},
        {"grown", [&] { writeLocal("a.bin", bytes(9000, 1)); }},
        {"shrunk", [&] { writeLocal("a.bin", bytes(300, 1)); }},
        {"deleted", [&] { QFile::remove(QString::fromStdString(local("a.bin"))); }},
    };
    for (const Step &step : steps) {
        // Names the step in any failure below, which would otherwise look the same for all of
        // them.
        SCOPED_TRACE(step.what);
        step.change();
        pass();
        uint64_t onService = 0;
        // Folders are in the tree with empty content and add nothing; after the last step the sum
        // is 0.
        for (const auto &[path, content] : remoteTree())
            onService += content.size();
        uint64_t userUsed = 0, groupUsed = 0;
        // Used here to read: the callback copies the stored figures out, and the configuration is
        // saved again without a change. The pass has ended by then, so its figures are already
        // stored.
        editConfig([&](ClientConfig &config) {
            userUsed = config.getUserUsedSpace();
            groupUsed = config.getGroupUsedSpace();
        });
        EXPECT_EQ(userUsed, onService);
        EXPECT_EQ(groupUsed, onService);
    }
}

TEST_F(SyncProcessTest, BothSidesEditingOneFileKeepBothVersions)
{
    const auto ids = service.seedTree({{{"file", "shared.txt"}, {"content", "base\n"}}}, 0, kUser);
    login();
    // The base version has to be synced first. With both edits made before the next pass, that
    // pass meets two versions that each differ from the common one.
    pass();
    writeLocal("shared.txt", "edited here, locally\n");
    service.changeFile(idText(ids["shared.txt"]), "edited on the other device\n");
    pass();
    const Tree tree = localTree();
    EXPECT_EQ(remoteTree(), tree);
    // The test compares contents and not names, so it does not depend on what the second copy is
    // called. Both texts must be present, and the two sides must hold the same tree.
    std::vector<std::string> contents;
    for (const auto &[path, content] : tree)
        contents.push_back(content);
    EXPECT_NE(std::find(contents.begin(), contents.end(), "edited here, locally\n"), contents.end());
    EXPECT_NE(std::find(contents.begin(), contents.end(), "edited on the other device\n"), contents.end());
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, CancelledPassEndsWithItsStatusAndTheNextPassCompletes)
{
    service.seedTree({{{"file", "slow.bin"}, {"content", bytes(200000, 4)}}}, 0, kUser);
    login();
    // Holds the download back, so the pass is still in mid-transfer when the second process and
    // the cancel request arrive.
    service.injectDelay("/sapi/download/file", "", 300000);
    auto running = startSyncProcess();
    // Waiting for the transfer makes sure that this process is well into its pass; otherwise the
    // second one could get ahead of it.
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    // A second pass beside the running one would work on the same stores: it leaves.
    EXPECT_EQ(runSyncProcess({"--refresh"}), 2);
    EXPECT_NE(syncLog().find("main: another sync process is running: exiting..."), std::string::npos);
    // The cancelling process reports its own success with 1, while the cancelled pass ends with
    // 11, both as exit code and as last posted status.
    EXPECT_EQ(runSyncProcess({"--cancel"}), 1);
    EXPECT_EQ(exitCode(*running), 11) << syncLog();
    const std::string log = syncLog();
    const auto cancelLine = log.find("Cancel request received: setting sync process abort flag");
    EXPECT_NE(cancelLine, std::string::npos);
    EXPECT_LT(cancelLine, log.find("Refresh cancelled by user"));
    EXPECT_NE(log.find("Refresh ended with status Cancelled"), std::string::npos);
    EXPECT_EQ(statuses().back(), 11);

    // The delay must go first, or the next pass would be held at the same download.
    service.clearFaults();
    pass();
    expectInSync({{"slow.bin", bytes(200000, 4)}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, PassKilledMidTransferIsCompletedByTheNextPass)
{
    // The sizes are 3145745 and 2097157 bytes. Both are odd, so neither transfer can end exactly
    // on a block whose size is a power of two.
    const std::string down = bytes(3 * 1024 * 1024 + 17, 5);
    const std::string up = bytes(2 * 1024 * 1024 + 5, 6);
    service.seedTree({{{"file", "down.bin"}, {"content", down}}}, 0, kUser);
    login();

    service.injectDelay("/sapi/download/file", "", 300000);
    auto killed = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    // SIGKILL cannot be handled, so the process has no chance to tidy up or store its state. The
    // next pass has to cope with whatever was left behind.
    EXPECT_EQ(exitCode(*killed), -1);
    service.clearFaults();
    pass();
    expectInSync({{"down.bin", down}});

    writeLocal("up.bin", up);
    // The pass above recorded its own download. Without this clear, sawTransferStart would be true
    // at once and the kill could come before the upload begins.
    m_recorder.clear();
    // The upload itself, not the offset query before it.
    service.control("fault", {{"kind", "delay"}, {"path", "/sapi/upload/*"}, {"action", "save"}, {"delay_ms", 300000}});
    killed = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    EXPECT_EQ(exitCode(*killed), -1);
    service.clearFaults();
    pass();
    expectInSync({{"down.bin", down}, {"up.bin", up}});
    passFindsNothingToDo();
}

TEST_F(SyncProcessTest, APassMapsNeitherGuiLibrariesNorSharedCryptoPP)
{
    // The pass shows no window: neither the program nor the brand's plug-in may bring Qt Gui in;
    // and Crypto++ is linked into the sync library, not mapped whole. Looked at mid-transfer,
    // when everything a pass loads is loaded.
    service.seedTree({{{"file", "held.bin"}, {"content", bytes(20000, 7)}}}, 0, kUser);
    login();
    service.injectDelay("/sapi/download/file", "", 300000);
    auto running = startSyncProcess();
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return sawTransferStart(); })) << syncLog();
    // On Linux this file lists what is mapped into the process, libraries included. It has to be
    // read while the process lives, which is why the download is held.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(running->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const std::string mapped = maps.readAll().toStdString();
    // The brand plug-in must be there. This shows that the list belongs to a process that has
    // loaded its libraries, so the absence of others means something.
    EXPECT_NE(mapped.find("/libacmebrand.so"), std::string::npos) << mapped;
    std::vector<std::string> unwanted;
    // Names are matched by their beginning after a slash, so "/libX11.so" also finds
    // "/libX11.so.6", and "/libGL" finds every library whose name starts that way.
    for (const char *library : {"/libQt5Gui.so", "/libQt5Widgets.so", "/libQt5Svg.so", "/libacmebrandpictures.so",
                                "/libX11.so", "/libxcb.so", "/libGL", "/libfreetype.so", "/libcrypto++.so"})
        if (mapped.find(library) != std::string::npos)
            unwanted.push_back(library);
    // Comparing whole lists makes a failure print the names that were found.
    EXPECT_EQ(unwanted, std::vector<std::string>()) << mapped;
    ::kill(static_cast<pid_t>(running->processId()), SIGKILL);
    // The held pass is killed instead of waited for, hence -1.
    EXPECT_EQ(exitCode(*running), -1);
}

TEST_F(SyncProcessTest, StartUpChecksEndWithTheirExitCodes)
{
    // Each error message below that names the log ends with this text, so the comparisons also
    // check the path shown to the user.
    const std::string logNote = " (log: " + m_home.filePath(".config/Acme/Box/logs/synclog.txt").toStdString() + ")\n";
    const std::string usage = "usage: deskapp-sync --refresh | --cancel\n";

    // An option error shows the options and the exit codes before anything is created.
    EXPECT_EQ(runSyncProcess({"--help"}), 2);
    std::string err = takeStandardError();
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // output begins with the usage line.
    EXPECT_EQ(err.rfind(usage, 0), 0u) << err;
    EXPECT_NE(err.find("  -u, --username VALUE\n"), std::string::npos) << err;
    EXPECT_NE(err.find("   7  Invalid credential (also: the user is logged out)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("deskapp-sync: error in the options: unrecognized option \"--help\"" + logNote), std::string::npos) << err;

    // Before any login: the option checks come first, then the login check.
    EXPECT_EQ(runSyncProcess({}), 2);
    EXPECT_NE(syncLog().find("No arguments specified for refresh: exiting..."), std::string::npos);
    EXPECT_EQ(takeStandardError(), "deskapp-sync: no arguments: --refresh runs a sync pass, --help lists the options" + logNote);
    // No pass is running here, and the option that stopped one in the cancel test is refused as
    // unrecognized.
    EXPECT_EQ(runSyncProcess({"--cancel"}), 2);
    EXPECT_NE(syncLog().find("Error parsing options: unrecognized option \"--cancel\""), std::string::npos);
    err = takeStandardError();
    EXPECT_EQ(err.rfind(usage, 0), 0u) << err;
    EXPECT_NE(err.find("deskapp-sync: error in the options: unrecognized option \"--cancel\"" + logNote), std::string::npos) << err;
    // The options are fine this time, so the run gets as far as the login check and ends with 7,
    // the code explained in the help text above.
    EXPECT_EQ(runSyncProcess({"--refresh"}), 7);
    EXPECT_NE(syncLog().find("user is currently set as logged out: interrupting sync"), std::string::npos);
    EXPECT_EQ(takeStandardError(), "deskapp-sync: the user is logged out: no pass" + logNote);

    login();
    EXPECT_EQ(runSyncProcess({"--verbose", "-u", "-r"}), 1); // "-r" is the user name here
    // A successful pass writes nothing on standard error. The call also empties the file for the
    // next comparison.
    EXPECT_EQ(takeStandardError(), "");
    editConfig([](ClientConfig &config) { config.setRootFolderPath(""); });
    EXPECT_EQ(runSyncProcess(), 2);
    EXPECT_NE(syncLog().find("main: Root folder path in unset: cannot start refresh"), std::string::npos);
    EXPECT_EQ(takeStandardError(), "deskapp-sync: no root folder is set: no pass" + logNote);
    // This path beside the real root is never created, so the root is set but its folder does not
    // exist. Unlike the empty path above, this lets the pass start: it posts 15, then 12, and
    // exits with 12.
    editConfig([this](ClientConfig &config) { config.setRootFolderPath(m_root + "-deleted/"); });
    // The successful run above did not go through pass, so its statuses are still recorded and
    // would spoil the exact list expected below.
    m_recorder.clear();
    EXPECT_EQ(runSyncProcess(), 12);
    EXPECT_EQ(statuses(), (std::vector<int>{15, 12}));
    EXPECT_EQ(takeStandardError(), "deskapp-sync: the sync pass ended with status 12 (Root folder unavailable)" + logNote);

    // A program folder whose "brand" holds no plug-in: exit 2 before anything is logged.
    QTemporaryDir programDir;
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("brand")));
    // An empty file with a library's name: the brand folder exists and is not empty, yet holds
    // nothing that can be loaded as a plug-in.
    QFile junk(programDir.filePath("brand/libjunk.so"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.close();
    // The program is copied because it looks for the brand folder beside itself, as the path in
    // the expected message shows. QFile::copy keeps the permissions, so the copy can be run.
    ASSERT_TRUE(QFile::copy(SYNCPROC_PATH, programDir.filePath("deskapp-sync")));
    // Earlier runs have written this log. Once it is removed, its absence after the run shows that
    // nothing was logged, and the expected message accordingly carries no log note.
    QFile::remove(m_home.filePath(".config/Acme/Box/logs/synclog.txt"));
    auto unbranded = startSyncProcess({"--refresh"}, programDir.filePath("deskapp-sync"));
    EXPECT_EQ(exitCode(*unbranded), 2);
    EXPECT_FALSE(QFile::exists(m_home.filePath(".config/Acme/Box/logs/synclog.txt")));
    EXPECT_EQ(takeStandardError(), "deskapp-sync: no branding plug-in in " + programDir.filePath("brand").toStdString() + "\n");
}
