/*
 * Asks for confirmation, then removes a folder's shared link in two steps: on the server first, in
 * the local store after. A press on Remove goes through the base class's runRequest(), which calls
 * removeLink() on a pool thread while the main thread draws the busy box and then blocks. The
 * returned status decides between closing with a success signal and the base class's error
 * handling.
 */
#include "widgets/dialogs/MakePrivateConfirmationDialog.h"

#include "app/common/BrandingInterface.h"
#include "core/CoreUtils.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"
#include "utils/LogUtils.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Nembrik::DVRequestStatus;

MakePrivateConfirmationDialog::MakePrivateConfirmationDialog(
    const QString &itemPath, KEP::CoreUtils *coreUtils, const BrandingInterface *brand,
    ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent), m_itemPath(itemPath),
      m_coreUtils(coreUtils)
{
    setObjectName("MakePrivateConfirmationDialog");
    resize(289, 108);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName("m_iconLabel");
    m_iconLabel->setFixedSize(64, 64);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setPixmap(brand->getAppIconPixmap());
    m_descLabel = new QLabel(this);
    m_descLabel->setObjectName("m_descLabel");
    m_descLabel->setWordWrap(true);
    // dirName() yields the last path component, so "/docs/plans" is shown as "plans".
    m_descLabel->setText(tr("Are you sure you want to remove the shared link to '{itemName}'?\n"
                            "You may share this item again at any time")
                             .replace("{itemName}", QDir(itemPath).dirName()));
    row->addWidget(m_iconLabel);
    row->addWidget(m_descLabel);
    layout->addLayout(row);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(m_buttonBox);

    setWindowTitle(brand->getApplicationName() + " - " + tr("Make it private"));
    createDefaultButton(m_buttonBox, tr("Remove"));
    createNoDefaultButton(m_buttonBox, tr("Cancel"));
    resize(sizeHint());
}

// Runs on a pool thread, so it must not touch widgets. A null m_coreUtils and a path without an id
// take the same exit, before any request is sent.
DVRequestStatus MakePrivateConfirmationDialog::removeLink()
{
    const std::string path = m_itemPath.toStdString();
    const std::string guid = m_coreUtils ? m_coreUtils->getItemGuid(path) : std::string();
    if (guid.empty()) {
        // Without the folder's id nothing was removed: reporting success would tell the user
        // the link is gone while it still works.
        LOG(ERROR) << "MakePrivateConfirmationDialog::removeLink: item not found in store: "
                   << Nembrik::LogUtils::obfuscatePath(path);
        return DVRequestStatus::FolderNotFound;
    }
    // The store is changed only after the server has agreed, so a failed request leaves the stored
    // link id in place for another try.
    const DVRequestStatus status = requestManager().deleteFolderLink(guid);
    if (status != DVRequestStatus::Success)
        return status;
    // A store failure is logged but the call still returns Success, because the link is already
    // gone on the server.
    if (!m_coreUtils->updateFolderLinkId(path, -1))
        LOG(ERROR) << "Error while updating link id in store";
    return DVRequestStatus::Success;
}

void MakePrivateConfirmationDialog::acceptButtonPressed()
{
    const DVRequestStatus status = runRequest("User confirmed make private operation",
                                              [this] { return removeLink(); }, Wait::DrawThenBlock);
    if (status == DVRequestStatus::Success) {
        // Emitted before accept(), so directly connected receivers run while the dialog is still
        // open.
        emit deleteFolderLinkSuccess(m_itemPath);
        accept();
    } else {
        handleRequestError(status);
    }
}

void MakePrivateConfirmationDialog::cancelButtonPressed()
{
    LOG(INFO) << "User cancelled Make private operation";
    reject();
}
