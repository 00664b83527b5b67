// The server-information poll, the quota refresh and the root-folder set-up against the stand-in.

#include "core/CoreFactory.h"
#include "core/CoreUtils.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sync/SyncConstants.h"

#include "../mediarequestmanager/StandinClientFixture.h"

using namespace Nembrik;
using KEP::CoreUtils;

namespace {

class CoreUtilsStandinTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        UserCredentials credentials;
        credentials.username = "alice";
        credentials.password = kPassword;
        DVMediaRequestManager manager(*config);
        ASSERT_EQ(manager.loginWithCredentials(credentials), DVRequestStatus::Success);
    }
};

} // namespace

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
    config->setUserQuota(-1);
    EXPECT_TRUE(CoreUtils::updateQuota(*config));
    EXPECT_EQ(config->getUserQuota(), 5000);
    EXPECT_EQ(KEP::FolderUtils(KEP::CoreFactory(*config).getMediaRequestManager()).createFolders(),
              DVRequestStatus::Success);
}
