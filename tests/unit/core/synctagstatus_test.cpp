/*
 * Checks the status number given for paths below a root, judged from rows in the file system store
 * and from entries on disk. The fixture's helpers write both sides, and a test calls rebuildCache
 * after them, because the provider answers from what it took in then. Later changes reach it
 * through setItemsInProgress, updateFromHistoryEvent and updatePath without another rebuild.
 * Expected values are the returned enum as int.
 */
#include "core/syncTagStatus/CachedSyncTagStatusProvider.h"

#include "core/CoreFactory.h"
#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "event/HistoryEvent.h"
#include "sync/scan/LocalScanner.h"

#include "CoreTestConfig.h"
#include "TestFiles.h"

#include <QDir>

#include <memory>
#include <string>

using namespace Nembrik;

namespace {

class SyncTagStatusTest : public CoreConfigTest {
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        m_plugins = std::make_unique<SourcePluginManager>(*m_config);
        m_store = m_plugins->getFileSystemStore();
        m_provider = std::make_unique<CachedSyncTagStatusProvider>(
            m_store, KEP::CoreFactory(*m_config).getLocalScanner(), m_root + "/");
    }
    void TearDown() override
    {
        // The provider was given the store pointer that came from the manager, and the manager was
        // built on the base class's config, so they go in this order.
        m_provider.reset();
        m_plugins.reset();
        CoreConfigTest::TearDown();
    }
    std::string p(const std::string &name) const { return name.empty() ? m_root : m_root + "/" + name; }
    // mkpath also makes missing parents on disk, but they get no store row. A failed assertion
    // leaves just this helper, and the calling test runs on.
    void folder(const std::string &name, int32_t status, int32_t shareType = 0)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(p(name))));
        DVFolderItemInfo entry;
        entry.setLocalItemPath(p(name));
        entry.setGuid("d:" + name);
        entry.setStatus(status);
        entry.setShareType(shareType);
        ASSERT_TRUE(m_store->addFolder(&entry));
    }
    // The guid prefix differs from the folders' one, and PassEventsMoveSinglePaths names a file by
    // this same guid in its events.
    void file(const std::string &name, int32_t status, int32_t validation = 1, int32_t failures = 0)
    {
        TestFiles::writeFile(p(name), "x");
        DVSyncItemInfo entry;
        entry.setLocalItemPath(p(name));
        entry.setGuid("f:" + name);
        entry.setStatus(status);
        entry.setIntProperty("validation_status", validation);
        entry.setIntProperty("num_upload_failures", failures);
        ASSERT_TRUE(m_store->addItem(&entry));
    }
    int status(const std::string &path) { return static_cast<int>(m_provider->getItemStatus(path)); }

    std::unique_ptr<SourcePluginManager> m_plugins;
    FileSystemStore *m_store = nullptr;
    std::unique_ptr<CachedSyncTagStatusProvider> m_provider;
};

} // namespace

