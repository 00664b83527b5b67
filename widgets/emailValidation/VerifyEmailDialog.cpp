#include "widgets/emailValidation/VerifyEmailDialog.h"

#include "app/common/BrandingInterface.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Nembrik::DVRequestStatus;

VerifyEmailDialog::VerifyEmailDialog(const BrandingInterface *brand, ClientConfig *config,
                                     std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                                     QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent)
{
    setObjectName("VerifyEmailDialog");
    resize(360, 409);
    auto *layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel("<b>" + tr("Verify your email address") + "</b>", this);
    m_titleLabel->setObjectName("m_titleLabel");
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName("m_iconLabel");
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setPixmap(brand->getVerifyEmailPixmap());
    m_descLabel = new QLabel(this);
    m_descLabel->setObjectName("m_descLabel");
    m_descLabel->setAlignment(Qt::AlignCenter);
    m_descLabel->setWordWrap(true);
    m_descLabel->setTextFormat(Qt::PlainText); // shows the address as the server gave it
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(m_titleLabel);
    layout->addSpacing(40);
    layout->addWidget(m_iconLabel);
    layout->addSpacing(40);
    layout->addWidget(m_descLabel);
    layout->addSpacing(40);
    layout->addWidget(m_buttonBox);

    setWindowTitle(brand->getApplicationName() + " - " + tr("Verify your email address"));
    m_defaultButton = createDefaultButton(m_buttonBox, QString());
    createNoDefaultButton(m_buttonBox, tr("Got it"));
}

void VerifyEmailDialog::showVerifyEmail(const QString &emailAddress)
{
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
    m_descLabel->setText(tr("A verification email has been sent to {email}. Click on the button "
                            "available in the email to complete the verification process. If you "
                            "don't find the message please check your spam folder.")
                             .replace("{email}", emailAddress));
    show();
}

void VerifyEmailDialog::acceptButtonPressed()
{
    const DVRequestStatus status = runRequest("User resend request: asking validation email",
                                              [this] { return requestManager().validateEmail(); },
                                              Wait::BlockOnFuture);
    if (status == DVRequestStatus::Success) {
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
    setLastRequestStatus(DVRequestStatus::Success);
    reject();
}
