// Logs a user in and stores the login in the brand's configuration as the desktop application's
// login window does, with a root folder, so that the sync process can run a pass.
// Usage: demo-login <server url> <user> <password> <root folder>
// Exit code 0 when stored, 1 when the login or the save failed, 2 on bad arguments or no brand.

#include "modules/brandLoader/BrandLoader.h"

#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"
#include "auth/UserCredentials.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVUserProfile.h"
#include "sync/items/SyncConstants.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const BrandingInterface *brand = loadBrandingPlugin(QStringLiteral("brand"));
    if (!brand)
        return 2;
    configureLogging(AppConfig::getLogsFolder(brand) + "demo-login.txt");

    std::unique_ptr<ClientConfig> config(
        ClientConfig::getInstance(AppConfig::getAppContext(brand), AppConfig::getAuthType(brand)));
    if (!config)
        return 1;
    config->setAuthenticationType(AppConfig::getAuthType(brand));
    config->setSyncUrl(argv[1]);

    Nembrik::UserCredentials credentials;
    credentials.username = argv[2];
    credentials.password = argv[3];
    Nembrik::DVMediaRequestManager manager(*config);
    Nembrik::DVUserProfile profile;
    if (manager.loginWithCredentials(credentials) != Nembrik::DVRequestStatus::Success
        || manager.getUserProfile(profile) != Nembrik::DVRequestStatus::Success) {
        std::fprintf(stderr, "login of \"%s\" at %s failed\n", argv[2], argv[1]);
        return 1;
    }
    config->setUpUser(profile.userId);
    config->setUserFirstName(profile.firstName);
    config->setUserLastName(profile.lastName);
    config->setLoggedIn(true);
    config->setLoggedInEnd(true);

    const QString root = QDir::cleanPath(QDir(QString::fromLocal8Bit(argv[4])).absolutePath());
    QDir().mkpath(root);
    config->setRootFolderPath(root.toStdString() + "/");
    config->setPictureExtensions(Nembrik::SyncConstants::getDefaultPictureExtensions());
    config->setVideoExtensions(Nembrik::SyncConstants::getDefaultVideoExtensions());
    config->setAudioExtensions(Nembrik::SyncConstants::getDefaultAudioExtensions());
    return config->save() ? 0 : 1;
}
