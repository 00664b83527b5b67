/*
 * Checks how folder rows in a store become selective sync choices and how changed choices are
 * written back. getItems turns the status of a row into state 0 for on, 1 for off or 2 for
 * invalid, and updateItems turns a state back into a status. The override flag widens both: the
 * list then includes the root folder, and writing no longer depends on the old status. Results are
 * read from the store itself, not through the handler.
 */
#include "core/selectiveSync/FoldersStoreDataHandler.h"

#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"

#include "CoreTestConfig.h"
#include "TestEnvironment.h"

#include <map>
#include <memory>
#include <string>

using namespace Nembrik;

namespace {

class SelectiveSyncTest : public CoreConfigTest {
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        m_plugins = std::make_unique<SourcePluginManager>(*m_config);
        m_store = m_plugins->getFileSystemStore();
        m_handler = std::make_unique<FoldersStoreDataHandler>(m_store->getFolderStore());
        folder("", 1, true);
        // Statuses 1 and 17 list as on, 13 and 16 as off and 18 as invalid; 12 is left out of the
        // list.
        folder("On", 1);
        folder("Back", 17);
        folder("Off", 13);
        folder("OffToo", 16);
        folder("Bad", 18);
        folder("Written", 12);
    }
    void TearDown() override
    {
        // Goes in reverse order of creation: the handler uses a folder store obtained through
        // m_plugins, which was built on the configuration.
        m_handler.reset();
        m_plugins.reset();
        CoreConfigTest::TearDown();
    }
    std::string p(const std::string &name) const { return name.empty() ? m_root : m_root + "/" + name; }
    void folder(const std::string &name, int32_t status, bool root = false)
    {
        DVFolderItemInfo entry;
        entry.setLocalItemPath(p(name));
        entry.setName(name);
        entry.setGuid("d:" + name);
        entry.setStatus(status);
        // Type 1 marks the root row, which getItems leaves out unless override is set.
        entry.setIntProperty("type", root ? 1 : 0);
        ASSERT_TRUE(m_store->addFolder(&entry));
    }
    std::map<std::string, int> listed(bool override)
    {
        std::vector<SelectiveSyncItemInfo> rows;
        EXPECT_TRUE(m_handler->getItems(rows, override));
        // Keyed by name, so the checks do not depend on the order of the rows.
        std::map<std::string, int> out;
        for (const SelectiveSyncItemInfo &row : rows)
            out[row.name] = row.state;
        return out;
    }
    int statusOf(const std::string &name) { return m_store->getFolderByPath(p(name))->getStatus(); }
    SelectiveSyncItemInfo row(const std::string &name, int32_t state)
    {
        SelectiveSyncItemInfo r;
        r.path = p(name);
        r.name = name;
        r.state = state;
        return r;
    }

    std::unique_ptr<SourcePluginManager> m_plugins;
    FileSystemStore *m_store = nullptr;
    std::unique_ptr<FoldersStoreDataHandler> m_handler;
};

} // namespace

TEST_F(SelectiveSyncTest, ListsFoldersByStatus)
{
    const std::map<std::string, int> expected = {{"On", 0}, {"Back", 0}, {"Off", 1}, {"OffToo", 1}, {"Bad", 2}};
    EXPECT_EQ(listed(false), expected);
    std::map<std::string, int> withRoot = expected;
    withRoot[""] = 0;
    EXPECT_EQ(listed(true), withRoot);
    EXPECT_NE(TestEnvironment::readLog().find(" from selective sync items list (status: 12)"), std::string::npos);

    std::vector<SelectiveSyncItemInfo> rows;
    // Without a folder store both calls fail, even for an empty list of rows.
    EXPECT_FALSE(FoldersStoreDataHandler(nullptr).getItems(rows, false));
    EXPECT_FALSE(FoldersStoreDataHandler(nullptr).updateItems(rows, false));
}

TEST_F(SelectiveSyncTest, WritesChangedChoices)
{
    // Agreement writes nothing and succeeds.
    EXPECT_TRUE(m_handler->updateItems({row("On", 0), row("Off", 1)}, false));
    // Still 1: writing the choice again would have turned it into 17.
    EXPECT_EQ(statusOf("On"), 1);
    EXPECT_EQ(statusOf("Off"), 13);

    // The unknown path and the two rows whose status allows no change are skipped; they neither
    // fail the call nor stop the other rows from being written.
    EXPECT_TRUE(m_handler->updateItems(
        {row("On", 1), row("Off", 0), row("OffToo", 0), row("missing", 1), row("Bad", 0), row("Written", 1)},
        false));
    EXPECT_EQ(statusOf("On"), 13);
    EXPECT_EQ(statusOf("Off"), 17);     // turned on: re-enabled, not in sync
    EXPECT_EQ(statusOf("OffToo"), 17);
    EXPECT_EQ(statusOf("Bad"), 18);     // other statuses are discarded
    EXPECT_EQ(statusOf("Written"), 12);

    // Override writes enabled and disabled rows whatever the status was; invalid rows are dropped.
    EXPECT_TRUE(m_handler->updateItems({row("Back", 1), row("", 0), row("Written", 2)}, true));
    EXPECT_EQ(statusOf("Back"), 13);
    // The root had status 1 and was on already. Without override that agreement would have left it
    // alone; with override it is rewritten to 17.
    EXPECT_EQ(statusOf(""), 17);
    EXPECT_EQ(statusOf("Written"), 12);
}
