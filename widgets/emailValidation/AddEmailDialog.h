#pragma once

#include "widgets/dialogs/RequestDialog.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// Asks for an e-mail address and stores it in the account's profile.
class AddEmailDialog : public RequestDialog
{
    Q_OBJECT
public:
    AddEmailDialog(const BrandingInterface *brand, ClientConfig *config,
                   std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                   QWidget *parent = nullptr);

signals:
    void emailAddSuccess(const QString &emailAddress);

public slots:
    void acceptButtonPressed() override;
    void cancelButtonPressed() override;

protected:
    /// EmailAlreadyExisting is stored and shown here; the dialog stays open.
    void handleRequestError(Nembrik::DVRequestStatus status) override;

private:
    QLabel *m_titleLabel;
    QLabel *m_iconLabel;
    QLabel *m_descLabel;
    QLineEdit *m_emailAddressLineEdit;
    QDialogButtonBox *m_buttonBox;
    QPushButton *m_addButton;
};
