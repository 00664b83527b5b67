#pragma once

#include "components/oauth2WebViewController/WebViewController.h"

#include "auth/UserCredentials.h"

#include <QString>
#include <QUrl>

#include <memory>

class OAuth2NonceValidator;

/// OAuth2 authorization-code login against the brand's authorization and token endpoints, with
/// optional id-token validation.
///
/// Every login URL carries a new state of 128 random bits; a response is taken only with exactly
/// one "state" equal to it, and the state is spent once a code has been taken. The redirect is
/// recognised by scheme, host, port and path; every value sent is percent-encoded.
class OAuth2WebViewController : public WebViewController
{
    Q_OBJECT
public:
    enum AuthStatus { AuthCodeReceived, AuthCodeNotFound, StateMismatch, TermsDisagreed, AuthError };

    OAuth2WebViewController(LoginWebView *view, const BrandingInterface *brand, ClientConfig *config);
    ~OAuth2WebViewController() override;

    void connectToView() override;
    void loadLoginPage() override;
    void parseAuthResponse(const std::string &response) override;

    /// The brand's authorization URL with a new state (and a new nonce with id-token validation).
    QUrl getLoginUrl();
    /// Reads the redirect's query text; code is set only for AuthCodeReceived.
    AuthStatus parseAuthCode(const QString &response, QString &code);
    /// Exchanges the code at the token endpoint; on success the credentials hold access token,
    /// refresh token and expires-in.
    bool requestAccessToken(const QString &code, Nembrik::UserCredentials &credentials);

    /// Whether url is the brand's redirect URI (scheme, host, port and path); with no redirect
    /// URI, whether it is on the authorization server.
    bool isRedirect(const QUrl &url) const;

    /// The state of the last login URL; empty once spent.
    QString state() const { return m_state; }
    /// The validator of the last login URL, or null.
    const OAuth2NonceValidator *nonceValidator() const { return m_nonceValidator.get(); }

private:
    QString m_state;
    std::unique_ptr<OAuth2NonceValidator> m_nonceValidator;
};
