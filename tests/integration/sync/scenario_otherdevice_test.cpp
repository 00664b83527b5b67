// Two-pass scenarios where another device writes to the server while this one changes or keeps
// its own copy: nothing that device made may be deleted or undone by this one.

#include "ScenarioFixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

using OtherDeviceScenarioTest = ScenarioFixture;

TEST_F(OtherDeviceScenarioTest, WhatTheLocalFiltersExcludeStaysOnTheServer)
{
    startSynced({{"keep.txt", "k"}});
    // The entries are left out for different reasons: a leading dot, no content, the .tmp ending,
    // or a place inside a dotted folder. Dir/ itself is not excluded, only the hidden file in it,
    // so the folder arrives here empty.
    const Tree filtered{{".profile", "profile"},
                        {"empty.txt", ""},
                        {"notes.tmp", "scratch"},
                        {".config/", ""},
                        {".config/app.ini", "ini"},
                        {"Dir/", ""},
                        {"Dir/.hidden", "h"}};
    seed(filtered);

    // The first pass must leave the excluded items undownloaded. The second must not take their
    // absence here for a deletion by the user and pass it on to the server.
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    expectSettled();

    Tree server = filtered;
    server.insert({"keep.txt", "k"});
    EXPECT_EQ(serverTree(), server);
    EXPECT_EQ(localTree(), (Tree{{"keep.txt", "k"}, {"Dir/", ""}}));
}

TEST_F(OtherDeviceScenarioTest, NamesWithWindowsReservedCharactersSyncBothWays)
{
    // These characters are reserved on Windows but legal in Linux file names, so they have to
    // reach the server and come back unchanged.
    startSynced({{"plain.txt", "p"}});
    write("a:b.txt", "colon v1");
    write("q?*.txt", "query v1");
    write("Pipe|Dir/in <x>.txt", "inside v1");
    syncAndSettle("upload");
    // Editing on the server after the upload makes the names travel the other way too: each edit
    // has to find the existing local file under its special name. "q?*.txt" is left unedited and
    // must keep its first version.
    service.changeFile(serverId("a:b.txt"), "colon edited there");
    service.changeFile(serverId("Pipe|Dir/in <x>.txt"), "inside edited there");
    // Without the C++ escapes the name is back\slash "q".txt. The backslash is an ordinary
    // character here and not a separator, so no folder "back" may appear.
    service.addFile("back\\slash \"q\".txt", "from the other device");

    syncAndSettle("remote edits");

    expectBothSides({{"plain.txt", "p"},
                     {"a:b.txt", "colon edited there"},
                     {"q?*.txt", "query v1"},
                     {"Pipe|Dir/", ""},
                     {"Pipe|Dir/in <x>.txt", "inside edited there"},
                     {"back\\slash \"q\".txt", "from the other device"}});
}

TEST_F(OtherDeviceScenarioTest, ServerEditInsideAFolderRenamedOrMovedLocallyArrivesInOnePass)
{
    startSynced({{"A/", ""}, {"A/x.txt", "x v1"}, {"C/", ""}, {"C/y.txt", "y v1"}, {"M/", ""}});
    // One folder is renamed in place and the other moved below M. In both cases the server's edit
    // refers to a file whose local path has changed since the last pass.
    ASSERT_TRUE(rename("A", "B"));
    ASSERT_TRUE(rename("C", "M/C"));
    // Read while the server still lists the file under A, to show at the end that B/x.txt is the
    // same item and not a new upload.
    const std::string x = serverId("A/x.txt");
    service.changeFile(x, "x edited there");
    service.changeFile(serverId("C/y.txt"), "y edited there");

    syncAndSettle();

    expectBothSides({{"B/", ""},
                     {"B/x.txt", "x edited there"},
                     {"M/", ""},
                     {"M/C/", ""},
                     {"M/C/y.txt", "y edited there"}});
    EXPECT_EQ(serverId("B/x.txt"), x);
}

