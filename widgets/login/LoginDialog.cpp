/*
 * Builds the password login form in code and supplies LoginWidget with what the user typed.
 * Pressing the login button runs LoginWidget::performOnlineLogin(), which reads serverUrl() and
 * credentials() back from the fields and reports failures through showStatus(). Edits of the two
 * credential fields do no more than switch the button on or off. The server field takes part in
 * every login and in the brand links even while it is hidden, so it must hold the configured
 * address from the start.
 */
#include "widgets/login/LoginDialog.h"

#include "app/common/BrandingInterface.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "widgets/dialogs/ClickableLabel.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const BrandingInterface *brand, const Nembrik::UserCredentials &stored,
                         KEP::AuthenticationRequestHandler *handler, ClientConfig *config,
                         std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                         std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QWidget *parent)
    : LoginWidget(brand, handler, config, std::move(requestManager), std::move(fieldsHelper), parent)
{
    setObjectName("LoginDialog");
    if (brand)
        setWindowTitle(brand->getApplicationName()); // a window without a name in the window list
    resize(280, 400);
    setMinimumSize(280, 400);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout");
    // The layout dictates the window size from its size hint, so the user can't resize the window,
    // and it grows by itself when logoLabelClicked() reveals the server field.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *form = new QWidget(this);
    form->setObjectName("widget");
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form->setMinimumSize(0, 20);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setObjectName("verticalLayout_2");
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_logoLabel = new ClickableLabel(form);
    m_logoLabel->setObjectName("m_logoLabel");
    m_logoLabel->setAlignment(Qt::AlignCenter);
    formLayout->addWidget(m_logoLabel);
    formLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_usernameLineEdit = new QLineEdit(form);
    m_usernameLineEdit->setObjectName("m_usernameLineEdit");
    formLayout->addWidget(m_usernameLineEdit);
    m_passwordLineEdit = new QLineEdit(form);
    m_passwordLineEdit->setObjectName("m_passwordLineEdit");
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    formLayout->addWidget(m_passwordLineEdit);
    m_serverLineEdit = new QLineEdit(form);
    m_serverLineEdit->setObjectName("m_serverLineEdit");
    formLayout->addWidget(m_serverLineEdit);
    m_keepLoggedIn = new QCheckBox(form);
    m_keepLoggedIn->setObjectName("m_keepLoggedIn");
    m_keepLoggedIn->setChecked(true);
    formLayout->addWidget(m_keepLoggedIn);
    m_loginButton = new QPushButton(form);
    m_loginButton->setObjectName("m_loginButton");
    formLayout->addWidget(m_loginButton);
    outer->addWidget(form);
    outer->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName("m_statusLabel");
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    outer->addWidget(m_statusLabel);
    outer->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Created without a parent: addLayout() below hands it to the outer layout, which then owns
    // it.
    auto *links = new QHBoxLayout;
    links->setObjectName("horizontalLayout");
    m_addAccountLabel = new ClickableLabel(this);
    m_addAccountLabel->setObjectName("m_addAccountLabel");
    links->addWidget(m_addAccountLabel);
    links->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_forgotLabel = new ClickableLabel(this);
    m_forgotLabel->setObjectName("m_forgotLabel");
    links->addWidget(m_forgotLabel);
    outer->addLayout(links);

    if (m_brand)
        m_logoLabel->setPixmap(m_brand->getLoginLogoPixmap());
    // A plain arrow gives no hint that clicks on the logo are counted.
    m_logoLabel->setCursor(Qt::ArrowCursor);

    // Pre-filled before the fields are connected: the button stays disabled until an edit.
    if (!stored.username.empty())
        m_usernameLineEdit->setText(QString::fromStdString(stored.username));
    connect(m_logoLabel, &ClickableLabel::clicked, this, &LoginDialog::logoLabelClicked);
    connect(m_usernameLineEdit, &QLineEdit::textChanged, this, &LoginDialog::onCredentialEntered);
    if (!stored.password.empty())
        m_passwordLineEdit->setText(QString::fromStdString(stored.password));
    connect(m_passwordLineEdit, &QLineEdit::textChanged, this, &LoginDialog::onCredentialEntered);

    // The address is filled in although the field is hidden, because serverUrl() returns this text
    // and performOnlineLogin() writes it to the configuration. Left blank, an ordinary login would
    // replace the configured server with an empty one.
    const std::string syncUrl = m_config->getSyncUrl();
    if (!syncUrl.empty())
        m_serverLineEdit->setText(QString::fromStdString(syncUrl));
    m_serverLineEdit->hide();
    // Two blank lines reserve the height of a two-line message such as the one for wrong
    // credentials, so the form doesn't jump when it appears.
    m_statusLabel->setText(" \n ");

    m_loginButton->setEnabled(false);
    // The pressed signal comes when the button goes down, so the login starts without waiting for
    // the release.
    connect(m_loginButton, &QPushButton::pressed, this, &LoginWidget::performOnlineLogin);

    // Each link needs a brand with a non-empty address. This is decided once, here; the click
    // handlers check the brand again but not the address.
    m_forgotLabel->setVisible(m_brand && !m_brand->getForgotCredentialsUrl().isEmpty());
    connect(m_forgotLabel, &ClickableLabel::clicked, this, &LoginDialog::forgotCredentialsLabelClicked);
    m_addAccountLabel->setVisible(m_brand && !m_brand->getRegisterAccountUrl().isEmpty());
    connect(m_addAccountLabel, &ClickableLabel::clicked, this, &LoginDialog::registerAccountLabelClicked);

    m_usernameLineEdit->setPlaceholderText(tr("Enter your username"));
    m_passwordLineEdit->setPlaceholderText(tr("Enter your password"));
    m_forgotLabel->setText(tr("Forgot your credentials?"));
    m_addAccountLabel->setText(tr("Free Sign Up"));
    m_loginButton->setText(tr("Login"));
    m_keepLoggedIn->setText(tr("Keep me logged in"));
}

