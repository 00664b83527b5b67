#pragma once

#include "widgets/dialogs/RaiseDialog.h"

#include <string>

class BrandingInterface;
class QLabel;
class QLineEdit;
class QPushButton;

/// Asks for the user name and password of a proxy that demands authentication. Stores nothing:
/// callers read the two values after Accepted and store them (the password encrypted).
class ProxyAuthDialog : public RaiseDialog
{
    Q_OBJECT
public:
    ProxyAuthDialog(const BrandingInterface *brand, QWidget *parent = nullptr);

    std::string getUsername() const;
    std::string getPassword() const;

private:
    void updateOkButton();

    QLabel *m_descriptionLabel;
    QLineEdit *m_usernameEdit;
    QLineEdit *m_passwordEdit;
    QPushButton *m_okButton;
};
