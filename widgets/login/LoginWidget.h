#pragma once

#include "auth/UserCredentials.h"
#include "core/auth/RequestResult.h"
#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVUserProfile.h"
#include "widgets/dialogs/RaiseDialog.h"

#include <memory>
#include <string>
#include <vector>

class BrandingInterface;
class ClientConfig;
class ProfileFieldsHelper;
class ProgressDialog;

namespace KEP {
class AuthenticationRequestHandler;
}
namespace Nembrik {
class DVMediaRequestManager;
}
namespace Sync {
class RemoteScanner;
}

/*
 * Base of the login windows: logs in with what the subclass supplies, then runs the post-login
 * steps (terms, e-mail address, subscription, root folder, remote folder scan) and accepts.
 *
 * The entered server URL, the user and the names are kept only when the login succeeds; a failed
 * attempt puts back the server URL and credentials that were configured before it.
 */
class LoginWidget : public RaiseDialog
{
    Q_OBJECT
public:
    /// brand, handler and config are borrowed.
    LoginWidget(const BrandingInterface *brand, KEP::AuthenticationRequestHandler *handler,
                ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QWidget *parent = nullptr);
    ~LoginWidget() override;

    virtual bool keepLoggedIn() = 0;
    virtual QString serverUrl() = 0;
    virtual Nembrik::UserCredentials credentials() = 0;
    virtual void showStatus(const QString &text) = 0;
    virtual bool isWebLogin() = 0;

    /// Logs in; also runs again after proxy credentials were entered.
    void performOnlineLogin();

    /// Root-relative ("./") paths of the remote folders found after the last successful login.
    std::vector<std::string> getRemoteFolders() const { return m_remoteFolders; }
    /// Whether the last successful login was by another user or to another server.
    bool isNewUser() const { return m_newUser; }

protected:
    KEP::RequestResult doServerLoginCall(const Nembrik::UserCredentials &credentials,
                                         Nembrik::DVUserProfile &profile);
    void storeUserProfile(const Nembrik::DVUserProfile &profile);
    bool postLoginAction(const Nembrik::DVUserProfile &profile);
    bool termsAndConditionsAreAccepted(const Nembrik::DVUserProfile &profile, ProgressDialog &progress);
    bool emailAddressIsSet(const Nembrik::DVUserProfile &profile, ProgressDialog &progress);
    bool hasSubscriptionPlan();
    bool performFoldersCreation();
    bool performRemoteScan();
    void showRequestStatus(Nembrik::DVRequestStatus status);

    /// Objects of the client core over the configuration.
    virtual std::unique_ptr<Nembrik::DVMediaRequestManager> newMediaRequestManager();
    virtual std::unique_ptr<Sync::RemoteScanner> newRemoteScanner();

    const BrandingInterface *m_brand;
    KEP::AuthenticationRequestHandler *m_handler;
    ClientConfig *m_config;

private:
    void logoutAfterFailedStep();

    std::vector<std::string> m_remoteFolders;
    bool m_newUser = false;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    std::unique_ptr<ProfileFieldsHelper> m_fieldsHelper;
};
