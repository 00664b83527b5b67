#pragma once

#include <QObject>

#include <memory>
#include <string>

class BrandingInterface;
class ClientConfig;
class LoginWebView;
class QUrl;

/// Drives the pages of a web login in a LoginWebView: what is loaded, how the end of the login is
/// recognised and how the page's answer becomes credentials for the view.
class WebViewController : public QObject
{
    Q_OBJECT
public:
    /// None of the three is owned.
    WebViewController(LoginWebView *view, const BrandingInterface *brand, ClientConfig *config);
    ~WebViewController() override;

    /// Mobile Connect when the brand switches it on, otherwise OAuth2.
    static std::unique_ptr<WebViewController> create(LoginWebView *view, const BrandingInterface *brand,
                                                     ClientConfig *config);

    /// Connects the view's page signals to the controller.
    virtual void connectToView() = 0;
    /// Loads the first login page into the view.
    virtual void loadLoginPage() = 0;
    /// Handles the answer the login page returned (a query text).
    virtual void parseAuthResponse(const std::string &response) = 0;

    /// Same scheme, host and port (the scheme's default when none is given).
    static bool isSameOrigin(const QUrl &a, const QUrl &b);

protected:
    /// The language part of the system locale ("de" of "de_CH").
    static QString systemLanguage();
    /// The text shown for every failed attempt.
    static QString genericErrorText();

    LoginWebView *m_view;
    const BrandingInterface *m_brand;
    ClientConfig *m_config;
};
