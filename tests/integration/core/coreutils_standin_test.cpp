// The server-information poll, the quota refresh and the root-folder set-up against the stand-in.

#include "core/CoreFactory.h"
#include "core/CoreUtils.h"
#include "core/SourcePluginManager.h"
#include "core/remoteChanges/RemoteChangesRequestStatusInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sync/items/SyncConstants.h"

#include "core/remoteChanges/SapiRemoteChangesProvider.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/LinkInfo.h"

#include "standin/LoggedInStandinFixture.h"

#include <QDateTime>
#include <QFile>

using namespace Nembrik;
using KEP::CoreUtils;

namespace {

using CoreUtilsStandinTest = LoggedInStandinFixture;

} // namespace

// The picture extensions are seeded as .png then .jpg, so finding .jpg first after the poll shows
// that the seeded order did not survive.
TEST_F(CoreUtilsStandinTest, PollStoresEndpointAndServerListsInTheirOrder)
{
    service.control("server", {{"uploadendpoint", service.baseUrl() + "/up"}});
    config->setPictureExtensions({".png", ".jpg"});
    config->setAudioExtensions(SyncConstants::getDefaultAudioExtensions());
    ASSERT_EQ(CoreUtils::pollServer(*config), DVRequestStatus::Success);
    EXPECT_EQ(config->getUploadUrl(), service.baseUrl() + "/up");
    const std::vector<std::string> pictures = config->getPictureExtensions();
    ASSERT_GE(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], ".jpg");
    EXPECT_FALSE(config->getVideoExtensions().empty());
    reopenConfig(); // the endpoint was saved
    EXPECT_EQ(config->getUploadUrl(), service.baseUrl() + "/up");
}

TEST_F(CoreUtilsStandinTest, QuotaAndRootFolder)
{
    service.setAccount({{"quota", 5000}});
    // The quota starts at -1, so the 5000 read back can only have been set by updateQuota().
    config->setUserQuota(-1);
    EXPECT_TRUE(CoreUtils::updateQuota(*config));
    EXPECT_EQ(config->getUserQuota(), 5000);
    // The temporary CoreFactory lives until the end of this full expression, so it still exists
    // while createFolders() uses the request manager taken from it.
    EXPECT_EQ(KEP::FolderUtils(KEP::CoreFactory(*config).getMediaRequestManager()).createFolders(),
              DVRequestStatus::Success);
}

TEST_F(CoreUtilsStandinTest, RemoteChangesProviderUsesTheFactoryStores)
{
    const int64_t shared = service.addFolder("Shared");
    LinkInfo link;
    ASSERT_EQ(DVMediaRequestManager(*config).saveFolderLink(link, std::to_string(shared), false, {}),
              DVRequestStatus::Success);
    config->setLastSyncTime(QDateTime::currentSecsSinceEpoch());
    // The check time lies two seconds back so that the link just saved counts as newer. If it was
    // saved at second 1000 and the clock now reads 1001, checked is 999.
    const int64_t checked = QDateTime::currentSecsSinceEpoch() - 2;

    // No root folder: nothing is applied and the check time stays, so the change comes again.
    config->setRootFolderPath("");
    config->setLastFolderLinksCheckTime(checked);
    {
        SapiRemoteChangesProvider provider(*config, std::make_unique<DVMediaRequestManager>(*config),
                                           SyncConstants::getAllSourceNames(), "contact");
        const RemoteChangesRequestStatusInfo info = provider.getChanges();
        EXPECT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
        EXPECT_TRUE(info.changedPaths.empty());
        EXPECT_EQ(config->getLastFolderLinksCheckTime(), checked);
    }

    // Caches missing: they are made empty; the folder is not cached, so nothing changes locally.
    config->setRootFolderPath(root + "/");
    // Removing the whole cache folder means the next provider finds no stores on disk;
    // folder_items.db below is the evidence that they were made again.
    QDir(QString::fromStdString(config->getCacheFolder())).removeRecursively();
    SapiRemoteChangesProvider provider(*config, std::make_unique<DVMediaRequestManager>(*config),
                                       SyncConstants::getAllSourceNames(), "contact");
    RemoteChangesRequestStatusInfo info = provider.getChanges();
    EXPECT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
    EXPECT_TRUE(info.changedPaths.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(config->getCacheFolder() + "/folder_items.db")));

    // Once cached, the same provider applies the next change over the stores it keeps.
    {
        // A separate factory adds the folder and is destroyed at the end of the block, so the
        // provider has to see an entry that was written from outside it after its first
        // getChanges().
        KEP::CoreFactory factory(*config);
        DVFolderItemInfo folder;
        // The guid is the server's id of the shared folder, which ties the remote change to this
        // local entry; the local path set below is what comes back in changedPaths.
        folder.setGuid(std::to_string(shared));
        folder.setName("Shared");
        folder.setLocalItemPath(root + "/Shared");
        folder.setStatus(EItemInfoStatus::Synced);
        ASSERT_TRUE(factory.getSourcePluginManager()->getFileSystemStore()->addFolder(&folder));
    }
    // The previous call may have moved the check time forward. Setting it back lets the same link
    // change count as new once more.
    config->setLastFolderLinksCheckTime(checked);
    info = provider.getChanges();
    ASSERT_EQ(info.status, RemoteChangesRequestStatusInfo::Success);
    EXPECT_EQ(info.changedPaths, std::vector<std::string>{root + "/Shared"});
}
