#pragma once

#include "components/oauth2WebViewController/WebViewController.h"

#include "auth/UserCredentials.h"

#include <QString>
#include <QUrl>

/// The service's own Mobile Connect pages; the service validates the code and state the pages
/// hand back. Page, end of the login and validation all use the configured server URL.
class MobileConnectWebViewController : public WebViewController
{
    Q_OBJECT
public:
    /// Sets the Accept-Language of the default web profile to the system locale's language.
    MobileConnectWebViewController(LoginWebView *view, const BrandingInterface *brand, ClientConfig *config);

    void connectToView() override;
    void loadLoginPage() override;
    void parseAuthResponse(const std::string &response) override;

    /// False for an error answer (logged, error text shown) and for an answer without both.
    bool parseStateAndCode(const QString &response, QString &state, QString &code);
    /// Has the service validate state and code; on success the credentials' token text is set.
    bool validateCredentials(const QString &state, const QString &code, Nembrik::UserCredentials &credentials);

    /// Whether url is the page that ends the login.
    bool isLoginEnd(const QUrl &url) const;

private:
    QString baseUrl() const;
};
