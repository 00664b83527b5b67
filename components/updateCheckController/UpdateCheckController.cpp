/*
 * Drives the update cycle: a timer starts a check, a newer version leads to a download, and a
 * package whose signature verifies is offered by updatePackageAvailable. m_state admits one cycle
 * at a time, so each way out of a check or download must bring it back to Idle. m_stopped makes
 * the completion handlers drop results that arrive after stop(). A package already in the spool is
 * offered without a new download if it is ready and its signature verifies.
 */
#include "components/updateCheckController/UpdateCheckController.h"

#include "app/common/BrandingInterface.h"
#include "components/updateCheckController/QNetworkUpdateHttpClient.h"
#include "components/upgradeManager/PackageSignature.h"
#include "components/upgradeManager/UpdatePackageDownloadManager.h"
#include "components/upgradeManager/UpdatePackageSpoolManager.h"
#include "core/ClientConfig.h"
#include "utils/Logging.h"

#include <QFile>
#include <QVersionNumber>

// Without a brand the key is empty, signature verification fails, and so no package is offered.
UpdateCheckController::UpdateCheckController(ClientConfig &config, const BrandingInterface *brand, QObject *parent)
    : QObject(parent), m_config(config),
      m_appVersion(brand ? brand->getVersion().toStdString() : std::string()),
      m_publicKey(brand ? brand->getUpdatePublicKey() : QString())
{
    // Registration lets these types travel through queued signal connections.
    qRegisterMetaType<UpdateCheckStatusInfo>();
    qRegisterMetaType<UpdatePackageInfo>();
    qRegisterMetaType<UpdateHttpResult>();
    m_checker = std::make_unique<UpdateChecker>(checkUrl(), new QNetworkUpdateHttpClient);
    connect(&m_timer, &QTimer::timeout, this, &UpdateCheckController::performCheck);
    connect(m_checker.get(), &UpdateChecker::updateCheckCompleted, this,
            &UpdateCheckController::handleUpdateCheckCompleted);
}

UpdateCheckController::~UpdateCheckController()
{
    stop();
    // A download cancelled by stop() has already cleared m_download, and deleting a null pointer
    // does nothing.
    delete m_download;
}

std::string UpdateCheckController::checkUrl() const
{
    return m_config.getSyncUrl() + "/sapi/profile/client?action=get-update-info&component="
           + ClientConfig::getPlatformName();
}

bool UpdateCheckController::start()
{
    if (m_timerStarted)
        return false;
    // This only arms the timer: its first check comes a full interval later, so an earlier one
    // needs a direct performCheck().
    m_timer.start(m_interval);
    m_timerStarted = true;
    return true;
}

void UpdateCheckController::performCheck()
{
    if (m_state != Idle) {
        LOG(INFO) << "Upgrade check request already running: discarding request";
        return;
    }
    LOG(INFO) << "Checking for upgrade...";
    m_stopped = false;
    // Set before check() so that a result delivered during the call finds the right state and is
    // not overwritten afterwards.
    m_state = CheckRunning;
    m_checker->setUrl(checkUrl());
    if (!m_checker->check())
        m_state = Idle;
}

void UpdateCheckController::stop()
{
    LOG(INFO) << "Stopping upgrade checker...";
    // Set first, because cancelling a download runs its handlers inside this call.
    m_stopped = true;
    if (m_timer.isActive()) {
        LOG(INFO) << "Stopping update controller poll timer...";
        m_timer.stop();
    }
    if (m_state == CheckRunning) {
        LOG(INFO) << "Canceling upgrade check";
        m_checker->stop();
    }
    if (m_state == DownloadRunning && m_download) {
        LOG(DEBUG) << "Canceling upgrade package download";
        m_download->stop();
    }
    // Needed here because an aborted check reports no result and the cancel handler of a download
    // leaves the state alone.
    m_state = Idle;
    m_timerStarted = false;
}

