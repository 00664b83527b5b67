/*
 * Runs the SQLite-backed item and folder stores against real database files in a temporary
 * directory. A test brings a file into a known state, through a store or a second plain
 * connection, lets the store open or change it, then checks the outcome both through the store and
 * through that second connection, which shows what was really committed. Faults such as refused
 * commits are set on the store's own connection, and other tests hold the write lock from outside.
 * Files with an old or broken schema must be prepared before the store is constructed, since the
 * constructor opens and upgrades them.
 */
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FolderItemsStoreQueryFilter.h"
#include "dovaris/ItemsStoreQueryFilter.h"

#include "RootProof.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

// A second, plain connection to a store file, as another process would hold it.
class RawDb
{
public:
    // sqlite3_open creates the file when it is absent, which lets a test build an old schema
    // before a store exists. The 5 second busy timeout makes a statement wait for a lock held by
    // the store instead of failing at once.
    explicit RawDb(const std::string &path) { sqlite3_open(path.c_str(), &m_db); sqlite3_busy_timeout(m_db, 5000); }
    ~RawDb() { sqlite3_close(m_db); }
    // Runs one or more statements separated by semicolons. A failure is recorded as a non-fatal
    // test failure with SQLite's message; callers that cannot go on wrap the call in ASSERT_TRUE.
    bool exec(const std::string &sql)
    {
        char *error = nullptr;
        const bool ok = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!ok)
            ADD_FAILURE() << sql << ": " << (error ? error : "");
        // The message is allocated by SQLite and has to be released with its own function. On
        // success the pointer is still null, which sqlite3_free accepts.
        sqlite3_free(error);
        return ok;
    }
    // One column of the first row as text; "<none>" without a row.
    std::string text(const std::string &sql, int column = 0)
    {
        sqlite3_stmt *stmt = nullptr;
        // Only the first statement in the string is compiled. An error comes back as the value
        // itself, so a failed comparison prints SQLite's message.
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return "<error: " + std::string(sqlite3_errmsg(m_db)) + ">";
        std::string value = "<none>";
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            // The text belongs to the statement and is gone after finalize, so it is copied here.
            // Taking the length from sqlite3_column_bytes keeps zero bytes inside the value.
            value = t ? std::string(t, sqlite3_column_bytes(stmt, column)) : "<null>";
        }
        sqlite3_finalize(stmt);
        return value;
    }
    long long number(const std::string &sql) { return std::stoll(text(sql)); }
    std::string columnType(const std::string &table, const std::string &column)
    {
        return text("SELECT type FROM pragma_table_info('" + table + "') WHERE name='" + column + "'");
    }

private:
    sqlite3 *m_db = nullptr;
};

// Gives the tests the store's own connection, to inject faults into it.
template <class Store>
class Probe : public Store
{
public:
    using Store::Store;
    // The base class depends on the template parameter, so connection() is found only through
    // this->. The store keeps ownership: the handle must not be closed here or used after the
    // store is gone.
    sqlite3 *db() const { return this->connection(); }
};

// GoogleTest builds a new fixture for each test, so no file carries over from one test to the
// next. Stores local to a test body are destroyed before m_dir, which closes their files before
// the directory is removed.
class StoreTest : public ::testing::Test {
protected:
    // The same name gives the same file within one test, which is how a store and a RawDb meet on
    // one database: "media_items" becomes media_items.db in the temporary directory.
    std::string path(const char *name) const { return m_dir.filePath(name).toStdString() + ".db"; }

    // Derives the texts from the name: "a" gets guid "g-a" and path "dir/a". A later setName
    // leaves both unchanged, so a renamed item can still be looked up by guid. The size,
    // 1099511627776, does not fit in 32 bits. No id is set; it reads as -1 until a store assigns
    // one.
    static std::unique_ptr<DVSyncItemInfo> file(const std::string &name)
    {
        auto item = std::make_unique<DVSyncItemInfo>();
        item->setName(name);
        item->setGuid("g-" + name);
        item->setLocalItemPath("dir/" + name);
        item->setStatus(EItemInfoStatus::Synced);
        item->setSize(int64_t(1) << 40);
        return item;
    }
    // The result only borrows the items, so the vector that owns them must outlive the store call.
    static std::vector<DVStoreEntry *> pointers(const std::vector<std::unique_ptr<DVSyncItemInfo>> &items)
    {
        std::vector<DVStoreEntry *> out;
        for (const auto &item : items)
            out.push_back(item.get());
        return out;
    }
    // Names run from f0 upwards, so files(3) gives f0, f1 and f2 with distinct guids and paths.
    static std::vector<std::unique_ptr<DVSyncItemInfo>> files(std::size_t count)
    {
        std::vector<std::unique_ptr<DVSyncItemInfo>> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(file("f" + std::to_string(i)));
        return out;
    }

