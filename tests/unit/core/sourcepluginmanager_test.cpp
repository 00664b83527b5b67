/*
 * Runs SourcePluginManager on SQLite files in the cache folder of a test configuration. Building a
 * manager opens four databases, two for the file system store and two for the remote changes
 * store. Tests fill the files through a short-lived manager, take away write access, build another
 * manager and then look at its stores, the rows on disk and the log. Each manager is built on the
 * configuration of the fixture, so it must be gone before TearDown deletes that.
 */
#include "core/SourcePluginManager.h"

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "dovaris/DVSyncItemInfo.h"
#include "platform/registry/RegistryStore.h"

#include "RootProof.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

const char *const kContext = "Acme/StoreSetUp";
const std::string Root = "/home/u/Root/";

// Returns -1 if the file cannot be opened or the query fails, so a broken database is not mistaken
// for an empty table. Opening read-only also keeps a missing file from being created by the check.
long long rows(const std::string &dbPath, const std::string &table)
{
    sqlite3 *db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // The table text goes into the statement as it stands, so a caller can add a WHERE clause
        // to it.
        const std::string sql = "SELECT count(*) FROM " + table;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // Needed after a failed open as well, since SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return count;
}

// Guid and path both come from the name, so different names give separate rows: "a.txt" gets
// "g-a.txt" and "/home/u/Root/a.txt".
std::unique_ptr<DVSyncItemInfo> file(const std::string &name)
{
    auto entry = std::make_unique<DVSyncItemInfo>();
    entry->setGuid("g-" + name);
    entry->setName(name);
    entry->setLocalItemPath(Root + name);
    return entry;
}

class SourcePluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must come before getInstance, so that the configuration works on a registry inside the
        // temporary folder.
        RegistryStore::setRootPath(m_dir.path().toStdString() + "/registry");
        PlatformAdapter::reset();
        m_config = ClientConfig::getInstance(kContext, "sapi");
        ASSERT_NE(m_config, nullptr);
        m_config->setLoggedIn(true);
        m_config->setUpUser("bob");
        m_config->setRootFolderPath(Root);
        m_cache = m_config->getCacheFolder();
    }
    void TearDown() override
    {
        QDir(QString::fromStdString(m_cache)).removeRecursively(); // the cache folder is per process
        delete m_config;
        RegistryStore::setRootPath("");
        PlatformAdapter::reset();
    }
    std::string db(const std::string &table) const { return m_cache + "/" + table + ".db"; }
    // Fills the remote-changes file table with count rows and closes it again.
    void fillIncomingFiles(int count)
    {
        SourcePluginManager manager(*m_config);
        // A failed ASSERT leaves only this helper, not the calling test, which would then go on
        // with fewer rows.
        ASSERT_NE(manager.getRemoteChangesCacheStore(), nullptr);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(manager.getRemoteChangesCacheStore()->addItem(file("f" + std::to_string(i)).get()));
        // One folder row goes in as well, so the tests can tell whether the second remote table
        // keeps its content.
        auto folder = std::make_unique<DVFolderItemInfo>();
        folder->setLocalItemPath(Root + "Docs");
        ASSERT_TRUE(manager.getRemoteChangesCacheStore()->addFolder(folder.get()));
    }

    QTemporaryDir m_dir;
    ClientConfig *m_config = nullptr;
    std::string m_cache;
};

TEST_F(SourcePluginManagerTest, OpensFourFilesInTheCacheFolder)
{
    SourcePluginManager manager(*m_config);
    for (const char *table :
         {"folder_items", "media_items", "incoming_folder_items", "incoming_media_items"}) {
        EXPECT_EQ(manager.getDatabasePath(table), m_cache + "/" + table + ".db");
        EXPECT_TRUE(QFile::exists(QString::fromStdString(db(table)))) << table;
    }
    ASSERT_NE(manager.getFileSystemStore(), nullptr);
    ASSERT_NE(manager.getRemoteChangesCacheStore(), nullptr);
    EXPECT_FALSE(manager.getFileSystemStore()->isInitFailed());
    EXPECT_FALSE(manager.getRemoteChangesCacheStore()->isInitFailed());

    // Both facades are decorated over the root folder.
    ASSERT_TRUE(manager.getFileSystemStore()->addItem(file("a.txt").get()));
    EXPECT_TRUE(manager.getFileSystemStore()->getItemByPath(Root + "a.txt"));
    // The row holds "./a.txt" although it was added and found by its absolute path, so the store
    // converts in both directions.
    EXPECT_EQ(rows(db("media_items"), "media_items WHERE local_item_path='./a.txt'"), 1);
    EXPECT_EQ(rows(db("incoming_media_items"), "incoming_media_items"), 0);
}

