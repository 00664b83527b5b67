/*
 * Checks what CoreFactory hands out for a given configuration, and for how long the results stay
 * usable. Getters that need the stores give nothing until the user is logged in and a root folder
 * is set, while the others work regardless. Login state is looked at when a getter is called, not
 * when the factory is built, so the tests change the configuration between calls. The fixture adds
 * the extension lists because the sync engine is refused when one is empty. Products share the
 * stores with their factory and keep them open after it is gone.
 */
#include "core/CoreFactory.h"

#include "core/CoreUtils.h"
#include "core/SourcePluginManager.h"
#include "core/auth/OAuth2AuthenticationHandler.h"
#include "core/auth/SapiAuthenticationHandler.h"
#include "core/remoteChanges/RemoteChangesProviderInterface.h"
#include "core/selectiveSync/SelectiveSyncDataHandler.h"
#include "sync/pass/FileSystemSyncManagerInterface.h"
#include "core/syncTagStatus/SyncTagStatusProviderInterface.h"
#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"
#include "sync/scan/LocalScanner.h"
#include "sync/scan/RemoteScanner.h"
#include "sync/items/SyncConstants.h"
#include "sync/filters/FileSizeFilter.h"
#include "sync/filters/FileTypeFilter.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "sync/validation/ValidationStatusHandler.h"

#include "CoreTestConfig.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <memory>
#include <string>

using KEP::CoreFactory;
using Nembrik::SyncConstants;

namespace {

class CoreFactoryTest : public CoreConfigTest {
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        setDefaultExtensions();
    }
};

// The text is searched for in the log and must match it letter by letter, spelling included.
const char *const kNoStores =
    "try to get SourcePluginManger when user not logged in or root folder is unavailable";

} // namespace

TEST_F(CoreFactoryTest, StoreGettersNeedLoginAndRootFolder)
{
    // Each pass takes away just one of the two conditions: first the login, with a root folder in
    // place, then the root folder, with the user logged in.
    for (const bool loggedOut : {true, false}) {
        SCOPED_TRACE(loggedOut ? "logged out" : "no root folder");
        m_config->setLoggedIn(!loggedOut);
        m_config->setRootFolderPath(loggedOut ? m_root + "/" : "");
        CoreFactory factory(*m_config);
        const std::size_t start = logSize();
        EXPECT_FALSE(factory.getSourcePluginManager());
        EXPECT_FALSE(factory.getCoreUtils());
        EXPECT_FALSE(factory.getFileSystemSync());
        EXPECT_FALSE(factory.getToolsOptionsProvider());
        EXPECT_FALSE(factory.getValidationStatusHandler());
        EXPECT_FALSE(factory.getSelectiveSyncDataHandler());
        EXPECT_FALSE(factory.getSyncTagStatusProvider(m_root));
        const std::string log = logSince(start);
        const std::size_t manager = log.find(kNoStores);
        const std::size_t coreUtils = log.find("Cannot create coreUtils: plugins are not initialized");
        // The function name and the message run together in the log line, so the searched text has
        // no separator either.
        const std::size_t engine = log.find("KEP::CoreFactory::getFileSystemSyncplugins are not initialized");
        EXPECT_NE(manager, std::string::npos);
        EXPECT_NE(coreUtils, std::string::npos);
        EXPECT_NE(engine, std::string::npos);
        // The first match of the manager's message comes from the direct call at the top, which
        // precedes the request for the core utilities.
        EXPECT_LT(manager, coreUtils);

        // Store-free getters still work.
        EXPECT_TRUE(factory.getMediaRequestManager());
        EXPECT_TRUE(factory.getRemoteScanner());
        EXPECT_TRUE(factory.getLocalScanner());
        EXPECT_TRUE(factory.getFileSizeFilter());
        EXPECT_TRUE(factory.getFileTypeFilter());
        EXPECT_TRUE(factory.getInvalidCharsFilter(m_root));
        EXPECT_TRUE(factory.getProfileRequestManager());
        EXPECT_TRUE(factory.getRemoteChangesProvider());
        EXPECT_TRUE(factory.getAuthenticationHandler());
    }
}

// One factory returns the same manager on each call; a second factory over the same configuration
// makes its own.
TEST_F(CoreFactoryTest, OneManagerPerFactory)
{
    CoreFactory first(*m_config);
    CoreFactory second(*m_config);
    const auto a = first.getSourcePluginManager();
    ASSERT_TRUE(a);
    EXPECT_EQ(first.getSourcePluginManager(), a);
    const auto b = second.getSourcePluginManager();
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    // Logging out later hides the manager but keeps it.
    m_config->setLoggedIn(false);
    EXPECT_FALSE(first.getSourcePluginManager());
    // The two owners are this test's pointer and the factory's own copy. A count of 1 would mean
    // that the factory had dropped the manager instead of only withholding it.
    EXPECT_EQ(a.use_count(), 2);
}

TEST_F(CoreFactoryTest, EngineNeedsEveryExtensionList)
{
    EXPECT_TRUE(CoreFactory(*m_config).getFileSystemSync());
    // One empty list is enough to refuse the engine, even with the other lists filled.
    m_config->setAudioExtensions({});
    const std::size_t start = logSize();
    EXPECT_FALSE(CoreFactory(*m_config).getFileSystemSync());
    EXPECT_NE(logSince(start).find("KEP::CoreFactory::getFileSystemSync: Error in supported extensions "
                                   "configuration: [.jpg"),
              std::string::npos);
    // The message prints the lists in brackets, so an empty one that follows another shows as "]
    // []".
    EXPECT_NE(logSince(start).find("] []"), std::string::npos);
}

