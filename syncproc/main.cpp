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
#include "platform/device/ProcessHeap.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <cstdio>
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

std::vector<GetOpt::Option> optionTable()
{
    return {
        {"-r", "--refresh", false},     {"-l", "--login", false},        {"-u", "--username", true},
        {"-p", "--password", true},     {"-s", "--serverurl", true},     {"-m", "--mount-drive", false},
        {"-G", "--drive-guid", true},   {"-V", "--drive-volume", true},  {"-M", "--mount-point", true},
        {"-L", "--drive-label", true},  {"-v", "--verbose", false},      {"-f", "--magic-folder", true},
    };
}

// Written on standard error for an option error, before anything is created: the options and what
// the exit code says.
void printUsage(const std::string &program, const std::vector<GetOpt::Option> &options)
{
    std::string text = "usage: " + program + " --refresh | --cancel\n"
                       "  --refresh runs one sync pass of the root folder; --cancel stops the pass that runs.\n"
                       "options (every option but --refresh is accepted and has no effect):\n";
    for (const GetOpt::Option &option : options)
        text += "  " + option.shortName + ", " + option.longName + (option.takesArgument ? " VALUE" : "") + "\n";
    text += "exit code: the sync status of the pass\n";
    for (int status = Nembrik::SyncStatusEvent::Success; status <= Nembrik::SyncStatusEvent::RootFolderCacheError;
         ++status) {
        if (status == Nembrik::SyncStatusEvent::Canceling || status == Nembrik::SyncStatusEvent::FirstRefreshStart
            || status == Nembrik::SyncStatusEvent::FirstRefreshSuccess
            || status == Nembrik::SyncStatusEvent::PropagateChangeStart)
            continue; // progress statuses, never the end of a pass
        text += (status < 10 ? "   " : "  ") + std::to_string(status) + "  " + Nembrik::syncStatusToString(status);
        if (status == Nembrik::SyncStatusEvent::Success)
            text += " (also: no --refresh given, or the cancel request delivered)";
        else if (status == Nembrik::SyncStatusEvent::GenericError)
            text += " (also: an option error, no configuration or root folder, cancel not delivered)";
        else if (status == Nembrik::SyncStatusEvent::InvalidCredential)
            text += " (also: the user is logged out)";
        text += "\n";
    }
    std::fputs(text.c_str(), stderr);
}

// One line on standard error for an ending that is not success; the details are in the log.
class EndReport {
public:
    explicit EndReport(std::string program) : m_program(std::move(program)) {}
    void setLogFile(std::string path) { m_logFile = std::move(path); }
    const std::string &program() const { return m_program; }
    void operator()(const std::string &what) const
    {
        const std::string line = m_program + ": " + what + (m_logFile.empty() ? "" : " (log: " + m_logFile + ")") + "\n";
        std::fputs(line.c_str(), stderr);
    }

private:
    std::string m_program;
    std::string m_logFile;
};

// The lock file could not be written: a full or read-only configuration folder, not another pass.
int lockFileFailure(const SingleAppHandler &handler, const EndReport &report)
{
    const int error = handler.lockFileError();
    const std::string path = handler.lockFilePath().toStdString();
    LOG(ERROR) << "main: cannot write the lock file " << Nembrik::LogUtils::obfuscatePath(path) << ": "
               << std::strerror(error) << ": exiting...";
    report("cannot write the lock file " + path + ": " + std::strerror(error) + ": no pass");
    return error == ENOSPC || error == EDQUOT ? Nembrik::SyncStatusEvent::ClientQuotaExceeded
                                              : Nembrik::SyncStatusEvent::FatalError;
}

std::string versionLine(const BrandingInterface *brand)
{
    return brand->getApplicationName().toStdString() + "-sync " + brand->getVersion().toStdString() + " ("
        + brand->getBuildNumber().toStdString() + ")";
}