    QTemporaryDir m_dir;
};

// ---- opening and schema versions ------------------------------------------------------------

const char *FolderTableV2 =
    "CREATE TABLE folder_items (id INTEGER PRIMARY KEY AUTOINCREMENT,luid TEXT,guid TEXT,"
    "name TEXT,size INTEGER,creation_date INTEGER,modification_date INTEGER,content_type TEXT,"
    "status INTEGER,server_last_update INTEGER,parent_guid TEXT,type INTEGER,parent_id INTEGER,"
    "local_item_path TEXT,device_name TEXT,share_type INTEGER,access INTEGER,"
    "share_allowed INTEGER,link_allowed INTEGER,company INTEGER%s);";

// Puts extra in place of the %s after the last column. It has to bring its own comma: ",link_id
// INTEGER" ends the table with "company INTEGER,link_id INTEGER);", while an empty string leaves a
// table without link_id.
std::string folderTable(const std::string &extra)
{
    std::string sql = FolderTableV2;
    return sql.replace(sql.find("%s"), 2, extra);
}

// One state of the file before opening, together with the state expected afterwards.
struct OpenCase
{
    const char *name;
    std::string setup;          // SQL run on the file before the store opens it; "-" for none
    // Creates an empty file first, which is a different start from no file at all.
    bool zeroByteFile;
    bool failed;
    const char *version;        // store_version afterwards
    // Not compared when failed is true, so such a case leaves it empty.
    const char *linkIdType;     // declared type of link_id afterwards
};

// GoogleTest finds this overload by the argument's type and uses it in its messages; without it
// the parameter would be printed as raw bytes.
void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }

class FolderStoreOpen : public StoreTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FolderStoreOpen, EndsReadyWithUsableTableOrFailed)
{
    const OpenCase &c = GetParam();
    const std::string db = path("folder_items");
    // Opening for writing is enough to create the file with no content. The QFile closes at the
    // end of this block, before the store touches the file.
    if (c.zeroByteFile) {
        QFile f(QString::fromStdString(db));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The raw connection also lives only in its block, so the store is alone on the file while it
    // opens and upgrades it.
    if (c.setup != "-") {
        RawDb raw(db);
        ASSERT_TRUE(raw.exec(c.setup));
    }

    DVFolderItemsStore store("folder_items", db);
    ASSERT_EQ(store.isInitFailed(), c.failed);
    RawDb raw(db);
    // Checked before the split on failure, because a refused file has to keep its version number
    // too.
    EXPECT_EQ(raw.text("SELECT store_version FROM store_version"), c.version);
    // A store that failed to open must refuse writes and log why, rather than pass the entry to an
    // unusable database.
    if (c.failed) {
        DVFolderItemInfo folder;
        EXPECT_FALSE(store.addEntry(&folder));
        EXPECT_NE(TestEnvironment::readLog().find(": cache not initialized for store folder_items"),
                  std::string::npos);
        return;
    }
    // The declared type tells the paths apart: INTEGER64 when the upgrade added the column,
    // INTEGER when the table was created new or already had it.
    EXPECT_EQ(raw.columnType("folder_items", "link_id"), c.linkIdType);
    // text() reads just the first row, so a second version row left by an upgrade would go
    // unnoticed without this count.
    EXPECT_EQ(raw.number("SELECT count(*) FROM store_version"), 1);

    // link_id takes part in this very run, also right after the upgrade added it.
    DVFolderItemInfo folder;
    folder.setGuid("new");
    folder.setLinkId(42);
    ASSERT_TRUE(store.addEntry(&folder));
    std::unique_ptr<DVStoreEntry> read = store.getEntry("guid", "new");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getInt64Property("link_id"), 42);
}

