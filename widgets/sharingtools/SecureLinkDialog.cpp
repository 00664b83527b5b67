/*
 * Drives a form for a folder link's expiry and password. The form is first filled from the link
 * the server has, then read back by permissions() when the user asks for the link, and sent with
 * the save request on a pool thread. Whether the loaded link had a password is remembered, because
 * it decides if an empty password field is acceptable and what is sent for it. Loading has to come
 * before the user edits, since it overwrites the controls. A saved link is announced by signal
 * after the dialog closes.
 */
#include "widgets/sharingtools/SecureLinkDialog.h"

#include "app/common/BrandingInterface.h"
#include "core/ClientConfig.h"
#include "core/CoreUtils.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/FolderLink.h"
#include "dovaris/LinkInfo.h"
#include "utils/FileSystem.h"
#include "utils/Logging.h"
#include "widgets/dialogs/ProgressDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent>

using Nembrik::DVRequestStatus;

namespace {
// Converts between the days in the spin box and the minutes in LinkPermissions.
constexpr uint32_t kMinutesPerDay = 1440;
}

SecureLinkDialog::SecureLinkDialog(const QString &path, KEP::CoreUtils *coreUtils, const BrandingInterface *brand,
                                   ClientConfig *config,
                                   std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent), m_path(path), m_coreUtils(coreUtils)
{
    setObjectName("SecureLinkDialog");
    resize(409, 155);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    m_descLabel = new QLabel(this);
    m_descLabel->setObjectName("m_descLabel");
    // The text contains a folder name, which could hold characters that a rich-text label would
    // take for markup.
    m_descLabel->setTextFormat(Qt::PlainText);
    auto *grid = new QGridLayout;
    grid->setObjectName("gridLayout_2");
    m_expireCheckBox = new QCheckBox(this);
    m_expireCheckBox->setObjectName("m_expireCheckBox");
    m_expireCheckBox->setMinimumHeight(25);
    m_expireSpinBox = new QSpinBox(this);
    m_expireSpinBox->setObjectName("m_expireSpinBox");
    // Starts at 1 because an expiry of 0 means none, which the unchecked box expresses. The top
    // value gives 99999 * 1440 = 143998560 minutes, which fits in uint32_t.
    m_expireSpinBox->setRange(1, 99999);
    m_passwdCheckBox = new QCheckBox(this);
    m_passwdCheckBox->setObjectName("m_passwdCheckBox");
    m_passwdCheckBox->setMinimumHeight(25);
    m_passwdLineEdit = new QLineEdit(this);
    m_passwdLineEdit->setObjectName("m_passwdLineEdit");
    m_passwdLineEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_expireCheckBox, 0, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    grid->addWidget(m_expireSpinBox, 0, 2);
    grid->addWidget(m_passwdCheckBox, 1, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    grid->addWidget(m_passwdLineEdit, 1, 2);
    m_passwordHintLabel = new QLabel(this);
    m_passwordHintLabel->setObjectName("m_passwordHintLabel");
    m_passwordHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_passwordHintLabel->setWordWrap(true);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(m_descLabel);
    layout->addLayout(grid);
    layout->addWidget(m_passwordHintLabel);
    layout->addWidget(m_buttonBox);

    setWindowTitle(brand->getApplicationName() + " - " + tr("Link permissions"));
    m_descLabel->setText(tr("Apply permissions to {itemName}").replace("{itemName}", itemName()));
    m_passwdLineEdit->setPlaceholderText(tr("Password"));
    m_passwdCheckBox->setText(tr("Require password"));
    m_expireCheckBox->setText(tr("Disable this link in day(s)"));
    m_passwordHintLabel->setText(tr("Password must be 8-32 characters long, include at least 1 digit, "
                                    "1 lowercase letter and 1 uppercase letter"));
    m_getLinkButton = createDefaultButton(m_buttonBox, tr("Get link"));
    createNoDefaultButton(m_buttonBox, tr("Cancel"));

    connect(m_expireCheckBox, &QCheckBox::stateChanged, this,
            [this](int state) { m_expireSpinBox->setEnabled(state == Qt::Checked); });
    connect(m_passwdLineEdit, &QLineEdit::textChanged, this, &SecureLinkDialog::updateOkButton);
    connect(m_passwdCheckBox, &QCheckBox::stateChanged, this, [this](int state) {
        // The field must be switched first: updateOkButton() reads its enabled state, not the
        // checkbox.
        m_passwdLineEdit->setEnabled(state == Qt::Checked);
        updateOkButton();
    });
    // stateChanged fires only on a change, so the starting state of both fields has to be set by
    // hand.
    m_expireSpinBox->setEnabled(m_expireCheckBox->isChecked());
    m_passwdLineEdit->setEnabled(m_passwdCheckBox->isChecked());
    updateOkButton();
    adjustSize();
}

SecureLinkDialog::~SecureLinkDialog() = default;

QString SecureLinkDialog::itemName() const
{
    return QString::fromStdString(Nembrik::FileSystem::getFileName(m_path.toStdString()));
}

void SecureLinkDialog::updateOkButton()
{
    // A disabled field stands for no password being required. For a link that had a password, an
    // empty field is fine, as it means keeping the old one.
    m_getLinkButton->setEnabled(
        !(m_passwdLineEdit->isEnabled() && m_passwdLineEdit->text().isEmpty() && !m_hadPassword));
}

void SecureLinkDialog::loadLinkPermissions()
{
    const std::string guid = m_coreUtils ? m_coreUtils->getItemGuid(m_path.toStdString()) : std::string();
    // A null m_coreUtils ends up here too, as it yields an empty guid.
    if (guid.empty()) {
        showErrorMessage(tr("Error while getting link information. Try again later"));
        reject();
        return;
    }
    m_busy = true;
    ProgressDialog busy(this);
    busy.setLabelText(tr("Getting link information, please wait..."));
    busy.open();
    LOG(INFO) << "Getting link permissions information for folder " << guid;
    // The request waits in a local event loop on this thread, so the busy box keeps painting.
    std::vector<Nembrik::FolderLink> links;
    const DVRequestStatus status = requestManager().getFolderLinksByFolderIds({guid}, links);
    busy.close();
    m_busy = false;
    if (status != DVRequestStatus::Success) {
        handleRequestError(status);
        reject();
        return;
    }
    // With no link yet, the form keeps its starting state: no expiry and no password.
    if (links.empty())
        return;
    const Nembrik::FolderLink &link = links.front();
    m_expireCheckBox->setChecked(link.permissions.expires != 0);
    // The spin box shows the link's own expiry, so that "Get link" without a change keeps it
    // (rounded up to whole days) instead of replacing it by the form's default.
    if (link.permissions.expires != 0) {
        // Rounds up: 1441 minutes give (1441 + 1439) / 1440 = 2 days, while 1440 minutes stay 1
        // day.
        const uint32_t days = (link.permissions.expires + kMinutesPerDay - 1) / kMinutesPerDay;
        m_expireSpinBox->setValue(int(std::min<uint32_t>(days, uint32_t(m_expireSpinBox->maximum()))));
    }
    m_hadPassword = link.permissions.hasPassword;
    m_passwdCheckBox->setChecked(m_hadPassword);
    if (m_hadPassword) {
        // An empty field that shows mask characters: the existing password stays unless replaced.
        m_passwdLineEdit->setText(m_passwdLineEdit->placeholderText());
        // displayText() returns mask characters only because the echo mode is Password. Their
        // number comes from the placeholder word, so it says nothing about the real password's
        // length.
        m_passwdLineEdit->setPlaceholderText(m_passwdLineEdit->displayText());
        m_passwdLineEdit->clear();
    }
    updateOkButton();
}

Nembrik::LinkPermissions SecureLinkDialog::permissions() const
{
    Nembrik::LinkPermissions permissions;
    permissions.expires = m_expireCheckBox->isChecked() ? uint32_t(m_expireSpinBox->value()) * kMinutesPerDay : 0;
    const bool required = m_passwdCheckBox->isChecked();
    const QString text = m_passwdLineEdit->text();
    // hasPassword is not a copy of the checkbox. Typed text with the box checked gives true and
    // that text; a loaded password with the box cleared gives true and an empty password; a loaded
    // password with the box checked and the field empty gives false and an empty password.
    permissions.hasPassword = (required && !text.isEmpty()) || (m_hadPassword && !required);
    permissions.password = required ? text.toStdString() : std::string();
    return permissions;
}

void SecureLinkDialog::acceptButtonPressed()
{
    // An empty field stands for keeping the loaded password, so there is no text to test.
    if (m_passwdCheckBox->isChecked() && !m_passwdLineEdit->text().isEmpty()) {
        const QRegExp rule(QString::fromStdString(ClientConfig::getPasswordRulePattern()), Qt::CaseSensitive);
        // exactMatch() wants the whole text to fit the pattern; a fitting part inside a longer
        // text is not enough.
        if (!rule.exactMatch(m_passwdLineEdit->text())) {
            showErrorMessage(tr("Password too weak. Please try again"));
            return;
        }
    }
    requestLink();
}

void SecureLinkDialog::requestLink()
{
    m_busy = true;
    ProgressDialog busy(this);
    busy.setLabelText(tr("Getting link of {itemName}, please wait...").replace("{itemName}", itemName()));
    busy.open();
    // future.result() below blocks this thread without running an event loop, so the busy box gets
    // its chance to paint now.
    QCoreApplication::processEvents();

    // Read here and copied into the lambda, because widgets may be used only on the GUI thread.
    // path and url can go by reference, since result() waits for the worker to finish.
    const Nembrik::LinkPermissions linkPermissions = permissions();
    const std::string path = m_path.toStdString();
    std::string url;
    QFuture<DVRequestStatus> future = QtConcurrent::run([this, &path, &url, linkPermissions] {
        const std::string guid = m_coreUtils->getItemGuid(path);
        Nembrik::LinkInfo info;
        info.id = -1;
        const DVRequestStatus status = requestManager().saveFolderLink(info, guid, true, linkPermissions);
        url = info.url;
        if (status == DVRequestStatus::Success)
            m_coreUtils->updateFolderLinkId(path, info.id);
        return status;
    });
    const DVRequestStatus result = future.result();
    busy.close();
    m_busy = false;
    if (result == DVRequestStatus::Success) {
        // Closes first, so directly connected receivers of the signal run with the dialog already
        // hidden.
        accept();
        emit getLinkRequestCompleted(result, m_path, QString::fromStdString(url));
    } else if (result == DVRequestStatus::InvalidPassword) {
        // The server can refuse a password that passed the local rule; the dialog stays open for
        // another try.
        showErrorMessage(tr("Password too weak. Please try again"));
    } else {
        handleRequestError(result);
    }
}

void SecureLinkDialog::cancelButtonPressed()
{
    // Tells a cancel by the user apart from the reject() calls in loadLinkPermissions(), which
    // come without this signal.
    emit requestRejected();
    reject();
}
