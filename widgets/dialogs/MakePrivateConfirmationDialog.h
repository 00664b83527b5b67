#pragma once

#include "widgets/dialogs/RequestDialog.h"

#include <QString>

class QDialogButtonBox;
class QLabel;

namespace KEP {
class CoreUtils;
}

/// Asks whether the shared link of a folder is to be removed and removes it on the server.
/// An item the local cache does not know is a failure: nothing is sent and no success signalled.
class MakePrivateConfirmationDialog : public RequestDialog
{
    Q_OBJECT
public:
    MakePrivateConfirmationDialog(const QString &itemPath, KEP::CoreUtils *coreUtils,
                                  const BrandingInterface *brand, ClientConfig *config,
                                  std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                                  QWidget *parent = nullptr);

signals:
    void deleteFolderLinkSuccess(const QString &path);

public slots:
    void acceptButtonPressed() override;
    void cancelButtonPressed() override;

private:
    Nembrik::DVRequestStatus removeLink();

    QLabel *m_iconLabel;
    QLabel *m_descLabel;
    QDialogButtonBox *m_buttonBox;
    QString m_itemPath;
    KEP::CoreUtils *m_coreUtils;
};
