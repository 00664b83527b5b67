/*
 * Runs one dialog in two forms, a first request for a validation mail and a repeat of it. The
 * constructor leaves the default button without text; showVerifyEmail or showResendEmail sets the
 * button, the description and the address and then shows the dialog, so callers open it through
 * one of these. Both forms end in the same acceptButtonPressed and send the same request.
 */
#include "widgets/emailValidation/VerifyEmailDialog.h"

#include "app/common/BrandingInterface.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"
#include "widgets/emailValidation/EmailDialogForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

using Nembrik::DVRequestStatus;

VerifyEmailDialog::VerifyEmailDialog(const BrandingInterface *brand, ClientConfig *config,
                                     std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                                     QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent)
{
    const EmailDialogForm form = buildEmailDialogForm(this, "VerifyEmailDialog", tr("Verify your email address"),
                                                      brand->getVerifyEmailPixmap());
    m_titleLabel = form.titleLabel;
    m_iconLabel = form.iconLabel;
    m_descLabel = form.descLabel;
    m_buttonBox = form.buttonBox;
    m_descLabel->setTextFormat(Qt::PlainText); // shows the address as the server gave it

    setWindowTitle(brand->getApplicationName() + " - " + tr("Verify your email address"));
    m_defaultButton = createDefaultButton(m_buttonBox, QString());
    createNoDefaultButton(m_buttonBox, tr("Got it"));
}

void VerifyEmailDialog::showVerifyEmail(const QString &emailAddress)
{
    // Kept for verifyEmailSuccess; the text of this form does not name the address.
    m_emailAddress = emailAddress;
    m_defaultButton->setText(tr("Verify"));
    m_descLabel->setText(tr("Your email address is not yet verified. Having your email address in "
                            "your profile is an easy way to contact you in case of important "
                            "communications."));
    show();
}

void VerifyEmailDialog::showResendEmail(const QString &emailAddress)
{
    m_emailAddress = emailAddress;
    m_defaultButton->setText(tr("Resend"));
    // The placeholder is replaced after translation, so a translated text can put the address
    // where its grammar needs it.
    m_descLabel->setText(tr("A verification email has been sent to {email}. Click on the button "
                            "available in the email to complete the verification process. If you "
                            "don't find the message please check your spam folder.")
                             .replace("{email}", emailAddress));
    show();
}

void VerifyEmailDialog::acceptButtonPressed()
{
    // validateEmail is given no address: the stored one serves the text and the signal, not the
    // request.
    const DVRequestStatus status = runRequest("User resend request: asking validation email",
                                              [this] { return requestManager().validateEmail(); },
                                              Wait::BlockOnFuture);
    if (status == DVRequestStatus::Success) {
        // Emitted before accept, so directly connected receivers run while the dialog is still
        // open.
        emit verifyEmailSuccess(m_emailAddress);
        accept();
    } else {
        handleRequestError(status);
    }
}

void VerifyEmailDialog::cancelButtonPressed()
{
    LOG(INFO) << "User dismissed verify email dialog";
    emit requestRejected();
    // Replaces the status of an earlier failed request, so a dismissal leaves Success as the last
    // status.
    setLastRequestStatus(DVRequestStatus::Success);
    reject();
}
