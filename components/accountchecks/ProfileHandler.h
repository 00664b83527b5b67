#pragma once

#include "dovaris/DVUserProfile.h"
#include "dovaris/UserEmailInfo.h"

#include <QObject>
#include <QString>

#include <memory>

class BrandingInterface;
class ClientConfig;
class ProfileFieldsHelper;

/// Stores the user's names from each profile check and turns its terms flag and e-mail list into
/// requests for the terms and e-mail dialogs. The validating, not-yet-validated and valid
/// signals come once per change of the notified address; the missing signal at every check.
class ProfileHandler : public QObject
{
    Q_OBJECT
public:
    /// Brand and configuration are borrowed; the fields helper is taken over.
    ProfileHandler(const BrandingInterface *brand, ClientConfig *config, std::unique_ptr<ProfileFieldsHelper> fieldsHelper,
                   QObject *parent = nullptr);
    ~ProfileHandler() override;

    /// Forgets the last notified address, so the next check notifies again.
    void resetNotifiedEmail();

public slots:
    void profileChanged(Nembrik::DVUserProfile profile);

signals:
    void emailValid(QString emailAddress);
    void emailPendingValidation(QString emailAddress);
    void emailNotYetValidated(QString emailAddress);
    void emailMissing();
    void termsNotAccepted();

private:
    /// Makes the entry the notified one and returns true when it differs from the last one.
    bool notifyIfChanged(const Nembrik::UserEmailInfo &email, const char *statusText);

    const BrandingInterface *m_brand;
    ClientConfig *m_config;
    Nembrik::UserEmailInfo m_lastNotifiedEmail; // "" with status 3 until an address is notified
    std::unique_ptr<ProfileFieldsHelper> m_fieldsHelper;
};