TEST_F(CoreFactoryTest, AuthenticationHandlerFollowsTheAuthType)
{
    m_config->setAuthenticationType("oauth2");
    auto oauth2 = CoreFactory(*m_config).getAuthenticationHandler();
    EXPECT_NE(dynamic_cast<KEP::OAuth2AuthenticationHandler *>(oauth2.get()), nullptr);
    m_config->setAuthenticationType("sapi");
    auto sapi = CoreFactory(*m_config).getAuthenticationHandler();
    // The first cast would also succeed for an OAuth2 handler if that class derived from the other
    // one, so the second cast rules it out.
    ASSERT_NE(dynamic_cast<KEP::SapiAuthenticationHandler *>(sapi.get()), nullptr);
    EXPECT_EQ(dynamic_cast<KEP::OAuth2AuthenticationHandler *>(sapi.get()), nullptr);
}

TEST_F(CoreFactoryTest, ProductsOutliveTheirFactory)
{
    // Declared outside the block, so that all six outlive the factory that makes them.
    std::unique_ptr<KEP::CoreUtils> coreUtils;
    std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> engine;
    std::unique_ptr<ToolsOptionsProvider> toolsOptions;
    std::unique_ptr<Nembrik::ValidationStatusHandler> validation;
    std::unique_ptr<SelectiveSyncDataHandler> selectiveSync;
    std::unique_ptr<SyncTagStatusProviderInterface> syncTags;
    {
        CoreFactory factory(*m_config);
        coreUtils = factory.getCoreUtils();
        engine = factory.getFileSystemSync();
        toolsOptions = factory.getToolsOptionsProvider();
        validation = factory.getValidationStatusHandler();
        selectiveSync = factory.getSelectiveSyncDataHandler();
        syncTags = factory.getSyncTagStatusProvider(m_root);
        ASSERT_TRUE(coreUtils && engine && toolsOptions && validation && selectiveSync && syncTags);
        Nembrik::DVFolderItemInfo folder;
        folder.setLocalItemPath(m_root + "/Docs");
        folder.setGuid("d1");
        folder.setLinkId(7);
        folder.setStatus(1);
        // The folder is added through the factory's own manager. The products find it later only
        // if they work on that same store.
        ASSERT_TRUE(factory.getSourcePluginManager()->getFileSystemStore()->addFolder(&folder));
    }
    // The stores are still open for every product.
    EXPECT_EQ(coreUtils->getFolderGuidsByLinkIds({"7"}), std::vector<std::string>{"d1"});
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root + "/Docs")));
    // The options are brought up to date before they are asked for, and the status cache further
    // down is rebuilt before its query in the same way.
    toolsOptions->updateToolsOptions();
    EXPECT_TRUE(toolsOptions->getToolsOptions(m_root + "/Docs").hasLink);
    std::vector<SelectiveSyncItemInfo> rows;
    EXPECT_TRUE(selectiveSync->getItems(rows, false));
    EXPECT_EQ(rows.size(), 1u);
    syncTags->rebuildCache();
    EXPECT_EQ(syncTags->getItemStatus(m_root + "/Docs"), SyncTagItemStatus::InSyncShared);
    // The engine's cleanup empties the store that the core utilities read too: the lookup that
    // gave "d1" above now finds nothing.
    engine->cleanup();
    EXPECT_TRUE(coreUtils->getFolderGuidsByLinkIds({"7"}).empty());
    // Destroyed in another order than made.
    engine.reset();
    coreUtils.reset();
    syncTags.reset();
    validation.reset();
    toolsOptions.reset();
    selectiveSync.reset();
}

TEST_F(CoreFactoryTest, LocalScannerFilters)
{
    // Only a.txt and Sub/d.pdf should survive. The others stand for one reason each: an empty
    // file, a name with a leading dot, and a temporary extension, in capitals so that the match
    // must ignore case.
    TestFiles::writeFile(m_root + "/a.txt", "x");
    TestFiles::writeFile(m_root + "/empty.txt", "");
    TestFiles::writeFile(m_root + "/.hidden", "x");
    TestFiles::writeFile(m_root + "/b.TMP", "x");
    // The file c has a harmless name, so it can only be left out because its parent folder .git is
    // skipped. The file d.pdf beside that folder shows that Sub itself is still scanned.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root + "/Sub/.git")));
    TestFiles::writeFile(m_root + "/Sub/.git/c", "x");
    TestFiles::writeFile(m_root + "/Sub/d.pdf", "x");

    const auto scanner = CoreFactory(*m_config).getLocalScanner();
    std::vector<std::string> paths;
    const auto items = scanner->scanFolder(m_root + "/");
    for (const auto *item : items.getAllItems())
        paths.push_back(item->getPath());
    // The order counts as well: the root without its closing slash, then Sub followed by its
    // content, then the file in the root.
    EXPECT_EQ(paths, (std::vector<std::string>{m_root, m_root + "/Sub", m_root + "/Sub/d.pdf",
                                               m_root + "/a.txt"}));
    // The limit is 4 x 1024 x 1024 x 1024 bytes. It is one more than an unsigned 32-bit integer
    // can hold, so sizes compared with it need 64 bits.
    EXPECT_EQ(CoreFactory::getMaxFileSize(), 4294967296LL);
}
