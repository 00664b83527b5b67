#pragma once

#include "dovaris/LinkPermissions.h"
#include "widgets/dialogs/RequestDialog.h"

#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace KEP {
class CoreUtils;
}

/// Loads a folder link's settings, lets the user set an expiry in days and a password, and saves
/// the link with them. Waits for the server in nested event loops: isBusy() is true meanwhile,
/// and the dialog must not be deleted then (its owner uses close() and deleteLater()).
class SecureLinkDialog : public RequestDialog
{
    Q_OBJECT
public:
    SecureLinkDialog(const QString &path, KEP::CoreUtils *coreUtils, const BrandingInterface *brand,
                     ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                     QWidget *parent = nullptr);
    ~SecureLinkDialog() override;

    /// Reads the folder's current link settings from the server into the form.
    void loadLinkPermissions();
    /// "Get link" is disabled exactly when a password is required, none is typed and the link
    /// had none.
    void updateOkButton();
    bool isBusy() const { return m_busy; }

    /// The permissions the form stands for now (expiry in minutes).
    Nembrik::LinkPermissions permissions() const;

signals:
    void getLinkRequestCompleted(Nembrik::DVRequestStatus result, const QString &itemName, const QString &url);

public slots:
    void acceptButtonPressed() override;
    void cancelButtonPressed() override;

private:
    void requestLink();
    QString itemName() const;

    QLabel *m_descLabel;
    QCheckBox *m_expireCheckBox;
    QSpinBox *m_expireSpinBox;
    QCheckBox *m_passwdCheckBox;
    QLineEdit *m_passwdLineEdit;
    QLabel *m_passwordHintLabel;
    QDialogButtonBox *m_buttonBox;
    QPushButton *m_getLinkButton;
    QString m_path;
    KEP::CoreUtils *m_coreUtils;
    bool m_hadPassword = false;
    bool m_busy = false;
};
