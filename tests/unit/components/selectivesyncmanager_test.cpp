// The selective-sync manager over a data handler held in memory: order, path rules, and what is
// (not) written or kept when the handler fails.

#include "components/selectiveSyncManager/SelectiveSyncManager.h"

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<SelectiveSyncItemInfo>;

struct Store {
    Rows rows;
    bool readFails = false;
    bool writeFails = false;
    int reads = 0;
    // Filled even when the write is set to fail, so a test can tell a failed write from one that
    // was never tried.
    std::vector<std::pair<Rows, bool>> writes; // rows and the override flag of each write
    bool lastReadOverride = false;
};

class MemoryHandler : public SelectiveSyncDataHandler
{
public:
    explicit MemoryHandler(Store &store) : m_store(store) {}
    bool getItems(Rows &rows, bool override) override
    {
        ++m_store.reads;
        m_store.lastReadOverride = override;
        if (m_store.readFails)
            return false;
        // Appends to what the caller passes in and doesn't clear it, so leftover rows would show
        // up in the results.
        rows.insert(rows.end(), m_store.rows.begin(), m_store.rows.end());
        return true;
    }
    bool updateItems(const Rows &rows, bool override) override
    {
        m_store.writes.emplace_back(rows, override);
        return !m_store.writeFails;
    }

private:
    Store &m_store;
};

SelectiveSyncItemInfo row(const std::string &path, int32_t state)
{
    // "/r/a" gives the name "a" and "/r" gives "r". A path ending in a separator would get an
    // empty name here.
    return {path, path.substr(path.find_last_of('/') + 1), state};
}

using Paths = std::vector<std::string>;

class SelectiveSyncManagerTest : public ::testing::Test
{
protected:
    // Declared before the manager, so it is built first and destroyed last; the handler inside the
    // manager holds a reference to it.
    Store store;
    SelectiveSyncManager manager{std::make_unique<MemoryHandler>(store)};
};

TEST_F(SelectiveSyncManagerTest, FoldersComeInByteOrderByState)
{
    // "/r/a" is stored ahead of "/r/B", so the expected order can't come from the stored order.
    store.rows = {row("/r/a", SelectiveSyncItemInfo::Enabled), row("/r/B", SelectiveSyncItemInfo::Enabled),
                  row("/r/c", SelectiveSyncItemInfo::Disabled), row("/r/A", SelectiveSyncItemInfo::Invalid)};
    ASSERT_TRUE(manager.readCache(false));
    EXPECT_EQ(manager.getEnabledFolders(), (Paths{"/r/B", "/r/a"})) << "\"B\" sorts before \"a\"";
    EXPECT_EQ(manager.getDisabledFolders(), Paths{"/r/c"});
    EXPECT_EQ(manager.getInvalidFolders(), Paths{"/r/A"});
}

TEST_F(SelectiveSyncManagerTest, SettingFoldersStopsAtAPathOfSeparators)
{
    store.rows = {row("/r/a", SelectiveSyncItemInfo::Enabled)};
    ASSERT_TRUE(manager.readCache(false));
    EXPECT_FALSE(manager.setDisabledFolders({}));
    // "/r/a" moves from enabled to disabled and "/r/new/" is added with its trailing separator.
    // "///" has no component to name an item after, so the call fails there and "/r/after" is
    // never reached.
    EXPECT_FALSE(manager.setDisabledFolders({"/r/a", "/r/new/", "///", "/r/after"}));
    EXPECT_EQ(manager.getDisabledFolders(), (Paths{"/r/a", "/r/new/"})) << "paths before \"///\" keep their change";
    // The changes made before the failure are saved too; they are not rolled back.
    ASSERT_TRUE(manager.saveCache(false));
    ASSERT_EQ(store.writes.size(), 1u);
    const Rows &written = store.writes[0].first;
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].path, "/r/new/");
    EXPECT_EQ(written[1].name, "new") << "named after its last component";
}

TEST_F(SelectiveSyncManagerTest, EmptyCacheIsNotWritten)
{
    // Nothing has been read yet, so saving succeeds without calling the handler.
    EXPECT_TRUE(manager.saveCache(false));
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(SelectiveSyncManagerTest, FailuresKeepTheCacheAndAreReported)
{
    store.rows = {row("/r/a", SelectiveSyncItemInfo::Enabled), row("/r/b", SelectiveSyncItemInfo::Disabled)};
    ASSERT_TRUE(manager.readCache(false));
    // With the stored rows gone, the folders found below can only come from the earlier read.
    store.rows.clear();
    store.readFails = true;
    EXPECT_FALSE(manager.readCache(false));
    EXPECT_EQ(manager.getEnabledFolders(), Paths{"/r/a"});
    EXPECT_EQ(manager.getDisabledFolders(), Paths{"/r/b"});

    store.writeFails = true;
    // The cache still holds two rows, so the handler is called and its failure is passed on.
    EXPECT_FALSE(manager.saveCache(false));
}

TEST_F(SelectiveSyncManagerTest, ResaveWritesEnabledFoldersWithTheRootOrNothing)
{
    store.rows = {row("/r", SelectiveSyncItemInfo::Enabled), row("/r/a", SelectiveSyncItemInfo::Enabled),
                  row("/r/b", SelectiveSyncItemInfo::Disabled)};
    EXPECT_TRUE(manager.resaveEnabledFolders());
    EXPECT_TRUE(store.lastReadOverride) << "read with the root entry";
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_TRUE(store.writes[0].second);
    // All three rows are written, including the disabled one, not just the enabled folders.
    EXPECT_EQ(store.writes[0].first.size(), 3u);

    // The handler appends, so a false result here also shows that the enabled rows of the previous
    // read were dropped.
    store.rows = {row("/r/b", SelectiveSyncItemInfo::Disabled)};
    EXPECT_FALSE(manager.resaveEnabledFolders()) << "no folder enabled";
    EXPECT_EQ(store.writes.size(), 1u) << "nothing written";

    store.readFails = true;
    EXPECT_FALSE(manager.resaveEnabledFolders());
    EXPECT_EQ(store.writes.size(), 1u);
}

} // namespace