// Versions below 3 are raised to 3 and link_id is added only where it is lacking, while version 9
// stays 9. The last case already has version 3 but carries a column the class does not know, and
// that makes opening fail. The lambda turns the case name into the test name, so names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Versions, FolderStoreOpen, ::testing::Values(
    OpenCase{"NewFile", "-", false, false, "3", "INTEGER"},
    // A first opening cut off before the tables were made.
    OpenCase{"ZeroByteFile", "-", true, false, "3", "INTEGER"},
    OpenCase{"VersionTableWithoutEntryTable",
             "CREATE TABLE store_version (store_version INTEGER); INSERT INTO store_version VALUES (2);",
             false, false, "3", "INTEGER"},
    OpenCase{"Version2GainsLinkId",
             folderTable("") + "CREATE TABLE store_version (store_version INTEGER);"
             "INSERT INTO store_version VALUES (2);", false, false, "3", "INTEGER64"},
    OpenCase{"Version2WithLinkIdUnchanged",
             folderTable(",link_id INTEGER") + "CREATE TABLE store_version (store_version INTEGER);"
             "INSERT INTO store_version VALUES (2);", false, false, "3", "INTEGER"},
    // Reads as version 0: upgraded once, and the missing row is written.
    OpenCase{"VersionRowMissing",
             folderTable("") + "CREATE TABLE store_version (store_version INTEGER);",
             false, false, "3", "INTEGER64"},
    OpenCase{"HigherVersionUsedAsIs",
             folderTable(",link_id INTEGER") + "CREATE TABLE store_version (store_version INTEGER);"
             "INSERT INTO store_version VALUES (9);", false, false, "9", "INTEGER"},
    OpenCase{"UnknownColumnFails",
             folderTable(",link_id INTEGER,color TEXT") + "CREATE TABLE store_version (store_version INTEGER);"
             "INSERT INTO store_version VALUES (3);", false, true, "3", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The row is written before link_id exists. After the upgrade it must still be found by its path,
// keep its guid, and read -1 for the new column.
TEST_F(StoreTest, UpgradeKeepsRowsAndGivesThemDefaultLinkId)
{
    const std::string db = path("folder_items");
    {
        RawDb raw(db);
        ASSERT_TRUE(raw.exec(folderTable("") + "CREATE TABLE store_version (store_version INTEGER);"
                             "INSERT INTO store_version VALUES (2);"
                             "INSERT INTO folder_items (guid, local_item_path) VALUES ('old', 'A');"));
    }
    DVFolderItemsStore store("folder_items", db);
    ASSERT_FALSE(store.isInitFailed());
    std::unique_ptr<DVStoreEntry> old = store.getEntry("local_item_path", "A");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->getStringProperty("guid"), "old");
    EXPECT_EQ(old->getInt64Property("link_id"), -1);
}

// A current file is set back to version 4 by hand. Opening it again must write 5 and leave the
// table's CREATE statement identical, character for character.
TEST_F(StoreTest, ItemsVersion4IsRaisedWithoutSchemaChange)
{
    const std::string db = path("media_items");
    std::string schema;
    {
        DVItemsStore created("media_items", db);
        ASSERT_FALSE(created.isInitFailed());
        RawDb raw(db);
        raw.exec("UPDATE items_store_version SET store_version=4");
        schema = raw.text("SELECT sql FROM sqlite_master WHERE name='media_items'");
    }
    DVItemsStore store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    RawDb raw(db);
    EXPECT_EQ(raw.text("SELECT store_version FROM items_store_version"), "5");
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name='media_items'"), schema);
}

// The version is already 5, so no upgrade adds the missing columns. Writing an item with a
// checksum still succeeds; the value is dropped, and the entry read back has no such property
// instead of an empty one.
TEST_F(StoreTest, TableLackingAClassColumnOpensAndLeavesItOut)
{
    const std::string db = path("media_items");
    {
        RawDb raw(db);
        raw.exec("CREATE TABLE media_items (id INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, name TEXT);"
                 "CREATE TABLE items_store_version (store_version INTEGER);"
                 "INSERT INTO items_store_version VALUES (5);");
    }
    DVItemsStore store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    auto item = file("a");
    item->setChecksum("0123");
    ASSERT_TRUE(store.addEntry(item.get()));
    std::unique_ptr<DVStoreEntry> read = store.getEntry("guid", "g-a");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->hasProperty("checksum"));
    EXPECT_EQ(read->getStringProperty("name"), "a");
}