void UpdateCheckController::handleUpdateCheckCompleted(UpdateCheckStatusInfo updateInfo)
{
    if (m_stopped) {
        m_state = Idle;
        return;
    }
    if (updateInfo.status != UpdateCheckStatusInfo::Success) {
        LOG(ERROR) << "Upgrade check completed with error code: " << updateInfo.status;
        m_state = Idle;
        return;
    }
    LOG(INFO) << "Upgrade check successfully completed";
    checkActionOnUpdate(updateInfo.receipt);
}

bool UpdateCheckController::isSigned(const UpdatePackageSpoolManager &spool) const
{
    return PackageSignature::verify(QString::fromStdString(spool.packagePath()),
                                    QString::fromStdString(spool.signaturePath()), m_publicKey);
}

void UpdateCheckController::checkActionOnUpdate(const UpdateCheckReceipt &receipt)
{
    m_lastVersion = receipt.version;
    LOG(INFO) << "Received upgrade check recepit for version " << receipt.version
              << " (current app version: " << m_appVersion << ")";
    const UpdatePackageSpoolManager spool(m_config, receipt);
    // Versions compare number by number, so 10.2 is newer than 9.9 although it sorts lower as
    // text. Text that does not begin with a number gives a null version, which is never newer.
    const bool newer = QVersionNumber::compare(QVersionNumber::fromString(QString::fromStdString(receipt.version)),
                                               QVersionNumber::fromString(QString::fromStdString(m_appVersion))) > 0;
    if (!newer) {
        if (!spool.removeSpoolFolder())
            LOG(WARNING) << "Unable to remove upgrade spool folder";
        m_state = Idle;
        return;
    }
    if (!spool.isValid()) {
        LOG(ERROR) << "Upgrade receipt refused: the version or the package name is not a plain name";
        m_state = Idle;
        return;
    }
    if (spool.isPackageReady() && isSigned(spool)) {
        // The state becomes Idle only after the signal, so a directly connected slot that calls
        // performCheck() is turned away.
        emit updatePackageAvailable({receipt.version, spool.packagePath(), std::string()});
        m_state = Idle;
        return;
    }
    if (m_download) {
        LOG(INFO) << "Upgrade package download request already scheduled: skipping action";
        m_state = DownloadRunning; // that download's end sets the state; the check must not stay running
        return;
    }
    m_download = new UpdatePackageDownloadManager(receipt, spool, this);
    // A failed start() emits no end signal, so the object is deleted and the state reset right
    // here.
    if (!m_download->start()) {
        LOG(ERROR) << "Upgrade package download failed";
        delete m_download;
        m_download = nullptr;
        m_state = Idle;
        return;
    }
    connect(m_download, &UpdatePackageDownloadManager::updatePackageDownloadCompleted, this,
            &UpdateCheckController::handleUpdatePackageDownloadCompleted);
    // The sender is still running its own code when this is called, hence deleteLater() instead of
    // delete.
    connect(m_download, &UpdatePackageDownloadManager::updatePackageDownloadCanceled, this, [this] {
        m_download->deleteLater();
        m_download = nullptr;
    });
    m_state = DownloadRunning;
}

void UpdateCheckController::handleUpdatePackageDownloadCompleted(bool success)
{
    UpdatePackageDownloadManager *download = m_download;
    m_download = nullptr;
    if (download)
        download->deleteLater();
    if (m_stopped) {
        m_state = Idle;
        return;
    }
    // The object is still alive here, since deleteLater() takes effect only back in the event
    // loop.
    const std::string path = download ? download->destinationPath() : std::string();
    // The downloader checks only status and size; this test decides whether the package is
    // offered.
    if (success && !PackageSignature::verify(QString::fromStdString(path), QString::fromStdString(path) + ".sig",
                                             m_publicKey)) {
        LOG(ERROR) << "Upgrade package signature does not verify: package removed";
        QFile::remove(QString::fromStdString(path));
        QFile::remove(QString::fromStdString(path) + ".sig");
        success = false;
    }
    if (success)
        emit updatePackageAvailable({m_lastVersion, path, std::string()});
    else
        LOG(ERROR) << "Upgrade download failed";
    m_state = Idle;
}
