/*
 * Runs FsStoreHelper against real SQLite files in a temporary folder: marking re-enabled items,
 * moving the rows below a folder to a new path, and reading folders and files as one list sorted
 * by path. The tests write through the file system store and read back through the helper, or
 * through a separate connection when writes are counted. Each test runs once per mode with the
 * same expectations, so the set-based and the row-by-row updates must give equal results.
 */
#include "sync/store/FsStoreHelper.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "utils/Logging.h"

#include "TestEnvironment.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Nembrik;
using Sync::FsStoreHelper;

namespace {

// Ends with "/", so tests append names directly. The decorated stores also receive it as their
// local root.
const std::string Root = "/home/u/R/";

// Reads one number over its own connection. It gives -1 when opening, preparing or stepping fails,
// which cannot be confused with a real count of 0.
long long count(const std::string &dbPath, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // Read-only mode also means that a wrong path is not turned into a new, empty database.
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    // The statement must go before the connection, or sqlite3_close reports busy and leaves it
    // open. A null statement is accepted.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// Set: the store set-up's decorated SQLite stores (set-based updates). Rows: the same stores
// without decorators, which the helper updates row by row from the cache it reads.
enum class Mode { Set, Rows };

class FsStoreHelperTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Folders and files live in two database files, each named after its table.
        auto folders = std::make_unique<DVFolderItemsStore>("folder_items", db("folder_items"));
        auto items = std::make_unique<DVItemsStore>("media_items", db("media_items"));
        if (GetParam() == Mode::Set)
            m_store = std::make_unique<FileSystemStore>(
                std::make_unique<DVFolderItemsStoreLocalPathDecorator>(std::move(folders), Root),
                std::make_unique<DVItemsStoreLocalPathDecorator>(std::move(items), Root));
        else
            m_store = std::make_unique<FileSystemStore>(std::move(folders), std::move(items));
    }

    std::string db(const std::string &table) const
    {
        return m_dir.filePath(QString::fromStdString(table)).toStdString() + ".db";
    }
    void addFolder(const std::string &path, int32_t status = 1)
    {
        auto entry = std::make_unique<DVFolderItemInfo>();
        entry->setLocalItemPath(path);
        // The guid is made from the first path with a "d:" prefix, or "f:" for files, so after an
        // update a test can tell which row it is looking at.
        entry->setGuid("d:" + path);
        entry->setStatus(status);
        // Not needed for the helper's work. Like a file's checksum and size, it is a mark that
        // must survive status and path updates.
        entry->setShareType(2);
        ASSERT_TRUE(m_store->addFolder(entry.get()));
    }
    void addFile(const std::string &path, int32_t status = 1)
    {
        auto entry = std::make_unique<DVSyncItemInfo>();
        entry->setLocalItemPath(path);
        entry->setGuid("f:" + path);
        entry->setStatus(status);
        entry->setChecksum("0123");
        entry->setSize(77);
        ASSERT_TRUE(m_store->addItem(entry.get()));
    }
    // path -> status of every cached item.
    std::map<std::string, int32_t> statuses()
    {
        std::map<std::string, int32_t> out;
        // The list covers folders and files together, so one comparison checks both tables.
        for (const auto &entry : FsStoreHelper(m_store.get()).getCacheItems())
            out[std::string(entry.first)] = entry.second->getStatus();
        return out;
    }
    std::set<std::string> paths()
    {
        std::set<std::string> out;
        for (const auto &entry : FsStoreHelper(m_store.get()).getCacheItems())
            out.emplace(entry.first);
        return out;
    }

    // Declared before m_store, so it is destroyed after it: the databases are closed before their
    // folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<FileSystemStore> m_store;
};

// A and what lies below it must get status 17. AB and A.txt begin with the same letters but are
// not inside A, so they keep 1; a match by bare prefix would change them.
TEST_P(FsStoreHelperTest, MarksReenabledFoldersAndEverythingBelow)
{
    addFolder(Root + "A");
    addFile(Root + "A/x.txt");
    addFolder(Root + "A/B");
    addFile(Root + "A/B/y", 17);
    addFolder(Root + "AB");
    addFile(Root + "AB/z");
    addFile(Root + "A.txt");
    addFolder(Root + "C");

    // The second round lists the same folder with a trailing slash on rows that are already
    // marked, and must leave the same state.
    for (const std::string &listed : {Root + "A", Root + "A/"}) {
        SCOPED_TRACE(listed);
        FsStoreHelper helper(m_store.get());
        // The empty entry next to the folder must match nothing; otherwise AB and C would change
        // too.
        ASSERT_TRUE(helper.markReenabledItems({listed, ""}));
        const std::map<std::string, int32_t> expected = {
            {Root + "A", 17},  {Root + "A/x.txt", 17}, {Root + "A/B", 17}, {Root + "A/B/y", 17},
            {Root + "AB", 1},  {Root + "AB/z", 1},     {Root + "A.txt", 1}, {Root + "C", 1}};
        EXPECT_EQ(statuses(), expected);
    }
    // Only the status changed.
    const std::unique_ptr<DVSyncItemInfo> x = m_store->getItemByPath(Root + "A/x.txt");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->getSize(), 77);
    EXPECT_EQ(x->getGuid(), "f:" + Root + "A/x.txt");
    EXPECT_EQ(m_store->getFolderByPath(Root + "A")->getShareType(), 2);
    // Nothing to do reads nothing and succeeds.
    EXPECT_TRUE(FsStoreHelper(m_store.get()).markReenabledItems({}));
}