TEST_F(StoreTest, ConnectionUsesWalAndLookupColumnsAreIndexed)
{
    DVItemsStore items("media_items", path("media_items"));
    DVFolderItemsStore folders("folder_items", path("folder_items"));
    ASSERT_FALSE(items.isInitFailed());
    ASSERT_FALSE(folders.isInitFailed());
    RawDb rawItems(path("media_items"));
    RawDb rawFolders(path("folder_items"));
    // WAL mode is stored in the database file, so a separate connection can see what the store
    // chose.
    EXPECT_EQ(rawItems.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(rawFolders.text("PRAGMA journal_mode"), "wal");

    auto indexed = [](RawDb &raw, const std::string &table, const std::string &column) {
        // Joins each index of the table with its columns. The comparison with "1" demands exactly
        // one index on the column, so a duplicate index fails as well as a missing one.
        return raw.text("SELECT count(*) FROM sqlite_master m, pragma_index_info(m.name) i WHERE m.type='index' "
                        "AND m.tbl_name='" + table + "' AND i.name='" + column + "'") == "1";
    };
    for (const char *column : {"local_item_path", "guid", "validation_status"})
        EXPECT_TRUE(indexed(rawItems, "media_items", column)) << column;
    for (const char *column : {"local_item_path", "guid", "parent_guid", "status", "link_id"})
        EXPECT_TRUE(indexed(rawFolders, "folder_items", column)) << column;
    // EXPLAIN QUERY PLAN returns four columns, and the readable plan with the index name is the
    // last, at position 3.
    const int detail = 3;
    EXPECT_NE(rawItems.text("EXPLAIN QUERY PLAN SELECT * FROM media_items WHERE local_item_path='x'", detail)
                  .find("media_items_local_item_path_idx"),
              std::string::npos);
}

TEST_F(StoreTest, WriteProtectedFileOpensReadOnly)
{
    const std::string db = path("media_items");
    {
        DVItemsStore created("media_items", db);
        auto item = file("a");
        ASSERT_TRUE(created.addEntry(item.get()));
    }
    // The first store has filled and closed the file by now. This object is declared before the
    // second store and so is destroyed after it, keeping the file read-only for that store's whole
    // life.
    const WriteProtected locked(db, 0400);
    ASSERT_TRUE(locked.protects());
    DVItemsStore store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    EXPECT_TRUE(store.isReadOnly());
    EXPECT_NE(TestEnvironment::readLog().find("Read-only db: media_items"), std::string::npos);
    EXPECT_TRUE(store.getEntry("guid", "g-a"));
    auto item = file("b");
    EXPECT_FALSE(store.addEntry(item.get()));
}

// ---- writes and transactions ----------------------------------------------------------------

TEST_F(StoreTest, AddEntriesAcrossBatchesMarksOnlyFailingEntries)
{
    const std::string db = path("media_items");
    Probe<DVItemsStore> store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    {
        // The store has already created the table the trigger needs. RAISE(ABORT) undoes only the
        // failing insert and keeps the transaction open, so the other entries of the batch can
        // still be written.
        RawDb raw(db);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON media_items WHEN NEW.name='bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    auto items = files(600);
    items[250]->setName("bad");   // first entry of the second batch
    std::vector<DVStoreEntry *> entries = pointers(items);
    // A null entry must be skipped and marked, not dereferenced.
    entries[10] = nullptr;

    std::vector<uint64_t> ids;
    EXPECT_FALSE(store.addEntries(entries, ids));
    // The ids match the input by position, so a failed entry keeps its slot. With 600 entries and
    // failures at 10 and 250, 598 distinct ids remain.
    ASSERT_EQ(ids.size(), 600u);
    std::set<uint64_t> distinct;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i == 10 || i == 250) {
            EXPECT_EQ(ids[i], DVStoreInterface::InvalidEntryId) << i;
            continue;
        }
        EXPECT_NE(ids[i], DVStoreInterface::InvalidEntryId) << i;
        EXPECT_EQ(uint64_t(items[i]->getId()), ids[i]) << i;
        distinct.insert(ids[i]);
    }
    EXPECT_EQ(distinct.size(), 598u);
    EXPECT_EQ(items[250]->getId(), -1);
    // Autocommit is 1 only while no transaction is open on the connection.
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);
    RawDb raw(db);
    EXPECT_EQ(raw.number("SELECT count(*) FROM media_items"), 598);
}

// A commit hook that returns non-zero makes SQLite turn the COMMIT into a ROLLBACK.
int refuseCommit(void *) { return 1; }

TEST_F(StoreTest, FailedCommitRollsBackAndLeavesNoTransactionOpen)
{
    const std::string db = path("media_items");
    Probe<DVItemsStore> store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    auto stored = file("kept");
    ASSERT_TRUE(store.addEntry(stored.get()));

    sqlite3_commit_hook(store.db(), refuseCommit, nullptr);
    // 300 entries take more than one batch, since the second starts at index 250. Each insert
    // succeeds before its commit is refused, so ids already handed out have to be taken back, in
    // the list and in the items.
    auto items = files(300);
    std::vector<uint64_t> ids;
    EXPECT_FALSE(store.addEntries(pointers(items), ids));
    ASSERT_EQ(ids.size(), 300u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], DVStoreInterface::InvalidEntryId) << i;
        EXPECT_EQ(items[i]->getId(), -1) << i;
    }
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);

    // Update and removal must report the refused commit as well. The name "changed" stays in the
    // object only; the last check finds "kept" in the file.
    stored->setName("changed");
    EXPECT_FALSE(store.updateEntries({stored.get()}));
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);
    EXPECT_FALSE(store.removeEntries({uint32_t(stored->getId())}));
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);
    sqlite3_commit_hook(store.db(), nullptr, nullptr);

    // Later writes are committed for real, not swallowed by a transaction left open.
    auto later = file("later");
    EXPECT_TRUE(store.addEntry(later.get()));
    RawDb raw(db);
    // The row stored before the hook and the one added after it: 1 + 1 = 2.
    EXPECT_EQ(raw.number("SELECT count(*) FROM media_items"), 2);
    EXPECT_EQ(raw.text("SELECT name FROM media_items WHERE guid='g-kept'"), "kept");
}

