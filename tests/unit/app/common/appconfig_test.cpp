/*
 * Checks the names, folders and login type that AppConfig derives from a brand plug-in. The sample
 * plug-in comes through loadedBrand(), and the expected strings combine its organization,
 * application and ASCII names, with folders placed under a temporary home. The auth type test
 * changes what the brand reports through an environment variable, which belongs to the whole
 * process and so is unset at its end. Null brands, auth type names and the startup actions are
 * covered as well.
 */
#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// EXPECT is used because ASSERT needs a function returning void; callers must therefore test the
// pointer themselves before using it.
const BrandingInterface *loadedBrand()
{
    const BrandingInterface *brand = TestEnvironment::brand();
    EXPECT_NE(brand, nullptr) << "sample brand plug-in not found in " << TEST_BRAND_DIR;
    return brand;
}

} // namespace

TEST(AppConfig, BrandPluginLoadsThroughPluginLoader)
{
    const BrandingInterface *brand = loadedBrand();
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->getOrganizationName(), "Acme");
    EXPECT_EQ(brand->getApplicationName(), "Box");
    EXPECT_EQ(brand->getApplicationAsciiName(), "BoxApp");
    EXPECT_EQ(brand->getAuthType(), "sapi");
    EXPECT_TRUE(brand->getDefaultServerUrl().startsWith("http://127.0.0.1:"));
}

TEST(AppConfig, NamesFromBrand)
{
    const BrandingInterface *brand = loadedBrand();
    ASSERT_NE(brand, nullptr);
    const std::string home = QDir::homePath().toStdString();
    // Stops the test before any folder getter runs against the user's real home.
    ASSERT_EQ(home, TestEnvironment::homeDir()) << "tests must run with a temporary HOME";

    EXPECT_EQ(AppConfig::getAppContext(brand), "Acme/Box");
    EXPECT_EQ(AppConfig::getConfigFolder(brand), home + "/.config/Acme/Box/");
    EXPECT_EQ(AppConfig::getLogsFolder(brand), home + "/.config/Acme/Box/logs/");
    EXPECT_EQ(AppConfig::getDefaultRootFolder(brand), home + "/Box");
    // From here on the names use the ASCII name BoxApp, while the folders above use the
    // application name Box.
    EXPECT_EQ(AppConfig::getSingleInstanceKey(brand), "Acme-BoxApp-SingleApplication");
    EXPECT_EQ(AppConfig::getSyncNotificationServerName(brand), "BoxAppSync");
    EXPECT_EQ(AppConfig::getSyncTagServerName(brand), "BoxApp.SyncTag");
    EXPECT_EQ(AppConfig::getToolsServiceServerName(brand), "BoxApp.ToolsService");
    EXPECT_EQ(AppConfig::getContactsPipeName(brand), "\\\\.\\pipe\\BoxApp.Contacts");

    EXPECT_TRUE(QFileInfo(QString::fromStdString(AppConfig::getLogsFolder(brand))).isDir());
}

TEST(AppConfig, NoBrandGivesEmptyFolders)
{
    EXPECT_EQ(AppConfig::getConfigFolder(nullptr), "");
    EXPECT_EQ(AppConfig::getLogsFolder(nullptr), "");
}

TEST(AppConfig, AuthTypeFromBrandIsCaseSensitive)
{
    const BrandingInterface *brand = loadedBrand();
    ASSERT_NE(brand, nullptr);
    qputenv("ACME_BRAND_AUTH_TYPE", "oauth2");
    EXPECT_EQ(AppConfig::getAuthType(brand), "oauth2");
    qputenv("ACME_BRAND_AUTH_TYPE", "OAuth2");
    // The spelling must match exactly: OAuth2 is unknown, so the result falls back to sapi and the
    // log names the rejected value. The variable counts at each call, without reloading the brand.
    EXPECT_EQ(AppConfig::getAuthType(brand), "sapi");
    EXPECT_NE(TestEnvironment::readLog().find("Invalid auth type OAuth2; default is used"), std::string::npos);
    // Left set, it would change the auth type seen by other tests in this process, such as the
    // plug-in test that expects sapi.
    qunsetenv("ACME_BRAND_AUTH_TYPE");
}

TEST(AppConfig, AuthTypeNames)
{
    EXPECT_EQ(authTypeFromName("oauth2"), AuthType::OAuth2);
    EXPECT_EQ(authTypeFromName("sapi"), AuthType::Sapi);
    EXPECT_EQ(authTypeFromName(""), AuthType::Sapi);
    EXPECT_EQ(authTypeFromName("OAUTH2"), AuthType::Sapi);
    EXPECT_EQ(defaultAuthTypeName(), "sapi");
    EXPECT_FALSE(isKnownAuthTypeName("Sapi"));
}

TEST(AppConfig, StartupActionsAlwaysProceed)
{
    std::unique_ptr<StartupActionsManager> holder;
    createStartupActionsManager(holder, nullptr);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->handle(0, nullptr));
    EXPECT_TRUE(holder->canProceed());
}
