/*
 * Checks which request results count as a reachable server, what polling and a quota update do
 * when no server answers, and how store rows are found and changed by path. The fixture builds a
 * plugin manager on the configuration from CoreConfigTest, and the file system store of that
 * manager backs the CoreUtils object in the path test. The static calls need only the
 * configuration, while the path calls need a store.
 */
#include "core/CoreUtils.h"

#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"

#include "CoreTestConfig.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>

using KEP::CoreUtils;
using Nembrik::DVRequestStatus;

TEST(CoreUtilsTest, ServerAvailability)
{
    // Code 33 passes while its neighbour 34 does not, so a simple threshold cannot replace the
    // check.
    struct Case { int request; bool available; } cases[] = {
        {0, true}, {1, true}, {3, false}, {4, false}, {36, false}, {34, false}, {33, true}, {62, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CoreUtils::isServerAvailable(static_cast<DVRequestStatus>(c.request)), c.available) << c.request;
}

namespace {

class CoreUtilsStoreTest : public CoreConfigTest {
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        m_plugins = std::make_unique<Nembrik::SourcePluginManager>(*m_config);
    }
    void TearDown() override
    {
        // The manager was built on *m_config, so it has to go before the base class tears its part
        // down.
        m_plugins.reset();
        CoreConfigTest::TearDown();
    }
    std::unique_ptr<Nembrik::SourcePluginManager> m_plugins;
};

} // namespace

TEST_F(CoreUtilsStoreTest, OfflineCallsChangeNothing)
{
    m_config->setSyncUrl("");
    EXPECT_EQ(CoreUtils::pollServer(*m_config), DVRequestStatus::InvalidParam);
    EXPECT_NE(TestEnvironment::readLog().find("Could not poll server, server url is empty"), std::string::npos);

    m_config->setSyncUrl("http://127.0.0.1:1"); // nothing listens
    // Values other than zero make a stray write visible: a failed update that stored an empty
    // answer would change at least one of them.
    m_config->setUserQuota(1000);
    m_config->setUserUsedSpace(10);
    m_config->setGroupUsedSpace(20);
    m_config->setUserUnlimitedQuota(true);
    EXPECT_FALSE(CoreUtils::updateQuota(*m_config));
    EXPECT_EQ(m_config->getUserQuota(), 1000);
    EXPECT_EQ(m_config->getUserUsedSpace(), 10u);
    EXPECT_EQ(m_config->getGroupUsedSpace(), 20u);
    EXPECT_TRUE(m_config->isUserUnlimitedQuota());
}

TEST_F(CoreUtilsStoreTest, GuidsAndLinkIdsByPath)
{
    Nembrik::FileSystemStore *store = m_plugins->getFileSystemStore();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root + "/Docs")));
    TestFiles::writeFile(m_root + "/Docs/a.txt", "x");
    Nembrik::DVFolderItemInfo folder;
    folder.setLocalItemPath(m_root + "/Docs");
    folder.setGuid("d1");
    ASSERT_TRUE(store->addFolder(&folder));
    Nembrik::DVSyncItemInfo file;
    file.setLocalItemPath(m_root + "/Docs/a.txt");
    file.setGuid("f1");
    ASSERT_TRUE(store->addItem(&file));

    CoreUtils utils(store);
    EXPECT_EQ(utils.getItemGuid(m_root + "/Docs"), "d1");
    // Backslashes count as separators too, even mixed with "/" as in the next check, and lead to
    // the row stored under the "/" form.
    EXPECT_EQ(utils.getItemGuid(m_root + "\\Docs"), "d1");
    EXPECT_EQ(utils.getItemGuid(m_root + "/Docs\\a.txt"), "f1");
    EXPECT_EQ(utils.getItemGuid(m_root + "/missing"), "");

    EXPECT_TRUE(utils.updateFolderLinkId(m_root + "\\Docs", 42));
    // Reading back through the store with the "/" form shows that the backslash path above changed
    // this same row.
    EXPECT_EQ(store->getFolderByPath(m_root + "/Docs")->getLinkId(), 42);
    EXPECT_FALSE(utils.updateFolderLinkId(m_root + "/missing", 1));

    // No store: every cache operation fails without a crash.
    CoreUtils detached(nullptr);
    EXPECT_FALSE(detached.getFileItem(m_root + "/Docs/a.txt"));
    EXPECT_EQ(detached.getItemGuid(m_root + "/Docs"), "");
    EXPECT_FALSE(detached.updateFolderLinkId(m_root + "/Docs", 1));
}