TEST_F(StoreTest, WriterWaitsForTheWriteLockAndReportsTimeout)
{
    const std::string db = path("media_items");
    Probe<DVItemsStore> store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    // A wait of 50 ms keeps the expected timeout short.
    sqlite3_busy_timeout(store.db(), 50);
    RawDb other(db);
    // BEGIN IMMEDIATE takes the write lock straight away, without a write of its own.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));

    auto items = files(3);
    std::vector<uint64_t> ids;
    EXPECT_FALSE(store.addEntries(pointers(items), ids));
    EXPECT_EQ(ids, std::vector<uint64_t>(3, DVStoreInterface::InvalidEntryId));
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);
    EXPECT_NE(TestEnvironment::readLog().find(": cannot begin a transaction on store media_items"),
              std::string::npos);

    ASSERT_TRUE(other.exec("COMMIT"));
    ids.clear();
    EXPECT_TRUE(store.addEntries(pointers(items), ids));
}

// Batched single-row writes: the store reads them at once, another connection only after a
// commit, and a write of many rows commits them before its own.
TEST_F(StoreTest, BatchedWritesReachTheFileOnlyWhenCommitted)
{
    const std::string db = path("media_items");
    Probe<DVItemsStore> store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    RawDb other(db);
    // Counts through the second connection, which sees committed rows only.
    const auto onDisk = [&] { return other.number("SELECT count(*) FROM media_items"); };
    auto first = file("first");
    ASSERT_TRUE(store.addEntry(first.get()));

    store.beginBatch();
    auto added = file("added");
    ASSERT_TRUE(store.addEntry(added.get()));
    first->setName("renamed");
    ASSERT_TRUE(store.updateEntry(first.get()));
    EXPECT_NE(store.getEntry("guid", "g-added"), nullptr);
    EXPECT_EQ(store.getEntry(uint32_t(first->getId()))->getStringProperty("name"), "renamed");
    // The store already sees two rows and the new name, while the file still holds one row named
    // "first".
    EXPECT_EQ(onDisk(), 1);
    EXPECT_EQ(other.text("SELECT name FROM media_items"), "first");
    ASSERT_TRUE(store.commitBatch());
    EXPECT_EQ(onDisk(), 2);

    // Batching goes on after commitBatch, so this removal waits in a new transaction and the file
    // still shows 2 rows.
    ASSERT_TRUE(store.removeEntry(added.get()));
    EXPECT_EQ(onDisk(), 2);
    auto many = files(2);
    ASSERT_TRUE(store.addEntries(pointers(many)));   // commits the removal, then its own rows
    // The pending removal brings 2 down to 1, and the two new rows make 3.
    EXPECT_EQ(onDisk(), 3);

    auto discarded = file("discarded");
    ASSERT_TRUE(store.addEntry(discarded.get()));
    // A deliberate discard rolls the row back without counting as a failed write.
    store.discardBatch();
    EXPECT_EQ(store.getEntry("guid", "g-discarded"), nullptr);
    EXPECT_FALSE(store.hasFailedWrite());

    store.beginBatch();
    auto last = file("last");
    ASSERT_TRUE(store.addEntry(last.get()));
    ASSERT_TRUE(store.endBatch());
    auto after = file("after");
    ASSERT_TRUE(store.addEntry(after.get()));   // not batched any more
    // endBatch commits "last", giving 4, and "after" goes to the file at once, giving 5.
    EXPECT_EQ(onDisk(), 5);
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);
}