bool LoginDialog::keepLoggedIn() { return m_keepLoggedIn->isChecked(); }

// The text is returned as typed, without trimming or a scheme being added; performOnlineLogin()
// reads the address back from the configuration when it needs the stored form.
QString LoginDialog::serverUrl() { return m_serverLineEdit->text(); }

// Both values are converted to UTF-8 and otherwise left alone, so leading or trailing spaces in a
// password survive.
Nembrik::UserCredentials LoginDialog::credentials()
{
    Nembrik::UserCredentials result;
    result.username = m_usernameLineEdit->text().toUtf8().toStdString();
    result.password = m_passwordLineEdit->text().toUtf8().toStdString();
    return result;
}

void LoginDialog::showStatus(const QString &text) { m_statusLabel->setText(text); }

void LoginDialog::registerAccountLabelClicked()
{
    if (m_brand)
        openBrandUrl(m_brand->getRegisterAccountUrl());
}

void LoginDialog::forgotCredentialsLabelClicked()
{
    if (m_brand)
        openBrandUrl(m_brand->getForgotCredentialsUrl());
}

// Serves both fields, so it reads the two texts itself instead of taking the changed one. A name
// with an empty password leaves the button disabled; a single space already counts as text.
void LoginDialog::onCredentialEntered()
{
    m_loginButton->setEnabled(!m_usernameLineEdit->text().isEmpty()
                              && !m_passwordLineEdit->text().isEmpty());
}

void LoginDialog::logoLabelClicked()
{
    // The count goes up before the comparison: clicks one to nine return here, and the tenth goes
    // on to reveal the field.
    if (++m_logoClicks < 10)
        return;
    m_serverLineEdit->show();
    m_usernameLineEdit->setValidator(nullptr);
    // Counting ends here, so later clicks on the logo have no effect and the field stays visible
    // for the life of the dialog.
    disconnect(m_logoLabel, &ClickableLabel::clicked, this, &LoginDialog::logoLabelClicked);
}

void LoginDialog::openBrandUrl(QString url)
{
    url.replace("{SERVER_URL}", serverUrl());
    QDesktopServices::openUrl(QUrl(url));
}
