#include "widgets/emailValidation/AddEmailDialog.h"

#include "app/common/BrandingInterface.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

using Nembrik::DVRequestStatus;

AddEmailDialog::AddEmailDialog(const BrandingInterface *brand, ClientConfig *config,
                               std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                               QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent)
{
    setObjectName("AddEmailDialog");
    resize(360, 409);
    auto *layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel("<b>" + tr("Add your email address") + "</b>", this);
    m_titleLabel->setObjectName("m_titleLabel");
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName("m_iconLabel");
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setPixmap(brand->getAddEmailPixmap());
    m_descLabel = new QLabel(tr("Having your email address in your profile is an easy way to contact "
                                "you in case of important communications."),
                             this);
    m_descLabel->setObjectName("m_descLabel");
    m_descLabel->setAlignment(Qt::AlignCenter);
    m_descLabel->setWordWrap(true);
    m_emailAddressLineEdit = new QLineEdit(this);
    m_emailAddressLineEdit->setObjectName("m_emailAddressLineEdit");
    m_emailAddressLineEdit->setValidator(
        new QRegExpValidator(QRegExp(".+@.+\\..+", Qt::CaseSensitive), m_emailAddressLineEdit));
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(m_titleLabel);
    layout->addSpacing(40);
    layout->addWidget(m_iconLabel);
    layout->addSpacing(40);
    layout->addWidget(m_descLabel);
    layout->addWidget(m_emailAddressLineEdit);
    layout->addSpacing(40);
    layout->addWidget(m_buttonBox);

    setWindowTitle(brand->getApplicationName() + " - " + tr("Add your email address"));
    m_addButton = createDefaultButton(m_buttonBox, tr("Add"));
    m_addButton->setEnabled(false);
    createNoDefaultButton(m_buttonBox, brand->isEmailMandatory() ? tr("Cancel") : tr("Got it"));
    connect(m_emailAddressLineEdit, &QLineEdit::textChanged, this,
            [this] { m_addButton->setEnabled(m_emailAddressLineEdit->hasAcceptableInput()); });
}

void AddEmailDialog::acceptButtonPressed()
{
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
    setLastRequestStatus(DVRequestStatus::Success);
    reject();
}

void AddEmailDialog::handleRequestError(DVRequestStatus status)
{
    if (status != DVRequestStatus::EmailAlreadyExisting) {
        RequestDialog::handleRequestError(status);
        return;
    }
    setLastRequestStatus(status);
    showErrorMessage(tr("This email is already taken by another account"));
}