// A batch whose commit fails is rolled back, counts as a failed write and leaves no transaction
// open; one that cannot begin (another program holds the write lock) refuses the write.
TEST_F(StoreTest, FailedBatchIsReportedAndLeavesNoTransactionOpen)
{
    const std::string db = path("media_items");
    Probe<DVItemsStore> store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    store.beginBatch();
    auto lost = file("lost");
    ASSERT_TRUE(store.addEntry(lost.get()));
    sqlite3_commit_hook(store.db(), refuseCommit, nullptr);
    EXPECT_FALSE(store.commitBatch());
    // The hook has to go before the next part, which needs its commits to succeed.
    sqlite3_commit_hook(store.db(), nullptr, nullptr);
    EXPECT_TRUE(store.hasFailedWrite());
    EXPECT_EQ(sqlite3_get_autocommit(store.db()), 1);
    EXPECT_EQ(store.getEntry("guid", "g-lost"), nullptr);

    sqlite3_busy_timeout(store.db(), 50);
    RawDb other(db);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    auto refused = file("refused");
    // Batching is still on after the failed commit, so this write needs a new transaction and
    // cannot get the lock. The entry keeps id -1 and can be added again once the lock is free.
    EXPECT_FALSE(store.addEntry(refused.get()));
    EXPECT_EQ(refused->getId(), -1);
    ASSERT_TRUE(other.exec("COMMIT"));
    EXPECT_TRUE(store.addEntry(refused.get()));
    EXPECT_TRUE(store.endBatch());
    // "lost" was rolled back with its batch, so "refused" is the one row in the file.
    EXPECT_EQ(other.number("SELECT count(*) FROM media_items"), 1);
}

TEST_F(StoreTest, RowIdBeyond32BitsIsRefused)
{
    const std::string db = path("media_items");
    DVItemsStore store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    {
        RawDb raw(db);
        // An AUTOINCREMENT table takes the highest key ever used plus one, so the next row id
        // would be 2147483648, one more than a signed 32-bit int can hold.
        raw.exec("INSERT INTO sqlite_sequence (name, seq) VALUES ('media_items', 2147483647)");
    }
    auto item = file("big");
    uint64_t id = 0;
    EXPECT_FALSE(store.addEntry(item.get(), id));
    EXPECT_EQ(id, DVStoreInterface::InvalidEntryId);
    EXPECT_EQ(item->getId(), -1);
    RawDb raw(db);
    // The insert itself can succeed in SQLite, so the refusal must also leave no row behind.
    EXPECT_EQ(raw.number("SELECT count(*) FROM media_items"), 0);
}

TEST_F(StoreTest, ValuesRoundTripAndAbsentColumnsAreLeftOut)
{
    const std::string db = path("media_items");
    DVItemsStore store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());

    // The explicit length is needed because the text holds a zero byte: built from the pointer
    // alone it would stop after 40 characters and lose the zero and "tail".
    const std::string tricky = std::string("it's \"quoted\"; DROP TABLE media_items;--\0tail", 45);
    DVSyncItemInfo item;
    item.setName(tricky);
    item.setLocalItemPath("dir/\xc3\xa9t\xc3\xa9.txt");
    item.setSize(INT64_MAX);
    item.setServerModificationDate(-5);
    item.setValidationStatus(-1);
    ASSERT_TRUE(store.addEntry(&item));   // no status, no guid

    RawDb raw(db);
    // Properties that were not set are stored as NULL, not as a default value.
    EXPECT_EQ(raw.text("SELECT status IS NULL AND guid IS NULL FROM media_items"), "1");
    std::unique_ptr<DVStoreEntry> read = store.getEntry(uint32_t(item.getId()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getStringProperty("name"), tricky);
    EXPECT_EQ(read->getStringProperty("local_item_path"), "dir/\xc3\xa9t\xc3\xa9.txt");
    EXPECT_EQ(read->getInt64Property("size"), INT64_MAX);
    EXPECT_EQ(read->getInt64Property("server_modification_date"), -5);
    EXPECT_EQ(read->getIntProperty("status"), 0);   // NULL reads as 0
    EXPECT_EQ(read->getStringProperty("guid"), "");

    // An update writes only what the entry holds.
    DVSyncItemInfo partial;
    // The id picks the row and the status is the only value to write, so the name stored earlier
    // must survive.
    partial.setId(item.getId());
    partial.setStatus(EItemInfoStatus::WrittenLocally);
    EXPECT_TRUE(store.updateEntry(&partial));
    // Refreshes the existing object from its row, so the earlier read shows the update without a
    // new lookup.
    ASSERT_TRUE(store.reloadEntry(read.get()));
    EXPECT_EQ(read->getIntProperty("status"), 12);
    EXPECT_EQ(read->getStringProperty("name"), tricky);

    DVSyncItemInfo keyOnly;
    keyOnly.setId(item.getId());
    // With nothing but the key there is no column to write, and the update is refused.
    EXPECT_FALSE(store.updateEntry(&keyOnly));

    // A row whose texts pass 64 KiB reads back whole.
    DVSyncItemInfo large;
    // Neither text passes 65536 bytes alone, but together they take 80000. The short guid and the
    // size are checked too, to show that the other columns of such a row stay intact.
    large.setLocalItemPath(std::string(40000, 'a'));
    large.setChecksum(std::string(40000, 'c'));
    large.setGuid("g");
    large.setSize(12);
    ASSERT_TRUE(store.addEntry(&large));
    read = store.getEntry(uint32_t(large.getId()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getStringProperty("local_item_path"), std::string(40000, 'a'));
    EXPECT_EQ(read->getStringProperty("checksum"), std::string(40000, 'c'));
    EXPECT_EQ(read->getStringProperty("guid"), "g");
    EXPECT_EQ(read->getInt64Property("size"), 12);
}

TEST_F(StoreTest, LookupsAndRemovals)
{
    DVItemsStore store("media_items", path("media_items"));
    ASSERT_FALSE(store.isInitFailed());
    // Equal names give equal guids and paths, so two rows match the same lookup.
    auto first = file("same");
    auto second = file("same");
    second->setStatus(EItemInfoStatus::UploadPending);
    ASSERT_TRUE(store.addEntries({first.get(), second.get()}));

    // Several matches: the last row wins.
    std::unique_ptr<DVStoreEntry> byPath = store.getEntry("local_item_path", "dir/same");
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->getIntProperty("id"), second->getId());
    // The interface returns the base type, but the object must be of the store's own item class.
    EXPECT_NE(dynamic_cast<DVSyncItemInfo *>(byPath.get()), nullptr);
    EXPECT_FALSE(store.getEntry("local_item_path", "dir/other"));
    EXPECT_FALSE(store.getEntry("no_such_column", "x"));
    EXPECT_FALSE(store.getEntry(uint32_t(9999)));

    DVSyncItemInfo missing;
    missing.setId(9999);
    missing.setName("unchanged");
    // A missing row counts as success for reload, which leaves the object as it was, and for
    // update. Removal below returns false for the same key.
    EXPECT_TRUE(store.reloadEntry(&missing));
    EXPECT_EQ(missing.getName(), "unchanged");
    EXPECT_TRUE(store.updateEntry(&missing));   // no row: reported in the log only
    EXPECT_NE(TestEnvironment::readLog().find("Nembrik::DVStore::updateEntry: no row with key 9999"),
              std::string::npos);
    EXPECT_FALSE(store.removeEntry(&missing));

    EXPECT_FALSE(store.removeEntries({}));
    // The key that exists is still removed, as the next lookup shows; false only says that not
    // every key had a row.
    EXPECT_FALSE(store.removeEntries({uint32_t(first->getId()), 9999u}));   // one key without a row
    EXPECT_FALSE(store.getEntry(uint32_t(first->getId())));
    EXPECT_TRUE(store.removeEntry(second.get()));
    DVStoreEntryList all;
    ASSERT_TRUE(store.getAllEntries(all, "", false, nullptr));
    EXPECT_TRUE(all.empty());
}

