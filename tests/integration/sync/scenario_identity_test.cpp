// Two devices on one account: items keep their identity (the cache's local id and checksum,
// the server's item) through folder moves of the other device that reach this one in the same
// pass as its own new items, so that later renames go up as moves of the same items.

#include "TwoDeviceFixture.h"

#include <QDirIterator>

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

namespace {

class TwoDeviceScenarioIdentityTest : public TwoDeviceFixture
{
};

/// Makes device's cache hold the folder rows named name as if the file system had given their
/// inode number again to the folder now at relative, the rows' folder born a minute earlier.
/// Returns the number of rows changed.
int giveInodeAgain(const Device &device, const std::string &name, const std::string &relative)
{
    struct stat st;
    if (::stat(device.at(relative).c_str(), &st) != 0)
        return 0;
    const std::string home = device.root().substr(0, device.root().rfind('/'));
    int changed = 0;
    QDirIterator it(QString::fromStdString(home), {"*.db"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        sqlite3 *db = nullptr;
        if (sqlite3_open(it.next().toStdString().c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt *update = nullptr;
            if (sqlite3_prepare_v2(db, "UPDATE folder_items SET luid = ?, creation_date = creation_date - 60000 "
                                       "WHERE name = ? AND luid <> ''", -1, &update, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(update, 1, std::to_string(st.st_ino).c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(update, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(update) == SQLITE_DONE)
                    changed += sqlite3_changes(db);
            }
            sqlite3_finalize(update);
        }
        sqlite3_close(db);
    }
    return changed;
}

} // namespace

// New items inside folders that the other device moves or renames (directly above them or
// higher up), uploaded in the pass that receives the moves, are later renamed here as the same
// server items.
TEST_F(TwoDeviceScenarioIdentityTest, NewItemsInsideFoldersMovedThereAreRenamedLaterAsTheSameItems)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"P/", ""}, {"P/old.txt", "old"}, {"Q/", ""}, {"T/", ""}, {"T/mid/", ""}}));
    a->write("P/new/sub/f.txt", "f");
    a->write("P/n.txt", "n");
    a->write("T/mid/deeper/d.txt", "d");
    ASSERT_TRUE(b->rename("P", "Q/P2"));
    ASSERT_TRUE(b->rename("T", "T2"));
    ASSERT_NO_FATAL_FAILURE(pass(*b, "moves"));
    ASSERT_NO_FATAL_FAILURE(pass(*a, "moves arrive with the new items"));
    ASSERT_NO_FATAL_FAILURE(settle("after the moves"));
    const ServerListing before = listServer(service);

    ASSERT_TRUE(a->rename("Q", "R"));
    ASSERT_TRUE(a->rename("R/P2/n.txt", "R/P2/n2.txt"));
    ASSERT_TRUE(a->rename("T2/mid/deeper/d.txt", "T2/mid/deeper/d2.txt"));
    ASSERT_NO_FATAL_FAILURE(settle("after the renames"));
    EXPECT_EQ(expectAllAgree("after the renames"),
              (Tree{{"R/", ""}, {"R/P2/", ""}, {"R/P2/old.txt", "old"}, {"R/P2/n2.txt", "n"}, {"R/P2/new/", ""},
                    {"R/P2/new/sub/", ""}, {"R/P2/new/sub/f.txt", "f"}, {"T2/", ""}, {"T2/mid/", ""},
                    {"T2/mid/deeper/", ""}, {"T2/mid/deeper/d2.txt", "d"}}));
    const ServerListing after = listServer(service);
    EXPECT_EQ(after.id("R/P2/new/sub/"), before.id("Q/P2/new/sub/"));
    EXPECT_EQ(after.id("R/P2/new/sub/f.txt"), before.id("Q/P2/new/sub/f.txt"));
    EXPECT_EQ(after.id("R/P2/n2.txt"), before.id("Q/P2/n.txt"));
    EXPECT_EQ(after.id("T2/mid/deeper/d2.txt"), before.id("T2/mid/deeper/d.txt"));
    ASSERT_NO_FATAL_FAILURE(expectSettled("settled"));
}

