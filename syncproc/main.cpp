// The sync process: runs one sync pass of the root folder and exits with its sync status.

#include "syncproc/CancelRefreshHandler.h"
#include "syncproc/OptionParser.h"
#include "syncproc/QNotificationChannel.h"
#include "syncproc/QSyncProcessNotificationManager.h"
#include "syncproc/RefreshThread.h"

#include "modules/brandLoader/BrandLoader.h"
#include "modules/singleAppHandler/SingleAppHandler.h"

#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"
#include "core/ClientConfig.h"
#include "core/CoreFactory.h"

#include "event/SyncStatusEvent.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kMaxLogFileSize = 5242880;
constexpr unsigned int kLogBackups = 4;
// A "--cancel" instance holds the lock only for a moment; a pass holds it for its whole run.
constexpr int kLockWaitMs = 3000;

const char *const kStars = "*************************************************";

std::unique_ptr<SingleAppHandler> makeSingleAppHandler(const BrandingInterface *brand)
{
    return std::make_unique<SingleAppHandler>(
        QString::fromStdString(AppConfig::getSingleInstanceKey(brand) + "-sync"),
        QString::fromStdString(AppConfig::getConfigFolder(brand)));
}

// The lock file could not be written: a full or read-only configuration folder, not another pass.
int lockFileFailure(const SingleAppHandler &handler)
{
    const int error = handler.lockFileError();
    LOG(ERROR) << "main: cannot write the lock file "
               << Nembrik::LogUtils::obfuscatePath(handler.lockFilePath().toStdString()) << ": "
               << std::strerror(error) << ": exiting...";
    return error == ENOSPC || error == EDQUOT ? Nembrik::SyncStatusEvent::ClientQuotaExceeded
                                              : Nembrik::SyncStatusEvent::FatalError;
}

std::vector<GetOpt::Option> optionTable()
{
    return {
        {"-r", "--refresh", false},     {"-l", "--login", false},        {"-u", "--username", true},
        {"-p", "--password", true},     {"-s", "--serverurl", true},     {"-m", "--mount-drive", false},
        {"-G", "--drive-guid", true},   {"-V", "--drive-volume", true},  {"-M", "--mount-point", true},
        {"-L", "--drive-label", true},  {"-v", "--verbose", false},      {"-f", "--magic-folder", true},
    };
}

std::string versionLine(const BrandingInterface *brand)
{
    return brand->getApplicationName().toStdString() + "-sync " + brand->getVersion().toStdString() + " ("
        + brand->getBuildNumber().toStdString() + ")";
}

int run(int argc, char **argv, QCoreApplication &app, const BrandingInterface *brand)
{
    auto singleApp = makeSingleAppHandler(brand);
    if (singleApp->lockFileError() != 0)
        return lockFileFailure(*singleApp);
    if (singleApp->isRunning()) {
        if (app.arguments().contains(QStringLiteral("--cancel")))
            return singleApp->sendCancelRefresh() ? 1 : 2;
        // Two passes over one root folder and one set of stores would undo each other's work:
        // wait a moment for a short-lived instance to let go, else leave the stores alone.
        QDeadlineTimer deadline(kLockWaitMs);
        while (singleApp->isRunning() && !deadline.hasExpired()) {
            singleApp.reset();
            QThread::msleep(100);
            singleApp = makeSingleAppHandler(brand);
        }
        if (singleApp->lockFileError() != 0)
            return lockFileFailure(*singleApp);
        if (singleApp->isRunning()) {
            LOG(ERROR) << "main: another sync process is running: exiting...";
            return Nembrik::SyncStatusEvent::GenericError;
        }
    }

    std::unique_ptr<ClientConfig> config(
        ClientConfig::getInstance(AppConfig::getAppContext(brand), AppConfig::getAuthType(brand)));
    if (!config) {
        LOG(ERROR) << "Can't get client configuration: exiting...";
        return Nembrik::SyncStatusEvent::GenericError;
    }
    config->setClientVersion(brand->getVersion().toStdString());

    LOG(INFO) << kStars;
    LOG(INFO) << versionLine(brand);
    LOG(INFO) << "Server account name: " << config->getUserId();
    LOG(INFO) << "Server url: " << config->getSyncUrl();
    LOG(INFO) << kStars;

    GetOpt::OptionParser parser(optionTable());
    if (argc < 2) {
        LOG(INFO) << "No arguments specified for refresh: exiting...";
        return Nembrik::SyncStatusEvent::GenericError;
    }
    if (!parser.parse(argv)) {
        LOG(ERROR) << "Error parsing options: " << parser.errorMessage();
        return Nembrik::SyncStatusEvent::GenericError;
    }
    if (!config->isLoggedIn()) {
        LOG(ERROR) << "user is currently set as logged out: interrupting sync";
        return Nembrik::SyncStatusEvent::InvalidCredential;
    }
    if (!parser.isSet("-r"))
        return Nembrik::SyncStatusEvent::Success;
    if (config->getRootFolderPath().empty()) {
        LOG(ERROR) << "main" << ": Root folder path in unset: cannot start refresh";
        return Nembrik::SyncStatusEvent::GenericError;
    }

    int status;
    {
        auto factory = std::make_unique<KEP::CoreFactory>(*config);
        auto engine = factory->getFileSystemSync();
        Nembrik::QNotificationChannel channel(AppConfig::getSyncNotificationServerName(brand));
        auto notificationManager = std::make_unique<Nembrik::QSyncProcessNotificationManager>(channel);
        QPointer<RefreshThread> thread = new RefreshThread(*config, std::move(notificationManager), std::move(engine));
        QObject::connect(thread.data(), &QThread::finished, thread.data(), &QObject::deleteLater);
        // Posted, so that a pass that ends before exec() still ends the loop.
        QObject::connect(thread.data(), &RefreshThread::refreshCompleted, [&app](Nembrik::SyncStatusEvent::Status result) {
            QMetaObject::invokeMethod(&app, [result] { QCoreApplication::exit(result); }, Qt::QueuedConnection);
        });
        CancelRefreshHandler cancelHandler(config.get());
        QObject::connect(singleApp.get(), &SingleAppHandler::cancelRefreshReceived, &cancelHandler,
                         &CancelRefreshHandler::cancelRefresh);
        thread->start(QThread::InheritPriority);
        status = QCoreApplication::exec();
        // The thread deletes itself once finished; the notification manager goes with it and
        // must not outlive the channel.
        if (thread)
            thread->wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        LOG(INFO) << kStars;
        LOG(INFO) << versionLine(brand);
        LOG(INFO) << "Refresh ended with status " << Nembrik::syncStatusToString(status);
        LOG(INFO) << kStars << "\n";
    }
    config.reset();
    singleApp.reset();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BrandingInterface *brand = loadBrandingPlugin(QStringLiteral("brand"));
    if (!brand)
        return Nembrik::SyncStatusEvent::GenericError;

    configureLogging(AppConfig::getLogsFolder(brand) + "synclog.txt");
    setLogMaxFileSize(kMaxLogFileSize);
    setLogMaxBackups(kLogBackups);

    const int status = run(argc, argv, app, brand);
    el::Loggers::flushAll();
    return status;
}