TEST_F(StoreTest, GetEntriesKeepsKeyOrderAcrossSelectBatches)
{
    DVItemsStore store("media_items", path("media_items"));
    ASSERT_FALSE(store.isInitFailed());
    auto items = files(140);
    ASSERT_TRUE(store.addEntries(pointers(items)));

    for (const std::size_t count : {std::size_t(129), std::size_t(130)}) {
        std::vector<uint32_t> keys;
        // The test runs before the decrement, so i goes from count - 1 down to 0 without wrapping
        // below zero. The keys are thus in the reverse of insertion order, and plain table order
        // would fail the checks.
        for (std::size_t i = count; i-- > 0;)
            keys.push_back(uint32_t(items[i]->getId()));
        keys.insert(keys.begin() + 5, 100000u);              // no such row
        // This key is also the first one. For count 129 the list has 131 keys, but the missing one
        // gives no entry and the repeated one gives a single entry at its first position, so 129
        // come back.
        keys.push_back(uint32_t(items[count - 1]->getId())); // repeated
        DVStoreEntryList out;
        ASSERT_TRUE(store.getEntries(keys, out));
        ASSERT_EQ(out.size(), count) << count;
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(out[i]->getIntProperty("id"), items[count - 1 - i]->getId());
    }
    DVStoreEntryList none;
    // An empty key list is a success here, unlike in removeEntries.
    EXPECT_TRUE(store.getEntries({}, none));
    EXPECT_TRUE(none.empty());
}

// ---- query filters --------------------------------------------------------------------------

