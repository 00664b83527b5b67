#pragma once

#include "widgets/login/LoginWidget.h"

#include <QList>
#include <QUrl>
#include <QWebEnginePage>

#include <memory>

class QAuthenticator;
class QProgressBar;
class QStatusBar;
class QWebEngineView;
class WebViewController;

/// The page of the login browser. Main-frame navigation stays on the login flow's origins; any
/// other web address opens in the system browser, and file:, data: and javascript: addresses
/// are refused. A certificate error is never accepted: the user is told and the window closes.
class LoginWebEnginPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit LoginWebEnginPage(QObject *parent = nullptr);

    /// Scheme, host and port of each URL are the origins the page may navigate to.
    void setAllowedOrigins(const QList<QUrl> &origins) { m_allowedOrigins = origins; }
    bool isAllowedOrigin(const QUrl &url) const;

signals:
    bool closeRequest();

protected:
    bool certificateError(const QWebEngineCertificateError &error) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QList<QUrl> m_allowedOrigins;
};

/// The login window of the web logins (OAuth2, Mobile Connect): a browser whose pages a
/// WebViewController drives; the credentials it produces log in through LoginWidget.
class LoginWebView : public LoginWidget
{
    Q_OBJECT
public:
    LoginWebView(const BrandingInterface *brand, KEP::AuthenticationRequestHandler *handler, ClientConfig *config,
                 std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                 std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QWidget *parent = nullptr);
    ~LoginWebView() override;

    bool keepLoggedIn() override { return true; }
    QString serverUrl() override;
    Nembrik::UserCredentials credentials() override { return m_credentials; }
    /// Loads a fresh login page, then shows the text in an error box; empty text does nothing.
    void showStatus(const QString &text) override;
    bool isWebLogin() override { return true; }

    /// Logs in with what the controller produced; a fresh login page follows unless accepted.
    void acceptCredentials(const Nembrik::UserCredentials &credentials);
    void setProgressVisible(bool visible);

    QWebEngineView *webView() const { return m_webView; }
    WebViewController *controller() const { return m_controller.get(); }

signals:
    void closed();
    void titleChanged(QString title);
    void urlChanged(QUrl url);

public slots:
    /// Loads url in a page without cookies from earlier attempts and shows the window.
    void setUrl(QUrl url);
    void processLoadedPage(bool ok);
    void closeRequested();
    void hanldeProxyAuthentication(QUrl requestUrl, QAuthenticator *authenticator, QString proxyHost);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QList<QUrl> loginOrigins() const;

    QWebEngineView *m_webView = nullptr;
    LoginWebEnginPage *m_page = nullptr;
    bool m_closeRequested = false;
    QProgressBar *m_progressBar = nullptr;
    QStatusBar *m_statusBar = nullptr;
    std::unique_ptr<WebViewController> m_controller;
    Nembrik::UserCredentials m_credentials;
    int m_proxyAttempts = 0;
};