TEST_F(SourcePluginManagerTest, BackupNamesSkipFilesThatCannotBeDeleted)
{
    const std::string path = db("incoming_media_items");
    // No backup exists yet, so the plain name is free.
    EXPECT_EQ(SourcePluginManager::getBackupPath(path), path + ".back");
    for (const std::string &name : {path + ".back", path + ".back-wal", path + ".back1"}) {
        QFile f(QString::fromStdString(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A deletable backup is deleted together with its companion.
    EXPECT_EQ(SourcePluginManager::getBackupPath(path), path + ".back");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".back")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".back-wal")));

    // The call above deleted ".back", so it is created again; ".back1" is still there from the
    // loop.
    QFile(QString::fromStdString(path + ".back")).open(QIODevice::WriteOnly);
    const Immutable first(path + ".back");
    const Immutable second(path + ".back1");
    if (!first.isSet() || !second.isSet())
        GTEST_SKIP() << "this file system cannot mark files immutable";
    // An immutable file cannot be deleted even by root, so ".back" and ".back1" are both passed
    // over and the next number is taken.
    EXPECT_EQ(SourcePluginManager::getBackupPath(path), path + ".back2");
}

TEST_F(SourcePluginManagerTest, ReadOnlyRemoteChangesGetWritePermissionBack)
{
    fillIncomingFiles(3);
    const QString items = QString::fromStdString(db("incoming_media_items"));
    ASSERT_TRUE(QFile::setPermissions(items, QFile::ReadOwner | QFile::ReadGroup));

    // Root writes a read-only file anyway: the manager runs as nobody.
    const int result = callAsNobody({TestEnvironment::homeDir(), m_dir.path().toStdString()}, [&] {
        SourcePluginManager manager(*m_config);
        // The null check has to come first, because the conditions after it use the pointer. The
        // single result comes back from callAsNobody as 1.
        return manager.getRemoteChangesCacheStore() != nullptr
               && !manager.getRemoteChangesCacheStore()->getItemsStore()->isReadOnly()
               && manager.getRemoteChangesCacheStore()->getAllItems().size() == 3u
               && manager.getRemoteChangesCacheStore()->getAllFolders().size() == 1u
               && manager.getRemoteChangesCacheStore()->addItem(file("new").get());
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(QFile::permissions(items) & QFile::WriteOwner);
    // Three old rows and the new one make four, so the file was made writable and not replaced by
    // an empty one.
    EXPECT_EQ(rows(db("incoming_media_items"), "incoming_media_items"), 4);
}

TEST_F(SourcePluginManagerTest, AFailedMoveLeavesNoRemoteStoreAndLosesNoRow)
{
    fillIncomingFiles(3);
    // An immutable file can still be read, but its permissions cannot be changed and it cannot be
    // moved, so both ways of making the table writable are blocked.
    const Immutable locked(db("incoming_media_items"));
    if (!locked.isSet())
        GTEST_SKIP() << "this file system cannot mark files immutable";

    {
        // The block ends the manager before the rows on disk are counted.
        SourcePluginManager manager(*m_config);
        // The manager offers no remote store at all, while the file system store beside it keeps
        // working.
        EXPECT_EQ(manager.getRemoteChangesCacheStore(), nullptr);
        ASSERT_NE(manager.getFileSystemStore(), nullptr);
        EXPECT_FALSE(manager.getFileSystemStore()->isInitFailed());
        EXPECT_TRUE(manager.getFileSystemStore()->addItem(file("main").get()));
    }
    EXPECT_EQ(rows(db("incoming_media_items"), "incoming_media_items"), 3);
    // The folder table was not locked itself, but it must not lose its row because of the failure
    // of its partner.
    EXPECT_EQ(rows(db("incoming_folder_items"), "incoming_folder_items"), 1);
    // The failed attempt must not leave its ".rebuild" file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(db("incoming_media_items") + ".rebuild")));
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("incoming_media_items: is read-only, try to reset it"), std::string::npos);
    EXPECT_NE(log.find("Nembrik::SourcePluginManager::createRemoteChangesCacheStore: cannot move "),
              std::string::npos);
}

} // namespace
