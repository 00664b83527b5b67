#pragma once

#include "widgets/dialogs/RequestDialog.h"

class QDialogButtonBox;
class QLabel;

/// Asks the user to accept the terms of use and records the acceptance on the server.
class TermsAndConditionsDialog : public RequestDialog
{
    Q_OBJECT
public:
    TermsAndConditionsDialog(const BrandingInterface *brand, ClientConfig *config,
                             std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                             QWidget *parent = nullptr);

signals:
    void termsAndConditionsAccepted();

public slots:
    void acceptButtonPressed() override;
    void cancelButtonPressed() override;

private:
    QLabel *m_termsAndConditionsTextLabel;
    QLabel *m_termsAndConditionsLinkLabel;
    QDialogButtonBox *m_buttonBox;
};
