/*
 * Checks a package file against its detached signature and starts it as a detached process,
 * refusing when the file is missing or the signature does not verify.
 */
#include "components/upgradeManager/WindowsUpgradeManager.h"

#include "app/common/BrandingInterface.h"
#include "components/upgradeManager/PackageSignature.h"
#include "utils/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

WindowsUpgradeManager::WindowsUpgradeManager(QString publicKey, QObject *parent)
    : UpgradeManager(parent), m_publicKey(std::move(publicKey))
{
}

bool WindowsUpgradeManager::performUpgradeActions(const std::string &packagePath)
{
    const QString given = QString::fromStdString(packagePath);
    // Links are resolved once, so the file that is verified is also the path that is started. The
    // result is empty when the file does not exist.
    const QString canonical = QFileInfo(given).canonicalFilePath();
    if (canonical.isEmpty()) {
        LOG(ERROR) << "Upgrade package " << packagePath << " does not exists";
        return false;
    }
    // The signature is looked up beside the path as given, not beside the resolved target of a
    // link.
    if (!PackageSignature::verify(canonical, given + ".sig", m_publicKey)) {
        LOG(ERROR) << "Upgrade package " << packagePath << " has no valid signature: not started";
        return false;
    }
    // The existing permissions are kept and only the owner's read and execute bits are added.
    QFile::setPermissions(canonical, QFile::permissions(canonical) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return QProcess::startDetached(canonical, {});
}

std::unique_ptr<UpgradeManager> createUpgradeManager(const BrandingInterface *brand)
{
    return std::make_unique<WindowsUpgradeManager>(brand ? brand->getUpdatePublicKey() : QString());
}