TEST_F(StoreTest, ParentRestrictionBindsToTheWholeOrCondition)
{
    DVItemsStore store("media_items", path("media_items"));
    ASSERT_FALSE(store.isInitFailed());
    std::vector<std::unique_ptr<DVSyncItemInfo>> items;
    const int rows[][2] = {{1, 0}, {1, 5}, {1, 1}, {2, 0}, {2, 5}};   // parent, validation
    for (const auto &row : rows) {
        auto item = file("p" + std::to_string(row[0]) + "v" + std::to_string(row[1]));
        item->setIntProperty("parent_folder_id", row[0]);
        item->setValidationStatus(row[1]);
        items.push_back(std::move(item));
    }
    ASSERT_TRUE(store.addEntries(pointers(items)));

    std::unique_ptr<QueryFilter> filter = store.createQueryFilter();
    auto *items_filter = dynamic_cast<ItemsStoreQueryFilter *>(filter.get());
    ASSERT_NE(items_filter, nullptr);
    // The two validation conditions must be grouped before the parent is added. AND binds tighter
    // than OR, so without parentheses the row p2v0 could match as well and three rows would come
    // back instead of two.
    items_filter->setCondition("validation_status", "=", 0);
    items_filter->addCondition("validation_status", "=", 5, "OR");
    items_filter->setParentId(1);
    DVStoreEntryList out;
    ASSERT_TRUE(store.getAllEntries({"name"}, "name", false, filter.get(), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->getStringProperty("name"), "p1v0");
    EXPECT_EQ(out[1]->getStringProperty("name"), "p1v5");
    EXPECT_FALSE(out[0]->hasProperty("guid"));   // only the asked columns are read
}

TEST_F(StoreTest, TextConditionsMatchValuesExactly)
{
    DVFolderItemsStore store("folder_items", path("folder_items"));
    ASSERT_FALSE(store.isInitFailed());
    const std::string quoted = "a'b";
    const std::string injected = "x' OR '1'='1";
    std::vector<std::unique_ptr<DVFolderItemInfo>> folders;
    // The parents are near misses of each other: "ab" is a'b without its quote, and "x" is what
    // the third text would start with if its quote ended the value.
    for (const std::string &parent : {quoted, std::string("ab"), injected, std::string("x")}) {
        auto folder = std::make_unique<DVFolderItemInfo>();
        folder->setParentGuid(parent);
        folder->setIntProperty("parent_id", 3);
        folders.push_back(std::move(folder));
    }
    std::vector<DVStoreEntry *> entries;
    for (const auto &folder : folders)
        entries.push_back(folder.get());
    ASSERT_TRUE(store.addEntries(entries));

    FolderItemsStoreQueryFilter filter;
    // Returns the number of matching rows; a query that fails is recorded as a test failure.
    auto count = [&](const QueryFilter &f) {
        DVStoreEntryList out;
        EXPECT_TRUE(store.getAllEntries(out, "", true, &f));
        return out.size();
    };
    filter.addTextCondition("parent_guid", "=", quoted);
    EXPECT_EQ(count(filter), 1u);
    // The new condition takes the place of the one before on the same column: joined by AND the
    // two would match 0 rows, by OR 2. Read as SQL, the text would match all 4.
    filter.addTextCondition("parent_guid", "=", injected);
    EXPECT_EQ(count(filter), 1u);
    filter.addTextCondition("parent_guid", "IN", std::vector<std::string>{quoted, "x", "none"});
    // The list matches a'b and x, while "none" has no row.
    EXPECT_EQ(count(filter), 2u);
    filter.setParentId(4);   // folder filter restricts on parent_id
    // The folders all have parent_id 3, so the added restriction leaves nothing.
    EXPECT_EQ(count(filter), 0u);
}

TEST_F(StoreTest, MalformedFilterIsRefused)
{
    DVItemsStore store("media_items", path("media_items"));
    ASSERT_FALSE(store.isInitFailed());
    DVStoreEntryList out;

    ItemsStoreQueryFilter badColumn;
    // Column names and operators cannot be bound as parameters the way values can; they become
    // part of the SQL text. One that is not a plain column or a known operator must therefore make
    // the whole query fail.
    badColumn.setCondition("status; DELETE FROM media_items", "=", 1);
    EXPECT_FALSE(store.getAllEntries(out, "", false, &badColumn));
    ItemsStoreQueryFilter badOperator;
    badOperator.setCondition("status", "= 1 OR 1 =", 1);
    EXPECT_FALSE(store.getAllEntries(out, "", false, &badOperator));
    ItemsStoreQueryFilter rawIn;
    rawIn.addTextCondition("guid", "IN", "('a','b')");   // raw SQL lists are not taken
    EXPECT_FALSE(store.getAllEntries(out, "", false, &rawIn));
    // The list of columns to read and the sort column follow the same rule, even without a filter.
    EXPECT_FALSE(store.getAllEntries({"guid", "count(*)"}, "", false, nullptr, out));
    EXPECT_FALSE(store.getAllEntries(out, "name; --", false, nullptr));
    // None of the refused queries may leave entries in the shared list.
    EXPECT_TRUE(out.empty());
}

} // namespace
