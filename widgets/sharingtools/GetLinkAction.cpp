/*
 * Turns a local path into a shareable link through one of three actions, picked by what lies at
 * the path. The two plain actions share one execute(), which runs their request() on a pool
 * thread, blocks until it returns and then reports by signal. The secure action leaves the request
 * to a dialog it owns and passes the dialog's signals on as its own, so a caller connects to each
 * kind in the same way.
 */
#include "widgets/sharingtools/GetLinkAction.h"

#include "components/accountchecks/FeatureHelper.h"
#include "core/CoreUtils.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/LinkInfo.h"
#include "dovaris/LinkPermissions.h"
#include "utils/FileSystem.h"
#include "widgets/sharingtools/SecureLinkDialog.h"

#include <QtConcurrent>

using Nembrik::DVRequestStatus;

PlainGetLinkAction::PlainGetLinkAction(const QString &path, KEP::CoreUtils *coreUtils,
                                       std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_coreUtils(coreUtils), m_requestManager(std::move(requestManager)), m_path(path)
{
}

PlainGetLinkAction::~PlainGetLinkAction() = default;

void PlainGetLinkAction::execute()
{
    m_busy = true;
    std::string url;
    const std::string path = m_path.toStdString();
    // The lambda may hold url and path by reference because result() blocks here until it has
    // finished; without that wait the pool thread could use dead locals.
    const DVRequestStatus result = QtConcurrent::run([this, &url, &path] { return request(path, url); }).result();
    // Cleared before a signal goes out, so a slot that asks isBusy() sees an idle action.
    m_busy = false;
    if (result == DVRequestStatus::AccessDenied) {
        emit logoutRequest();
        return;
    }
    // A failed request can still have written url, as the folder request copies it whatever the
    // status, so only Success lets it through.
    emit getLinkRequestCompleted(result, m_path,
                                 result == DVRequestStatus::Success ? QString::fromStdString(url) : QString());
}

DVRequestStatus MediaGetLinkAction::request(const std::string &path, std::string &url)
{
    return m_requestManager->getMediaLink(url, {m_coreUtils->getItemGuid(path)});
}

DVRequestStatus FolderGetLinkAction::request(const std::string &path, std::string &url)
{
    Nembrik::LinkInfo info;
    info.id = -1;
    const DVRequestStatus status =
        m_requestManager->saveFolderLink(info, m_coreUtils->getItemGuid(path), false, Nembrik::LinkPermissions());
    url = info.url;
    // After a failed save the store is not touched, so the placeholder id of -1 is not written
    // there by that path.
    if (status == DVRequestStatus::Success)
        m_coreUtils->updateFolderLinkId(path, info.id);
    return status;
}

FolderGetSecureLinkAction::FolderGetSecureLinkAction(const QString &path, const BrandingInterface *brand,
                                                     KEP::CoreUtils *coreUtils, ClientConfig *config,
                                                     std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_coreUtils(coreUtils),
      m_dialog(std::make_unique<SecureLinkDialog>(path, coreUtils, brand, config, std::move(requestManager)))
{
    connect(m_dialog.get(), &SecureLinkDialog::getLinkRequestCompleted, this,
            &GetLinkActionInterface::getLinkRequestCompleted);
    connect(m_dialog.get(), &RequestDialog::logoutRequest, this, &GetLinkActionInterface::logoutRequest);
}

FolderGetSecureLinkAction::~FolderGetSecureLinkAction() = default;

bool FolderGetSecureLinkAction::isBusy() const
{
    return m_dialog->isBusy();
}

void FolderGetSecureLinkAction::close()
{
    m_dialog->close();
}

void FolderGetSecureLinkAction::execute()
{
    // show() returns at once, so the dialog is already visible when loading opens its busy box
    // over it.
    m_dialog->show();
    m_dialog->loadLinkPermissions();
}

std::unique_ptr<GetLinkActionInterface>
createGetLinkAction(const QString &path, const BrandingInterface *brand, KEP::CoreUtils *coreUtils,
                    ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                    const FeatureHelper *featureHelper)
{
    if (Nembrik::FileSystem::folderExists(path.toStdString())) {
        // A null featureHelper counts as the feature being off.
        if (featureHelper && featureHelper->isFeatureActive("securelinks"))
            return std::make_unique<FolderGetSecureLinkAction>(path, brand, coreUtils, config,
                                                               std::move(requestManager));
        return std::make_unique<FolderGetLinkAction>(path, coreUtils, std::move(requestManager));
    }
    return std::make_unique<MediaGetLinkAction>(path, coreUtils, std::move(requestManager));
}