// x already has status 17 and y has 1, so just y may be written, which makes one update. Rewriting
// x with the same value would make it two.
TEST_P(FsStoreHelperTest, ReenabledRowsAreNotWrittenAgain)
{
    addFile(Root + "A/x", 17);
    addFile(Root + "A/y", 1);
    // Counts the writes to the file table.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db("media_items").c_str(), &raw), SQLITE_OK);
    // The trigger is stored in the database file, so it also fires for updates made through the
    // store's own connection. It adds one row for each updated row.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE writes(n INTEGER);"
                           "CREATE TRIGGER count_writes AFTER UPDATE ON media_items "
                           "BEGIN INSERT INTO writes VALUES(1); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the helper writes, so this connection cannot hold a lock on the file.
    sqlite3_close(raw);
    ASSERT_TRUE(FsStoreHelper(m_store.get()).markReenabledItems({Root + "A"}));
    EXPECT_EQ(count(db("media_items"), "SELECT count(*) FROM writes"), 1);
}

// Moves what lies below A to Z and back. The row of A itself stays, as do AB and the lower-case a,
// since the match needs a full component in the same letter case.
TEST_P(FsStoreHelperTest, MovesChildrenByPosition)
{
    addFolder(Root + "A");
    addFile(Root + "A/x.txt");
    addFolder(Root + "A/B");
    addFile(Root + "A/B/y");
    // Must become Z/A/A. Replacing the old name wherever it occurs would also change the A further
    // down.
    addFile(Root + "A/A/A");   // the old name again further down stays
    addFolder(Root + "AB");
    addFile(Root + "AB/z");
    addFolder(Root + "a");     // another folder in another letter case
    addFile(Root + "a/w");

    struct Case
    {
        std::string from;
        std::string to;
    };
    // Forward with trailing "/" on either side, then back.
    for (const Case &c : {Case{Root + "A/", Root + "Z"}, Case{Root + "Z", Root + "A/"}}) {
        ASSERT_TRUE(FsStoreHelper(m_store.get()).updateChildrenWithParentPath(c.from, c.to));
        // True for the first round. In the second the children are back below A, so the expected
        // set is built from the target folder.
        const bool moved = c.to == Root + "Z";
        const std::string dir = moved ? Root + "Z" : Root + "A";
        EXPECT_EQ(paths(), (std::set<std::string>{Root + "A", Root + "AB", Root + "AB/z",
                                                     dir + "/A/A", dir + "/B", dir + "/B/y",
                                                     dir + "/x.txt", Root + "a", Root + "a/w"}));
    }
    // After two moves the other columns must still hold what addFile and addFolder wrote.
    const std::unique_ptr<DVSyncItemInfo> y = m_store->getItemByPath(Root + "A/B/y");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->getSize(), 77);
    EXPECT_EQ(y->getStatus(), 1);
    EXPECT_EQ(y->getStringProperty("checksum"), "0123");
    EXPECT_EQ(m_store->getFolderByPath(Root + "A/B")->getShareType(), 2);
}