// Files that the other device moved out of a folder (as they were, or edited) before deleting
// the folder, all received in one pass: each arrives at its new place with a cache row, and the
// next passes find nothing to do.
TEST_F(TwoDeviceScenarioIdentityTest, FilesMovedOutOfAFolderDeletedThereArriveKnown)
{
    // Server times move on with every request, so no later pass lists these changes again.
    service.control("clock", {{"start", int64_t(2000000000000)}, {"step", 1000}});
    ASSERT_NO_FATAL_FAILURE(startSynced({{"D/", ""}, {"D/sub/", ""}, {"D/sub/x/", ""}, {"D/sub/x/f.txt", "f"},
                                         {"D/e.txt", "e"}, {"D/g.txt", "g"}, {"K/", ""}}));
    ASSERT_TRUE(b->rename("D/sub/x/f.txt", "f.txt"));
    ASSERT_TRUE(b->rename("D/e.txt", "K/e.txt"));
    b->write("K/e.txt", "e edited");
    ASSERT_NO_FATAL_FAILURE(pass(*b, "moves"));
    ASSERT_TRUE(b->remove("D"));
    ASSERT_NO_FATAL_FAILURE(pass(*b, "delete"));

    ASSERT_NO_FATAL_FAILURE(pass(*a, "moves and delete arrive"));
    EXPECT_EQ(expectAllAgree("received"), (Tree{{"f.txt", "f"}, {"K/", ""}, {"K/e.txt", "e edited"}}));
    ASSERT_NO_FATAL_FAILURE(expectSettled("settled"));
}

// A folder deleted here and a new one made that the file system gives the deleted one's inode
// number: the new folder is new, and the deleted one, which the other device put a file into
// meanwhile, stays for that file; nothing of it moves into the new folder.
TEST_F(TwoDeviceScenarioIdentityTest, NewFolderOnTheInodeNumberOfADeletedOneIsNoMove)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"X/", ""}, {"X/f.txt", "f"}}));
    b->write("X/b.txt", "new on B");
    ASSERT_NO_FATAL_FAILURE(pass(*b, "new file"));
    ASSERT_TRUE(a->remove("X"));
    ASSERT_TRUE(a->mkdir("Y"));
    ASSERT_EQ(giveInodeAgain(*a, "X", "Y"), 1);

    ASSERT_NO_FATAL_FAILURE(pass(*a, "delete and new folder"));
    ASSERT_NO_FATAL_FAILURE(settle("after"));
    EXPECT_EQ(expectAllAgree("after"), (Tree{{"X/", ""}, {"X/b.txt", "new on B"}, {"Y/", ""}}));
    ASSERT_NO_FATAL_FAILURE(expectSettled("settled"));
}

// A file moved here into a folder that the other device deleted, the file edited there: the
// folder goes up anew, the move into it and then the edit reach the server in one pass that
// succeeds, and the file keeps its name.
TEST_F(TwoDeviceScenarioIdentityTest, FileMovedIntoAFolderDeletedThereAndEditedThere)
{
    ASSERT_NO_FATAL_FAILURE(startSynced({{"b c.txt", "b"}, {"deep/", ""}, {"deep/Ar/", ""}, {"deep/Ar/d.txt", "d"}}));
    b->write("b c.txt", "edited on B");
    ASSERT_TRUE(b->remove("deep/Ar"));
    ASSERT_NO_FATAL_FAILURE(pass(*b, "edit and delete"));
    ASSERT_TRUE(a->rename("b c.txt", "deep/Ar/b c.txt"));

    ASSERT_NO_FATAL_FAILURE(pass(*a, "move into the deleted folder"));
    ASSERT_NO_FATAL_FAILURE(settle("after"));
    EXPECT_EQ(expectAllAgree("after"), (Tree{{"deep/", ""}, {"deep/Ar/", ""}, {"deep/Ar/b c.txt", "edited on B"}}));
    ASSERT_NO_FATAL_FAILURE(expectSettled("settled"));
}
