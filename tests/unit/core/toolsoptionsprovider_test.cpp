/*
 * Checks which share and link options are given for folders and files, based on store rows, the
 * disk, the audio extensions in the config and the shared folders around a path. The fixture
 * writes rows with their disk entries, and flags turns an answer into one short string for the
 * table. updateToolsOptions has to run after the rows are written, since until then no folder
 * counts as shared.
 */
#include "core/toolsOptions/ToolsOptionsProvider.h"

#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"

#include "CoreTestConfig.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>

#include <memory>
#include <string>

using namespace Nembrik;

namespace {

class ToolsOptionsProviderTest : public CoreConfigTest {
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        // The empty entry must not match every name: a.txt is still expected to get a link.
        m_config->setAudioExtensions({".mp3", ""});
        m_plugins = std::make_unique<SourcePluginManager>(*m_config);
        m_store = m_plugins->getFileSystemStore();
    }
    void TearDown() override
    {
        // The manager was built on the config, so it goes before the base class tears down.
        m_plugins.reset();
        CoreConfigTest::TearDown();
    }
    std::string path(const std::string &name) const { return m_root + "/" + name; }
    // The defaults describe an unshared folder without a link, which comes out as "SL--"; link id
    // -1 means no link.
    void folder(const std::string &name, int32_t shareType = 0, int32_t access = 1,
                bool shareAllowed = true, bool linkAllowed = true, int64_t linkId = -1,
                int32_t status = 1)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(name))));
        DVFolderItemInfo entry;
        entry.setLocalItemPath(path(name));
        entry.setGuid("d:" + name);
        entry.setStatus(status);
        entry.setShareType(shareType);
        entry.setAccess(access);
        entry.setShareAllowed(shareAllowed);
        entry.setLinkAllowed(linkAllowed);
        entry.setLinkId(linkId);
        ASSERT_TRUE(m_store->addFolder(&entry));
    }
    // The default etag is not empty because a file with an empty one gets no options, as
    // Plain/new.txt shows.
    void file(const std::string &name, int32_t status = 1, const std::string &etag = "e1")
    {
        TestFiles::writeFile(path(name), "x");
        DVSyncItemInfo entry;
        entry.setLocalItemPath(path(name));
        entry.setGuid("f:" + name);
        entry.setStatus(status);
        entry.setRemoteItemEtag(etag);
        ASSERT_TRUE(m_store->addItem(&entry));
    }
    // Fixed positions for share, link, shared and has-link, with a dash for off: sharing and link
    // allowed plus an existing link gives "SL-H".
    static std::string flags(const ToolsOptions &o)
    {
        return std::string(o.shareAllowed ? "S" : "-") + (o.linkAllowed ? "L" : "-")
               + (o.shared ? "D" : "-") + (o.hasLink ? "H" : "-");
    }

    std::unique_ptr<SourcePluginManager> m_plugins;
    FileSystemStore *m_store = nullptr;
};

} // namespace

TEST_F(ToolsOptionsProviderTest, AnswersFromCacheAndSharedFolders)
{
    folder("Plain");
    folder("Linked", 0, 1, true, true, 42);
    folder("Shared", 1, 1, true, false);
    // The row itself allows both; the answer "----" comes from Shared above it, whose link
    // permission is off.
    folder("Shared/Inner");
    folder("Outer");
    folder("Outer/Share", 2, 0, true, true);
    folder("Gone");
    // The row stays in the store, so just the disk check can refuse this folder.
    ASSERT_TRUE(QDir(QString::fromStdString(path("Gone"))).removeRecursively());
    folder("Excluded", 0, 1, true, true, -1, 15);
    file("Plain/a.txt");
    file("Plain/song.mp3");
    file("Plain/song.MP3");
    file("Shared/b.txt");
    file("Plain/new.txt", 1, "");
    file("Plain/bad.txt", 15);
    file("Plain/local.txt", 9);
    TestFiles::writeFile(path("Plain/uncached.txt"), "x");

    ToolsOptionsProvider provider(m_store, *m_config);
    // Before the first update nothing counts as shared.
    EXPECT_EQ(flags(provider.getToolsOptions(path("Shared"))), "SL--");

    provider.updateToolsOptions();
    struct Case { std::string name; std::string expected; } cases[] = {
        {"Plain", "SL--"},
        {"Linked", "SL-H"},
        {"Shared", "S-D-"},
        {"Shared/Inner", "----"},     // inside a shared folder: its link permission, no sharing
        {"Outer", "-L--"},            // contains a shared folder
        {"Outer/Share", "SLD-"},
        {"Gone", "----"},             // cached but missing on disk
        {"Excluded", "----"},
        {"Plain/a.txt", "-L--"},
        {"Plain/song.mp3", "----"},   // audio never gets a link
        {"Plain/song.MP3", "-L--"},   // extensions compare exactly
        {"Shared/b.txt", "----"},
        {"Plain/new.txt", "----"},    // not uploaded yet
        {"Plain/bad.txt", "----"},
        {"Plain/local.txt", "----"},
        {"Plain/uncached.txt", "----"},
        {"nothing", "----"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(flags(provider.getToolsOptions(path(c.name))), c.expected) << c.name;

    // The two fragments are searched apart, so the path between them is not checked. Among the
    // files, status 15 belongs to Plain/bad.txt.
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("ToolsOptionsProvider::getToolsOptionsForFile: No permissions for file: "),
              std::string::npos);
    EXPECT_NE(log.find(" because of status: 15"), std::string::npos);
}
