/*
 * Asks the user to accept the terms of use and reports the answer by signal. Accepting sends a
 * request to the server and closes the dialog from here only when it succeeds, while declining
 * closes it without a request. Running the request, handling its errors and keeping the last
 * status are left to the base class.
 */
#include "widgets/termsAndConditions/TermsAndConditionsDialog.h"

#include "app/common/BrandingInterface.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

using Nembrik::DVRequestStatus;

TermsAndConditionsDialog::TermsAndConditionsDialog(
    const BrandingInterface *brand, ClientConfig *config,
    std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager, QWidget *parent)
    : RequestDialog(brand, config, std::move(requestManager), parent)
{
    setObjectName("TermsAndConditionsDialog");
    resize(366, 156);
    auto *layout = new QVBoxLayout(this);
    m_termsAndConditionsTextLabel = new QLabel(this);
    m_termsAndConditionsTextLabel->setObjectName("m_termsAndConditionsTextLabel");
    m_termsAndConditionsTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_termsAndConditionsTextLabel->setWordWrap(true);
    m_termsAndConditionsTextLabel->setText(tr("In order to proceed you need to accept Terms of Use"));
    m_termsAndConditionsLinkLabel = new QLabel(this);
    m_termsAndConditionsLinkLabel->setObjectName("m_termsAndConditionsLinkLabel");
    m_termsAndConditionsLinkLabel->setTextFormat(Qt::RichText);
    m_termsAndConditionsLinkLabel->setAlignment(Qt::AlignCenter);
    // The label opens the address itself, so no handler for linkActivated is needed.
    m_termsAndConditionsLinkLabel->setOpenExternalLinks(true);
    m_termsAndConditionsLinkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                                           | Qt::LinksAccessibleByKeyboard);
    // The server URL is typed by the user: it goes into the anchor escaped.
    const QString link = brand->getTermsUrl().replace(
        "{SERVER_URL}", QString::fromStdString(config ? config->getSyncUrl() : std::string()));
    // An unescaped double quote in the address would end the href attribute early. With a null
    // config the server part of the address is empty.
    m_termsAndConditionsLinkLabel->setText("<a href=\"" + link.toHtmlEscaped() + "\">"
                                           + tr("View Terms of Use") + "</a>");
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(m_termsAndConditionsTextLabel);
    layout->addWidget(m_termsAndConditionsLinkLabel);
    layout->addWidget(m_buttonBox);

    setWindowTitle(brand->getApplicationName() + " - " + tr("Terms of Use"));
    createDefaultButton(m_buttonBox, tr("Accept"));
    createNoDefaultButton(m_buttonBox, tr("Decline"));
}

void TermsAndConditionsDialog::acceptButtonPressed()
{
    const DVRequestStatus status = runRequest("Accepting terms and conditions..",
                                              [this] { return requestManager().acceptTerms(); },
                                              Wait::ModalBusyBox);
    if (status == DVRequestStatus::Success) {
        LOG(INFO) << "Terms and conditions successfully accepted";
        // Sent while the dialog is still open: directly connected receivers run before accept()
        // closes it.
        emit termsAndConditionsAccepted();
        accept();
    } else {
        handleRequestError(status);
    }
}

void TermsAndConditionsDialog::cancelButtonPressed()
{
    LOG(INFO) << "User dismissed terms and conditions";
    emit requestRejected();
    // An earlier failed Accept may have left its status behind. Overwriting it before reject()
    // means that code reading the status once the dialog has closed finds Success instead of that
    // failure. Directly connected receivers of requestRejected run before the overwrite.
    setLastRequestStatus(DVRequestStatus::Success);
    reject();
}