namespace {

/// Installs in every table with status and guid columns of the cache files below folder a
/// trigger that fails the write (when, e.g. "BEFORE INSERT") where condition holds; drops it
/// when when is null. False when no cache file took the change.
bool failCacheWrites(const std::string &folder, const char *when, const std::string &condition)
{
    // Becomes true with the first statement that succeeds in any cache file and stays true, so one
    // failing table does not hide another's success.
    bool installed = false;
    QDirIterator it(QString::fromStdString(folder), {"*.db"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        sqlite3 *db = nullptr;
        if (sqlite3_open(it.next().toStdString().c_str(), &db) == SQLITE_OK) {
            std::vector<std::string> tables;
            sqlite3_exec(
                db, "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND "
                    "(SELECT COUNT(*) FROM pragma_table_info(m.name) c WHERE c.name IN ('status', 'guid')) = 2",
                [](void *out, int, char **values, char **) {
                    // SQLite takes a plain function pointer here, so the lambda cannot capture
                    // anything and receives the vector through the void pointer. Returning 0 lets
                    // the query go on; any other value would abort it.
                    static_cast<std::vector<std::string> *>(out)->push_back(values[0]);
                    return 0;
                },
                &tables, nullptr);
            // The names are collected first and the triggers changed afterwards, so the schema is
            // not altered while sqlite_master is being read.
            for (const std::string &table : tables) {
                // For a table t and the first fault below this gives "CREATE TRIGGER fail_t BEFORE
                // INSERT ON t WHEN NEW.status = 4 BEGIN SELECT RAISE(ABORT, 'disk I/O'); END". The
                // trigger is stored in the database file, so it also acts on writes made through
                // other connections. RAISE(ABORT) undoes the statement and returns an error to its
                // caller.
                const std::string sql = when != nullptr
                    ? "CREATE TRIGGER fail_" + table + " " + when + " ON " + table + " WHEN " + condition
                          + " BEGIN SELECT RAISE(ABORT, 'disk I/O'); END"
                    : "DROP TRIGGER IF EXISTS fail_" + table;
                // The call has to stand left of the ||. The other way round, the first success
                // would short-circuit the rest and leave the remaining tables without their
                // trigger, or with it still in place when dropping.
                installed = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || installed;
            }
        }
        // Closed outside the if because sqlite3_open usually hands back a handle even when it
        // fails. Closing a null handle does nothing.
        sqlite3_close(db);
    }
    return installed;
}

/// Server items (live, trashed or never completed) of that name.
int serverItemsNamed(standin::StandinService &service, const std::string &name)
{
    // Counted in the service's raw state and not in serverTree, so that a second item made by a
    // repeated upload shows up as 2 whatever condition it is in.
    int items = 0;
    const nlohmann::json state = service.state();
    for (const auto &file : state["files"])
        items += file["name"] == name ? 1 : 0;
    return items;
}

/// A trigger that fails a cache write of a new file's upload, as a failing disk would.
struct CacheFault
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits and underscores.
    const char *name;
    // SQL text placed between the trigger's name and ON: the moment and the kind of write to
    // refuse.
    const char *when;
    // SQL expression placed after WHEN. It can refer to the NEW row and, for an update, also to
    // the OLD one; writes for which it does not hold go through.
    const char *condition;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter in its messages.
// It therefore has to stay in the same namespace as CacheFault.
void PrintTo(const CacheFault &fault, std::ostream *out)
{
    *out << fault.name;
}

// Joins the scenario fixture with a parameter, so that each CacheFault value runs the same test
// with a server and cache state of its own making.
class CacheFaultScenarioTest : public ScenarioFixture, public ::testing::WithParamInterface<CacheFault>
{
};

} // namespace

// The pass fails; once the cache takes writes again, one pass brings the file up as one item.
TEST_P(CacheFaultScenarioTest, UploadFailsThePassAndLeavesOneServerItem)
{
    startSynced({{"keep.txt", "k"}});
    write("new.txt", "uploaded once");
    // Installed only after startSynced, which needs a working cache and leaves the cache files
    // that the triggers go into. The assertion stops the test if no trigger could be set, since
    // the pass would then meet no fault.
    ASSERT_TRUE(failCacheWrites(config->getCacheFolder(), GetParam().when, GetParam().condition));

    EXPECT_NE(pass(), Nembrik::DVSyncStatus::Success);

    // A null when drops the triggers, and the condition is not used.
    ASSERT_TRUE(failCacheWrites(config->getCacheFolder(), nullptr, ""));
    syncAndSettle("cache writable again");
    expectBothSides({{"keep.txt", "k"}, {"new.txt", "uploaded once"}});
    // In the second case the server already has an item whose guid the cache could not store. The
    // next pass must finish with that single item and not leave another one beside it.
    EXPECT_EQ(serverItemsNamed(service, "new.txt"), 1) << service.state().dump();
}

// IFNULL makes a null guid count as an empty one, so the second condition is met only by the
// update that fills the guid for the first time. The lambda turns the fault's name into the test's
// suffix, as in UploadFailsThePassAndLeavesOneServerItem/PendingRowRefused.
INSTANTIATE_TEST_SUITE_P(
    Upload, CacheFaultScenarioTest,
    ::testing::Values(
        // The row of the pending upload cannot be written: nothing is created on the server.
        CacheFault{"PendingRowRefused", "BEFORE INSERT", "NEW.status = 4"},
        // The server created the item, but its guid cannot be written into the row.
        CacheFault{"ServerGuidRefused", "BEFORE UPDATE",
                   "NEW.status = 4 AND IFNULL(OLD.guid, '') = '' AND IFNULL(NEW.guid, '') != ''"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OtherDeviceScenarioTest, ShareLandingWithinTheSecondOfTheLastUpdateIsSeen)
{
    const Tree server{{"Shared/", ""}, {"Shared/report.txt", "theirs"}};
    seed(server);
    // The folder's update times lie ahead of every pass's "since", so each is listed as changed.
    const int64_t later = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    const int64_t shared = serverFolderId("Shared");
    service.control("hostile/date", {{"id", shared}, {"date", later}});
    syncAndSettle("first sync");
    // The folder was synced as writable before, so the new access has to be learned from a later
    // listing. The date is set last so that it ends up exactly 400 ms after the earlier one; a
    // comparison in whole seconds could take the two for equal.
    service.control("share", {{"id", shared}, {"access", "readonly"}});
    service.control("hostile/date", {{"id", shared}, {"date", later + 400}});
    // This pass has only the changed access to pick up. If it were missed, the next pass would
    // upload new.txt and the server's tree would no longer match.
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    write("Shared/new.txt", "mine only");
    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    expectSettled();

    EXPECT_EQ(serverTree(), server);
    Tree local = server;
    local.insert({"Shared/new.txt", "mine only"});
    EXPECT_EQ(localTree(), local);
}

TEST_F(OtherDeviceScenarioTest, RootRecordSentAgainIsNeverAPathSegment)
{
    startSynced({{"A/", ""}, {"A/a.txt", "a"}, {"B/", ""}, {"C/", ""}, {"C/g.txt", "g v1"}});
    // A date one minute ahead makes the server list its root as changed along with the real
    // changes. The root must not add a segment of its own to the paths built from that listing:
    // the moved file belongs at "B/A/a.txt".
    service.control("hostile/date", {{"id", service.rootId()}, {"date", QDateTime::currentMSecsSinceEpoch() + 60000}});
    service.move(std::to_string(serverFolderId("A")), serverFolderId("B"));
    service.changeFile(serverId("C/g.txt"), "g edited there");

    syncAndSettle();

    expectBothSides({{"B/", ""}, {"B/A/", ""}, {"B/A/a.txt", "a"}, {"C/", ""}, {"C/g.txt", "g edited there"}});
}

TEST_F(OtherDeviceScenarioTest, RootGuidAsAFolderOfUnknownParentDeletesNothing)
{
    const Tree tree{{"A/", ""}, {"A/a.txt", "a"}, {"top.txt", "t"}};
    startSynced(tree);
    // The root's record now claims to lie in folder 999999, an id the test gives to no folder. If
    // the record were treated as an ordinary folder that cannot be placed, everything below it
    // could look deleted, so both trees must stay as they were.
    service.control("hostile/unroot", {{"id", service.rootId()}, {"parent", 999999}});

    syncAndSettle();

    expectBothSides(tree);
}

TEST_F(OtherDeviceScenarioTest, SyncedItemsRenamedOrMovedLocallyToExcludedNamesStayOnTheServer)
{
    const Tree server{{"Welcome.txt", "welcome"}, {"Dir/", ""},      {"Dir/hide.txt", "hide"},
                      {"Dir/x.txt", "x"},         {"Sub/", ""},      {"Sub/s.txt", "s"},
                      {"Deep/", ""},              {"Deep/d.txt", "d"}, {"Other/", ""}};
    startSynced(server);
    // The renames cover a file and a folder that keep their parent and a file and a folder that
    // also change it, with both a leading dot and the .tmp ending. To a scan that skips such names
    // the items look deleted.
    ASSERT_TRUE(rename("Welcome.txt", "Welcome.tmp"));
    ASSERT_TRUE(rename("Dir/hide.txt", "Dir/.hide.txt"));
    ASSERT_TRUE(rename("Sub", ".Sub"));
    ASSERT_TRUE(rename("Dir/x.txt", "Other/x.tmp"));
    ASSERT_TRUE(rename("Deep", "Other/.Deep"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);
    expectSettled();

    // The server keeps every item under its old name, since an excluded name is not a deletion. In
    // return the old names are not downloaded again: Welcome.txt and Dir/x.txt are missing from
    // the local tree below.
    EXPECT_EQ(serverTree(), server);
    EXPECT_EQ(localTree(), (Tree{{"Welcome.tmp", "welcome"}, {"Dir/", ""},         {"Dir/.hide.txt", "hide"},
                                 {".Sub/", ""},             {".Sub/s.txt", "s"},   {"Other/", ""},
                                 {"Other/x.tmp", "x"},      {"Other/.Deep/", ""}, {"Other/.Deep/d.txt", "d"}}));
}


TEST_F(OtherDeviceScenarioTest, LocalRenameAndServerEditOfOneFileMerge)
{
    startSynced({{"x.txt", "x v1"}, {"Dir/", ""}, {"Dir/m.txt", "m v1"}, {"Other/", ""}});
    ASSERT_TRUE(rename("x.txt", "z.txt"));
    ASSERT_TRUE(rename("Dir/m.txt", "Other/n.txt"));
    const std::string x = serverId("x.txt");
    service.changeFile(x, "x edited there");
    service.changeFile(serverId("Dir/m.txt"), "m edited there");

    syncAndSettle();

    // The rename changes only the name and the server's edit only the bytes, so both can be kept
    // in one file. No conflict copy is expected, neither for the plain rename nor for the move
    // into another folder.
    expectBothSides({{"z.txt", "x edited there"},
                     {"Dir/", ""},
                     {"Other/", ""},
                     {"Other/n.txt", "m edited there"}});
    EXPECT_EQ(serverId("z.txt"), x);
}

TEST_F(OtherDeviceScenarioTest, ResumeQueryAnsweredUnknownItemSendsFromTheFirstByteIntoTheSameItem)
{
    startSynced({{"keep.txt", "k"}});
    write("new.txt", "sent after a cut before its first byte");
    // The connection is cut before any byte of the content gets through. The high count makes the
    // fault hit repeated attempts within the same pass too, so the pass cannot recover by itself.
    service.control("fault", {{"kind", "cut"}, {"path", "/sapi/upload/file"}, {"action", "save"},
                              {"bytes", 0}, {"method", "POST"}, {"count", 100}});
    EXPECT_NE(pass(), Nembrik::DVSyncStatus::Success);
    // The cut has to be lifted first, or the next upload would fail again. The fault set next
    // answers only GET requests, so the POST that carries the content goes through.
    service.clearFaults();
    // A server that answers the offset query of an item holding nothing with MED-1000.
    service.control("fault", {{"kind", "status"}, {"path", "/sapi/upload/file"}, {"action", "save"},
                              {"status", 200}, {"method", "GET"},
                              {"body", R"({"error":{"code":"MED-1000","message":"unknown item"}})"}});

    syncAndSettle();

    expectBothSides({{"keep.txt", "k"}, {"new.txt", "sent after a cut before its first byte"}});
    // Equal trees do not rule out an abandoned empty item from the first attempt. The count does:
    // starting over with a new item would leave two of this name.
    EXPECT_EQ(serverItemsNamed(service, "new.txt"), 1) << "one server item for the file";
}

// Another device moves a folder onto the path of a folder just made here: the new folder and
// everything in it take a clash-free name and go up in the same pass; nothing is lost.
TEST_F(OtherDeviceScenarioTest, ServerFolderMovedOntoANewLocalFolderConverges)
{
    startSynced({{"A/", ""}, {"A/a.txt", "a"}, {"B/", ""}});
    // Writing below B/A makes a folder there that the server does not know yet. It stands at the
    // path where the server's A is about to arrive.
    write("B/A/new.txt", "new");
    write("B/A/sub/deep.txt", "deep");
    service.move(std::to_string(serverFolderId("A")), serverFolderId("B"));

    ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success);

    const Tree local = localTree();
    // The test fixes only the start of the new name, "B/A-". Searching backwards from position 0
    // is a starts-with check, the slash at the end admits only folders, and "B/A/" itself does not
    // match because a slash follows the A.
    const auto aside = std::find_if(local.begin(), local.end(), [](const auto &entry) {
        return entry.first.rfind("B/A-", 0) == 0 && entry.first.back() == '/';
    });
    ASSERT_NE(aside, local.end()) << ::testing::PrintToString(local);
    const std::string moved = aside->first;
    // The path in moved already ends in a slash, so the names of its contents can be appended
    // directly. The server's folder keeps the name B/A with only its own file, and nothing of the
    // two folders is mixed.
    expectBothSides({{"B/", ""},
                     {"B/A/", ""},
                     {"B/A/a.txt", "a"},
                     {moved, ""},
                     {moved + "new.txt", "new"},
                     {moved + "sub/", ""},
                     {moved + "sub/deep.txt", "deep"}});
    expectSettled();
}