TEST_F(SyncTagStatusTest, AnswersFromTheCacheAndTheFilters)
{
    // With nothing cached the root itself is about to be synced.
    EXPECT_EQ(status(p("")), 10);

    folder("Docs", 1);
    file("Docs/ok.txt", 1);
    // Status 4 alone converts to 10 in StatusTable; the two recorded upload failures turn it into
    // 8.
    file("Docs/bad.txt", 4, 1, 2);
    folder("Shared", 1, 1);
    file("Shared/in.txt", 1);
    folder("ab", 1);
    folder("a", 1);
    // Both files have status 1, so the validation value decides: 0 gives 6 and 5 gives 10.
    file("a/scan.txt", 1, 0);
    file("a/pending.txt", 1, 5);
    folder("Off", 13);
    // From here on the entries exist on disk without a store row, so the filters judge them.
    TestFiles::writeFile(p("new.txt"), "x");
    TestFiles::writeFile(p(".dotfile"), "x");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(p(".hiddenDir"))));
    TestFiles::writeFile(p(".hiddenDir/x.txt"), "x");
    TestFiles::writeFile(p("back\\slash.txt"), "x");
    m_provider->rebuildCache();

    struct Case { std::string path; int expected; } cases[] = {
        {"/elsewhere/x", 1},
        {m_root + "x/y", 1},              // a sibling that shares the root's prefix
        {p("Docs"), 8},                   // an error below a synced folder
        {p("Docs/ok.txt"), 4},
        {p("Docs/bad.txt"), 8},
        {p("Shared"), 12},
        {p("Shared/in.txt"), 4},          // the shared list matches the folder only
        {p("a/scan.txt"), 6},
        {p("a/pending.txt"), 10},
        {p("a"), 10},                     // pending below it is the most urgent state
        {p("ab"), 4},                     // "/R/ab" is not below "/R/a"
        {p("Off"), 4},                    // folders go to the synced list unless in error or shared
        {p("new.txt"), 10},
        {p(".dotfile"), 2},
        {p(".hiddenDir/x.txt"), 2},       // inside a filtered folder
        {p("back\\slash.txt"), 10},       // "\\" is part of the name
        {p("gone.txt"), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(status(c.path), c.expected) << c.path;
}

TEST_F(SyncTagStatusTest, PassEventsMoveSinglePaths)
{
    folder("Docs", 1);
    file("Docs/a.txt", 1);
    file("Docs/b.txt", 1);
    m_provider->rebuildCache();

    m_provider->setItemsInProgress({p("Docs/a.txt")});
    EXPECT_EQ(status(p("Docs/a.txt")), 10);
    EXPECT_EQ(status(p("Docs")), 10);
    // The list replaces the previous one, so an empty one takes a.txt out of progress and Docs
    // falls back to 4.
    m_provider->setItemsInProgress({});
    EXPECT_EQ(status(p("Docs")), 4);

    // The cases run in order on one path, so each starts from what the previous one left. The file
    // stays on disk throughout, which is why the delete case gives 10, like a new file.
    struct Case { int operation; int result; int expected; } cases[] = {
        {2, 1, 4},   // RemoteAdd done: synced
        {6, 1, 10},  // RemoteDelete: in no list, judged by the filters
        {1, 4, 8},
        {1, 16, 6},
        {1, 20, 10},
        {1, 99, 10},
    };
    for (const Case &c : cases) {
        HistoryEvent event("f:Docs/b.txt", p("Docs/b.txt"), c.operation);
        event.setResult(c.result);
        m_provider->updateFromHistoryEvent(event);
        EXPECT_EQ(status(p("Docs/b.txt")), c.expected) << c.operation << "/" << c.result;
    }

    // A folder that became shared.
    auto docs = m_store->getFolderByPath(p("Docs"));
    // The share type stays 0; the link alone makes the folder count as shared. The row must be in
    // the store before updatePath, which is given nothing but the path.
    docs->setLinkId(5);
    ASSERT_TRUE(m_store->updateFolderItem(docs.get()));
    m_provider->updatePath(p("Docs"));
    EXPECT_EQ(status(p("Docs")), 12);
    m_provider->syncEnded();
    EXPECT_EQ(status(p("Docs")), 12);
}

TEST_F(SyncTagStatusTest, StatusTable)
{
    // The conversion is called directly, without rows or a rebuild. Status 1 is the one tried with
    // both flags: 4 unshared, 12 shared.
    struct Case { int status; bool shared; int expected; } cases[] = {
        {0, false, 10}, {4, false, 10}, {5, false, 10}, {12, false, 10}, {17, false, 10},
        {1, false, 4},  {1, true, 12},  {8, false, 8},  {9, false, 8},   {10, false, 8},
        {18, false, 8}, {13, false, 2}, {15, false, 2}, {16, false, 2},  {6, false, 1},
        {11, false, 1}, {3, false, 1},  {19, false, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(static_cast<int>(m_provider->convertToSyncTagItemStatus(
                      static_cast<EItemInfoStatus>(c.status), c.shared)),
                  c.expected)
            << c.status;
}
