/*
 * Declares a request dialog that reports a successful request through verifyEmailSuccess; one of
 * the two show slots has to set its texts and address before it is used.
 */
#pragma once

#include "widgets/dialogs/RequestDialog.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;

/// Asks the server to send (or send again) the validation mail of the account's address.
class VerifyEmailDialog : public RequestDialog
{
    Q_OBJECT
public:
    VerifyEmailDialog(const BrandingInterface *brand, ClientConfig *config,
                      std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                      QWidget *parent = nullptr);

signals:
    void verifyEmailSuccess(const QString &emailAddress);

public slots:
    void acceptButtonPressed() override;
    void cancelButtonPressed() override;
    void showResendEmail(const QString &emailAddress);
    void showVerifyEmail(const QString &emailAddress);

private:
    QLabel *m_titleLabel;
    QLabel *m_iconLabel;
    QLabel *m_descLabel;
    QDialogButtonBox *m_buttonBox;
    QPushButton *m_defaultButton;
    // Set by the two show slots and passed on by verifyEmailSuccess; empty until one of them has
    // run.
    QString m_emailAddress;
};