int run(int argc, char **argv, QCoreApplication &app, const BrandingInterface *brand, const EndReport &report)
{
    auto singleApp = makeSingleAppHandler(brand);
    if (singleApp->lockFileError() != 0)
        return lockFileFailure(*singleApp, report);
    if (singleApp->isRunning()) {
        if (app.arguments().contains(QStringLiteral("--cancel"))) {
            if (singleApp->sendCancelRefresh())
                return Nembrik::SyncStatusEvent::Success;
            report("the running sync process did not take the cancel request");
            return Nembrik::SyncStatusEvent::GenericError;
        }
        // Two passes over one root folder and one set of stores would undo each other's work:
        // wait a moment for a short-lived instance to let go, else leave the stores alone.
        QDeadlineTimer deadline(kLockWaitMs);
        while (singleApp->isRunning() && !deadline.hasExpired()) {
            singleApp.reset();
            QThread::msleep(100);
            singleApp = makeSingleAppHandler(brand);
        }
        if (singleApp->lockFileError() != 0)
            return lockFileFailure(*singleApp, report);
        if (singleApp->isRunning()) {
            LOG(ERROR) << "main: another sync process is running: exiting...";
            report("another sync process is running: no pass");
            return Nembrik::SyncStatusEvent::GenericError;
        }
    }

    std::unique_ptr<ClientConfig> config(
        ClientConfig::getInstance(AppConfig::getAppContext(brand), AppConfig::getAuthType(brand)));
    if (!config) {
        LOG(ERROR) << "Can't get client configuration: exiting...";
        report("cannot read the client configuration");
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
        report("no arguments: --refresh runs a sync pass, --help lists the options");
        return Nembrik::SyncStatusEvent::GenericError;
    }
    if (!parser.parse(argv)) {
        LOG(ERROR) << "Error parsing options: " << parser.errorMessage();
        if (app.arguments().contains(QStringLiteral("--cancel")))
            printUsage(report.program(), optionTable()); // not shown before: no pass was running
        report("error in the options: " + parser.errorMessage());
        return Nembrik::SyncStatusEvent::GenericError;
    }
    if (!config->isLoggedIn()) {
        LOG(ERROR) << "user is currently set as logged out: interrupting sync";
        report("the user is logged out: no pass");
        return Nembrik::SyncStatusEvent::InvalidCredential;
    }
    if (!parser.isSet("-r"))
        return Nembrik::SyncStatusEvent::Success;
    if (config->getRootFolderPath().empty()) {
        LOG(ERROR) << "main" << ": Root folder path in unset: cannot start refresh";
        report("no root folder is set: no pass");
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
        if (status != Nembrik::SyncStatusEvent::Success)
            report("the sync pass ended with status " + std::to_string(status) + " ("
                   + Nembrik::syncStatusToString(status) + ")");
    }
    config.reset();
    singleApp.reset();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread: a pass drops lists of the whole tree phase by phase (ProcessHeap.h).
    Nembrik::ProcessHeap::tuneForPhases();
    QCoreApplication app(argc, argv);
    const std::string program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    EndReport report(program);
    {
        // The parse of record comes after the configuration (an option error is logged); this one
        // only shows the usage before any file is written. "--cancel" is an option only while a
        // pass runs, which is not known yet.
        GetOpt::OptionParser preview(optionTable());
        if (argc >= 2 && !app.arguments().contains(QStringLiteral("--cancel")) && !preview.parse(argv))
            printUsage(program, optionTable());
    }
    const BrandingInterface *brand = loadBrandingPlugin(QStringLiteral("brand"));
    if (!brand) {
        report("no branding plug-in in " + QCoreApplication::applicationDirPath().toStdString() + "/brand");
        return Nembrik::SyncStatusEvent::GenericError;
    }

    const std::string logFile = AppConfig::getLogsFolder(brand) + "synclog.txt";
    configureLogging(logFile);
    setLogMaxFileSize(kMaxLogFileSize);
    setLogMaxBackups(kLogBackups);
    report.setLogFile(logFile);

    const int status = run(argc, argv, app, brand, report);
    el::Loggers::flushAll();
    return status;
}
