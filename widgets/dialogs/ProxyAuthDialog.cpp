/*
 * Shows two input fields and an Ok button that stays disabled until both hold text. Each user edit
 * runs updateOkButton(), and a click on Ok accepts the dialog. The values live only in the line
 * edits, so callers must read them through the getters before the dialog is destroyed.
 */
#include "widgets/dialogs/ProxyAuthDialog.h"

#include "app/common/BrandingInterface.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ProxyAuthDialog::ProxyAuthDialog(const BrandingInterface *brand, QWidget *parent) : RaiseDialog(parent)
{
    setObjectName("ProxyAuthDialog");
    resize(331, 154);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setObjectName("m_descriptionLabel");
    m_usernameEdit = new QLineEdit(this);
    m_usernameEdit->setObjectName("m_usernameEdit");
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName("m_passwordEdit");
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_okButton = new QPushButton(this);
    m_okButton->setObjectName("m_okButton");
    layout->addWidget(m_descriptionLabel);
    layout->addWidget(m_usernameEdit);
    layout->addWidget(m_passwordEdit);
    layout->addWidget(m_okButton);

    setWindowIcon(QIcon(brand->getAppIconPixmap()));
    setWindowTitle(brand->getApplicationName());
    m_descriptionLabel->setText("<b>" + tr("Please enter your proxy username and password") + "</b>");
    m_usernameEdit->setPlaceholderText(tr("Enter your proxy username"));
    m_passwordEdit->setPlaceholderText(tr("Enter your proxy password"));
    m_okButton->setText(tr("Ok"));
    // textEdited fires for user input but not for setText(), so code added here to prefill a field
    // must call updateOkButton() itself.
    connect(m_usernameEdit, &QLineEdit::textEdited, this, &ProxyAuthDialog::updateOkButton);
    connect(m_passwordEdit, &QLineEdit::textEdited, this, &ProxyAuthDialog::updateOkButton);
    // Both fields start empty, so the button starts disabled to match.
    m_okButton->setEnabled(false);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Converts to UTF-8, as does getPassword().
std::string ProxyAuthDialog::getUsername() const
{
    return m_usernameEdit->text().toStdString();
}

std::string ProxyAuthDialog::getPassword() const
{
    return m_passwordEdit->text().toStdString();
}

// Only emptiness is tested: a single blank counts as input.
void ProxyAuthDialog::updateOkButton()
{
    m_okButton->setEnabled(!m_usernameEdit->text().isEmpty() && !m_passwordEdit->text().isEmpty());
}