TEST_P(FsStoreHelperTest, MovesChildrenWithStatusAndNames)
{
    // The names contain characters of two and three UTF-8 bytes. If the cut after the old parent
    // were counted in one unit and applied in another, the rest of the path would be damaged.
    const std::string cafe = Root + "Caf\xc3\xa9";
    addFolder(cafe);
    addFile(cafe + "/\xe6\x97\xa5.txt");
    addFile(Root + "Other");
    setLogDebugEnabled(true);
    ASSERT_TRUE(FsStoreHelper(m_store.get())
                    .updateChildrenWithParentPathAndStatus(cafe, Root + "Neu/\xc3\x9f",
                                                           EItemInfoStatus::Reenabled));
    setLogDebugEnabled(false);
    // The folder row keeps its path and status 1, because just its children are updated. The new
    // parent needs no row of its own.
    EXPECT_EQ(statuses(), (std::map<std::string, int32_t>{
                              {cafe, 1}, {Root + "Neu/\xc3\x9f/\xe6\x97\xa5.txt", 17}, {Root + "Other", 1}}));
    EXPECT_NE(TestEnvironment::readLog().find("updating child "), std::string::npos);

    // Equal paths: only the status changes.
    ASSERT_TRUE(FsStoreHelper(m_store.get())
                    .updateChildrenWithParentPathAndStatus(Root + "Neu/\xc3\x9f/", Root + "Neu/\xc3\x9f",
                                                           EItemInfoStatus::UploadPending));
    EXPECT_EQ(statuses()[Root + "Neu/\xc3\x9f/\xe6\x97\xa5.txt"], 4);
    // An empty old path and a new path of "/" are both refused with false.
    EXPECT_FALSE(FsStoreHelper(m_store.get()).updateChildrenWithParentPath("", Root + "X"));
    EXPECT_FALSE(FsStoreHelper(m_store.get()).updateChildrenWithParentPath(Root + "X", "/"));
}

// Three rows make two entries: where a folder and a file share a path, the file is kept.
TEST_P(FsStoreHelperTest, CacheItemsPreferTheFileAtAPath)
{
    addFolder(Root + "Same");
    addFile(Root + "Same");
    addFile(Root + "Other");
    const Sync::SyncItemList<Sync::CacheSyncItem> items = FsStoreHelper(m_store.get()).getCacheItems();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items.get(Root + "Same"));
    EXPECT_TRUE(items.get(Root + "Same")->isFile());

    // Dispatch by type.
    FsStoreHelper helper(m_store.get());
    auto folder = std::make_unique<DVFolderItemInfo>();
    folder->setLocalItemPath(Root + "New");
    // The type argument picks the store: the entry appears among the folders and not among the
    // files.
    ASSERT_TRUE(helper.addItem(Sync::ItemType::Dir, folder.get()));
    EXPECT_TRUE(m_store->getFolderByPath(Root + "New"));
    EXPECT_FALSE(m_store->getItemByPath(Root + "New"));
    folder->setStatus(EItemInfoStatus::Disabled);
    ASSERT_TRUE(helper.updateItem(Sync::ItemType::Dir, folder.get()));
    EXPECT_EQ(m_store->getDisabledFolders(), std::vector<std::string>{Root + "New"});
    ASSERT_TRUE(helper.removeItem(Sync::ItemType::Dir, folder.get()));
    EXPECT_FALSE(m_store->getFolderByPath(Root + "New"));
}

TEST_P(FsStoreHelperTest, CacheItemsComeInByteOrderAndKeepTheNewestRowOfAPath)
{
    // Folders and files whose paths interleave, and bytes on both sides of "/".
    for (const char *folder : {"A", "A/B", "A B", "\xc3\xa4"})
        addFolder(Root + folder);
    for (const char *file : {"A/x", "A.txt", "A/B/y", "A-z", "B.txt"})
        addFile(Root + file);
    // Two rows for one path: the one made later stays, though it was written first.
    for (const auto &[guid, createdMs] : {std::pair{"newer", 2000}, {"older", 1000}}) {
        auto entry = std::make_unique<DVSyncItemInfo>();
        entry->setLocalItemPath(Root + "Twice");
        entry->setGuid(guid);
        entry->setCreationDate(createdMs);
        ASSERT_TRUE(m_store->addItem(entry.get()));
    }

    const Sync::SyncItemList<Sync::CacheSyncItem> items = FsStoreHelper(m_store.get()).getCacheItems();
    std::vector<std::string> order;
    for (const auto &entry : items) {
        order.emplace_back(entry.first);
        EXPECT_EQ(items.get(entry.first), entry.second.get()) << entry.first;
    }
    std::vector<std::string> sorted = order;
    // std::string compares bytes as unsigned, so the name starting with 0xc3 belongs at the end.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(order, sorted);
    // Four folders, five files and one entry for the two rows of "Twice".
    EXPECT_EQ(order.size(), 10u);
    ASSERT_TRUE(items.get(Root + "Twice"));
    EXPECT_EQ(items.get(Root + "Twice")->getGuid(), "newer");
    ASSERT_TRUE(items.get(Root + "A/B/y"));
    EXPECT_TRUE(items.get(Root + "A/B/y")->isFile());
    ASSERT_TRUE(items.get(Root + "A B"));
    EXPECT_TRUE(items.get(Root + "A B")->isFolder());
}

// Runs the whole suite for both modes; the lambda gives the runs readable names in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Stores, FsStoreHelperTest, ::testing::Values(Mode::Set, Mode::Rows),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::Set ? "SetBased" : "RowByRow";
                         });

} // namespace
