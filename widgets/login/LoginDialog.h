/*
 * Declares the form variant of LoginWidget, whose overrides hand the typed values to the shared
 * login sequence and show its messages inside the window.
 */
#pragma once

#include "widgets/login/LoginWidget.h"

class ClickableLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The password login form. Ten clicks on the logo reveal the server field.
class LoginDialog : public LoginWidget
{
    Q_OBJECT
public:
    /// stored gives the user name and password to pre-fill.
    LoginDialog(const BrandingInterface *brand, const Nembrik::UserCredentials &stored,
                KEP::AuthenticationRequestHandler *handler, ClientConfig *config,
                std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QWidget *parent = nullptr);

    bool keepLoggedIn() override;
    QString serverUrl() override;
    Nembrik::UserCredentials credentials() override;
    void showStatus(const QString &text) override;
    // False makes postLoginAction() ask for the terms before the email address; web logins use the
    // reverse order.
    bool isWebLogin() override { return false; }

public slots:
    void registerAccountLabelClicked();
    void forgotCredentialsLabelClicked();
    void onCredentialEntered();
    void logoLabelClicked();

private:
    void openBrandUrl(QString url);

    // The widgets belong to their Qt parents, so these pointers are never deleted here.
    ClickableLabel *m_logoLabel;
    QLineEdit *m_usernameLineEdit;
    QLineEdit *m_passwordLineEdit;
    QLineEdit *m_serverLineEdit;
    QCheckBox *m_keepLoggedIn;
    QPushButton *m_loginButton;
    QLabel *m_statusLabel;
    ClickableLabel *m_addAccountLabel;
    ClickableLabel *m_forgotLabel;
    // Clicks on the logo so far; it is not reset between clicks, however far apart they are.
    int m_logoClicks = 0;
};
