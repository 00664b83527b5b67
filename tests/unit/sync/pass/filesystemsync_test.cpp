/*
 * Drives the file system sync engine against a real folder and a server address that refuses
 * connections. Two tests seed the store with a re-enabled root entry, run a pass that ends in
 * NetworkError, and then judge the local stage by the stored entry and the log. The third calls
 * cleanup directly with one store that fails. The log is read from an offset taken just before the
 * engine call, so earlier output cannot satisfy a check.
 */
#include "sync/pass/FileSystemSync.h"

#include "core/CoreFactory.h"
#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/items/SyncConstants.h"

#include "CoreTestConfig.h"
#include "TestEnvironment.h"

#include <sys/stat.h>

#include <memory>
#include <string>

using namespace Nembrik;

namespace {

class FileSystemSyncUnitTest : public CoreConfigTest {
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        setDefaultExtensions();
        m_config->setSyncUrl("http://127.0.0.1:1"); // nothing listens: the remote scan fails
    }
};

} // namespace

TEST_F(FileSystemSyncUnitTest, ReenabledRootFolderEntryIsRestored)
{
    for (const std::string &suffix : {"", "/"}) {
        SCOPED_TRACE("stored root path with suffix '" + suffix + "'");
        m_config->setLastFsSyncTime(1700000000);
        KEP::CoreFactory factory(*m_config);
        FileSystemStore *store = factory.getSourcePluginManager()->getFileSystemStore();
        // Both rounds share m_config and m_root, so clearing keeps the first round's entry from
        // satisfying the second.
        ASSERT_TRUE(store->clear());
        DVFolderItemInfo root;
        root.setLocalItemPath(m_root + suffix);
        root.setGuid("root-guid");
        root.setStatus(EItemInfoStatus::Reenabled);
        // A marker value: the check below that it has changed shows the restore wrote a new luid.
        root.setLuid("old");
        ASSERT_TRUE(store->addFolder(&root));

        auto engine = factory.getFileSystemSync();
        ASSERT_TRUE(engine);
        const std::size_t start = logSize();
        // The pass goes on past the restore and stops at the unreachable server.
        EXPECT_EQ(engine->sync(m_root), DVSyncStatus::NetworkError);
        EXPECT_NE(logSince(start).find("Restoring root folder: "), std::string::npos);

        // Looked up without the suffix, so an entry stored with a trailing slash must be found as
        // well.
        const auto entry = store->getFolderByPath(m_root);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->getStatus(), 1);
        EXPECT_EQ(entry->getGuid(), "root-guid");
        struct stat info {};
        ASSERT_EQ(::stat(m_root.c_str(), &info), 0);
        EXPECT_NE(entry->getLuid(), "old");
        EXPECT_FALSE(entry->getLuid().empty());
        // The restored time is the folder's own st_mtime, in whole seconds.
        EXPECT_EQ(entry->getModificationTime(), static_cast<int64_t>(info.st_mtime));
        // A pass that ends in an error must leave the last sync time where it was.
        EXPECT_EQ(m_config->getLastFsSyncTime(), 1700000000);
    }
}

TEST_F(FileSystemSyncUnitTest, VanishedReenabledRootIsSkippedAndThePassGoesOn)
{
    m_config->setLastFsSyncTime(1700000000);
    KEP::CoreFactory factory(*m_config);
    FileSystemStore *store = factory.getSourcePluginManager()->getFileSystemStore();
    DVFolderItemInfo root;
    root.setLocalItemPath(m_root);
    root.setGuid("root-guid");
    root.setStatus(EItemInfoStatus::Reenabled);
    ASSERT_TRUE(store->addFolder(&root));
    // Removed only after the entry is stored, so the pass meets a re-enabled root with no folder
    // on disk.
    ASSERT_TRUE(QDir(QString::fromStdString(m_root)).removeRecursively());

    auto engine = factory.getFileSystemSync();
    ASSERT_TRUE(engine);
    const std::size_t start = logSize();
    EXPECT_EQ(engine->sync(m_root), DVSyncStatus::NetworkError);
    const std::string log = logSince(start);
    EXPECT_NE(log.find("Cannot restore root folder: root folder not found"), std::string::npos);
    EXPECT_NE(log.find("Getting remote changes..."), std::string::npos);
    // The skipped entry stays in the store at 17, not the 1 that a restore sets.
    EXPECT_EQ(store->getFolderByPath(m_root)->getStatus(), 17);
}

TEST_F(FileSystemSyncUnitTest, CleanupClearsTheIncomingCacheWhenTheItemCacheFails)
{
    SourcePluginManager stores(*m_config);
    FileSystemStore *incoming = stores.getRemoteChangesCacheStore();
    ASSERT_TRUE(incoming);
    DVSyncItemInfo row;
    row.setGuid("g1");
    row.setLocalItemPath(m_root + "/a.txt");
    ASSERT_TRUE(incoming->addItem(&row));

    FileSystemStore broken(nullptr, nullptr);
    // The engine gets a plain pointer to broken and a wrapper around incoming, so both stores are
    // declared before it and outlive it.
    Sync::FileSystemSync engine(*m_config, &broken, std::make_unique<Sync::IncomingItemsStore>(incoming),
                                Sync::MediaRequestManagerFactory({}, {}, m_config), {});
    const std::size_t start = logSize();
    engine.cleanup();
    EXPECT_NE(logSince(start).find("Cannot clean FileSystemStore"), std::string::npos);
    EXPECT_EQ(logSince(start).find("Cannot clean IncomingItemsStore"), std::string::npos);
    // The row added above must be gone even though cleaning the other store failed.
    EXPECT_TRUE(incoming->getAllItems().empty());
}
