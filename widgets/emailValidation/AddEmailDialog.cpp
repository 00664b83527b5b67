/*
 * Collects one address and has the server store it. The constructor fills the shared form and ties
 * the Add button to the field's validator, so a press of that button comes with text of the right
 * shape. From acceptButtonPressed a success emits emailAddSuccess and closes the dialog, while
 * other statuses go through handleRequestError, which deals with one of them here and leaves the
 * rest to RequestDialog.
 */
#include "widgets/emailValidation/AddEmailDialog.h"

#include "app/common/BrandingInterface.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"
#include "widgets/emailValidation/EmailDialogForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>

using Nembrik::DVRequestStatus;

AddEmailDialog::AddEmailDialog(const BrandingInterface *brand, ClientConfig *config,
                               std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                               QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent)
{
    m_emailAddressLineEdit = new QLineEdit(this);
    m_emailAddressLineEdit->setObjectName("m_emailAddressLineEdit");
    m_emailAddressLineEdit->setValidator(
        new QRegExpValidator(QRegExp(".+@.+\\..+", Qt::CaseSensitive), m_emailAddressLineEdit));
    const EmailDialogForm form = buildEmailDialogForm(this, "AddEmailDialog", tr("Add your email address"),
                                                      brand->getAddEmailPixmap(), m_emailAddressLineEdit);
    m_titleLabel = form.titleLabel;
    m_iconLabel = form.iconLabel;
    m_descLabel = form.descLabel;
    m_buttonBox = form.buttonBox;
    m_descLabel->setText(tr("Having your email address in your profile is an easy way to contact "
                            "you in case of important communications."));

    setWindowTitle(brand->getApplicationName() + " - " + tr("Add your email address"));
    m_addButton = createDefaultButton(m_buttonBox, tr("Add"));
    // The field starts empty and textChanged has not fired yet, so the first state is set by hand.
    m_addButton->setEnabled(false);
    createNoDefaultButton(m_buttonBox, brand->isEmailMandatory() ? tr("Cancel") : tr("Got it"));
    connect(m_emailAddressLineEdit, &QLineEdit::textChanged, this,
            [this] { m_addButton->setEnabled(m_emailAddressLineEdit->hasAcceptableInput()); });
}

void AddEmailDialog::acceptButtonPressed()
{
    // Copied out of the widget and captured by value, so the request does not touch the line edit.
    const std::string address = m_emailAddressLineEdit->text().toStdString();
    const DVRequestStatus status = runRequest("User added email address, saving email...",
                                              [this, address] { return requestManager().saveEmail(address); },
                                              Wait::BlockOnFuture);
    if (status == DVRequestStatus::Success) {
        emit emailAddSuccess(m_emailAddressLineEdit->text());
        accept();
    } else {
        handleRequestError(status);
    }
}

void AddEmailDialog::cancelButtonPressed()
{
    LOG(INFO) << "User dismissed add email dialog";
    emit requestRejected();
    // Overwrites an error left by an earlier try, such as EmailAlreadyExisting, so a dismissal
    // ends with Success.
    setLastRequestStatus(DVRequestStatus::Success);
    reject();
}

void AddEmailDialog::handleRequestError(DVRequestStatus status)
{
    if (status != DVRequestStatus::EmailAlreadyExisting) {
        RequestDialog::handleRequestError(status);
        return;
    }
    // The base handler is not called in this case, so the status has to be recorded here.
    setLastRequestStatus(status);
    showErrorMessage(tr("This email is already taken by another account"));
}
