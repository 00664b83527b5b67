/*
 * Runs the web login in an embedded browser and passes the credentials it yields to the shared
 * login sequence. The constructor builds the view and page and lets the WebViewController start
 * the login page; setUrl() confines the page to the login origins, then loads and shows it.
 * acceptCredentials() stores the result where credentials() finds it and calls
 * performOnlineLogin(). The page decides on each navigation whether it stays, moves to the system
 * browser or is refused. m_closeRequested links a certificate error to the end of the load, where
 * the window closes.
 */
#include "widgets/login/LoginWebView.h"

#include "app/common/BrandingInterface.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "components/oauth2WebViewController/WebViewController.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/dialogs/ProxyAuthDialog.h"

#include <QAuthenticator>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// QUrl keeps schemes in lower case, so "HTTPS" in an address also matches.
bool isWebScheme(const QUrl &url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

/// The URL without user info, query and fragment: what may be logged of a page of the login flow.
std::string loggable(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString();
}

/// Stands in for a new window the page asks for: its first navigation goes to the system browser.
class ExternalWindowPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Nothing is ever loaded here: the result is false whether or not the address was opened.
    // Deletion is deferred because Qt WebEngine is still executing inside this page during the
    // call.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (isWebScheme(url))
            QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

} // namespace

LoginWebEnginPage::LoginWebEnginPage(QObject *parent) : QWebEnginePage(parent)
{
    // Qt WebEngine enables this one by default; switched off, a local page can't read other local
    // files.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

bool LoginWebEnginPage::isAllowedOrigin(const QUrl &url) const
{
    if (!isWebScheme(url) || !url.userInfo().isEmpty())
        return false;
    // Until setAllowedOrigins() is called the list is empty and nothing matches, so a main-frame
    // web address would leave for the system browser.
    for (const QUrl &origin : m_allowedOrigins)
        if (WebViewController::isSameOrigin(origin, url))
            return true;
    return false;
}

bool LoginWebEnginPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The scheme is checked before the frame, so embedded frames are held to it too. "about"
    // passes because blank pages use it.
    if (!isWebScheme(url) && url.scheme() != QLatin1String("about")) {
        LOG(ERROR) << "Navigation refused: " << url.scheme().toStdString() << " address";
        return false;
    }
    // Embedded frames may come from any web origin; the origin list binds the main frame alone.
    if (!isMainFrame || isAllowedOrigin(url) || url.scheme() == QLatin1String("about"))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    LOG(INFO) << "Opening outside the login window: " << loggable(url);
    QDesktopServices::openUrl(url);
    return false;
}

QWebEnginePage *LoginWebEnginPage::createWindow(WebWindowType)
{
    // The new page shares this page's profile and is its child, so it is cleaned up with it even
    // if no navigation ever comes.
    return new ExternalWindowPage(profile(), this);
}

bool LoginWebEnginPage::certificateError(const QWebEngineCertificateError &error)
{
    // No exception is offered: a page of the login flow with a bad certificate is never shown.
    LOG(ERROR) << "Certificate error " << static_cast<int>(error.error()) << ": "
               << error.errorDescription().toStdString();
    QMessageBox box(QMessageBox::Warning, QString(), tr("Your connection is not secure") + "\n" + error.errorDescription(),
                    QMessageBox::NoButton, view());
    box.setObjectName("certificateErrorBox");
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::NoRole);
    cancel->setObjectName("m_cancelButton");
    box.setModal(true);
    box.exec();
    // This only sets m_closeRequested in LoginWebView. The window closes once the rejected load
    // has finished and processLoadedPage() sees the flag.
    emit closeRequest();
    return false;
}

// m_closeRequested starts true, so a load that ends before setUrl() clears it closes the window.
// The controller is created in the initializer list, when webView() still returns null, and
// therefore gets connected to the view in a separate step further down.
LoginWebView::LoginWebView(const BrandingInterface *brand, KEP::AuthenticationRequestHandler *handler,
                           ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                           std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QWidget *parent)
    : LoginWidget(brand, handler, config, std::move(requestManager), std::move(fieldsHelper), parent),
      m_closeRequested(true), m_controller(WebViewController::create(this, brand, config))
{
    if (brand)
        setWindowTitle(brand->getApplicationName());
    m_webView = new QWebEngineView(this);
    auto *layout = new QVBoxLayout();
    m_page = new LoginWebEnginPage(m_webView);
    connect(m_page, &LoginWebEnginPage::closeRequest, this, &LoginWebView::closeRequested);
    m_webView->setPage(m_page);
    m_webView->setFixedSize(800, 620);

    m_progressBar = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator, as no percentage is reported.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_statusBar = new QStatusBar(this);
    m_statusBar->addPermanentWidget(m_progressBar, 0);
    m_statusBar->hide();
    m_statusBar->setFixedSize(800, 15);

    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    layout->addWidget(m_statusBar);
    setLayout(layout);

    connect(m_page, &QWebEnginePage::loadFinished, this, &LoginWebView::processLoadedPage);
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this, &LoginWebView::hanldeProxyAuthentication);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this]() { m_statusBar->show(); }, Qt::DirectConnection);

    // Comes after the view and page exist and before the first load, so that the controller misses
    // none of its signals.
    m_controller->connectToView();

    connect(m_page, &QWebEnginePage::titleChanged, this, &LoginWebView::titleChanged);
    connect(m_page, &QWebEnginePage::urlChanged, this, &LoginWebView::urlChanged);

    m_controller->loadLoginPage();
}

// Defined here because the header only forward-declares WebViewController, and unique_ptr needs
// the full type to delete it.
LoginWebView::~LoginWebView() = default;

QString LoginWebView::serverUrl() { return QString::fromStdString(m_config->getSyncUrl()); }

// Rebuilt at every setUrl(), so a changed server address is picked up. The redirect address
// belongs in the list because the flow ends by sending the main frame there; without it, a web
// redirect would open in the system browser.
QList<QUrl> LoginWebView::loginOrigins() const
{
    QList<QUrl> origins;
    if (m_brand) {
        for (const QString &url : {m_brand->getOAuth2AuthorizationUrl(), m_brand->getOAuth2TokenUrl(),
                                   m_brand->getOAuth2RedirectUri(), m_brand->getDefaultServerUrl()})
            origins << QUrl(url);
    }
    origins << QUrl(QString::fromStdString(m_config->getSyncUrl()));
    return origins;
}

void LoginWebView::setUrl(QUrl url)
{
    // The flag and the origins must be set before load(): a flag left true would close the window
    // at the end of the load, and missing origins would send the first navigation to the system
    // browser. Cookies go too, since a remaining session could sign the previous user in again.
    m_closeRequested = false;
    m_page->setAllowedOrigins(loginOrigins());
    m_page->profile()->cookieStore()->deleteAllCookies();
    m_webView->load(url);
    show();
}

void LoginWebView::processLoadedPage(bool ok)
{
    m_statusBar->hide();
    // Looked at before the load result, so a requested close happens whether the load succeeded or
    // failed. A failed load without that request is only logged and the window stays open.
    if (m_closeRequested) {
        close();
        return;
    }
    if (!ok)
        LOG(ERROR) << "Load error: " << loggable(m_webView->url());
}

void LoginWebView::closeRequested() { m_closeRequested = true; }

void LoginWebView::showStatus(const QString &text)
{
    if (text.isEmpty())
        return;
    // Started before the box so that the new page loads behind it while exec() runs the event
    // loop.
    m_controller->loadLoginPage();
    ErrorMessageBox box(m_brand, text, tr("Ok"), this);
    box.setWindowModality(Qt::WindowModal);
    box.setModal(true);
    box.exec();
}

void LoginWebView::acceptCredentials(const Nembrik::UserCredentials &credentials)
{
    // Must be stored first: performOnlineLogin() fetches them through credentials().
    m_credentials = credentials;
    performOnlineLogin();
    // An accepted window stays closed while the caller goes on.
    if (result() != QDialog::Accepted)
        m_controller->loadLoginPage();
}

void LoginWebView::setProgressVisible(bool visible) { m_statusBar->setVisible(visible); }

void LoginWebView::hanldeProxyAuthentication(QUrl, QAuthenticator *authenticator, QString proxyHost)
{
    LOG(INFO) << "Proxy " << proxyHost.toStdString() << " requires authentication";
    const std::string user = m_config->getProxyUsername();
    const std::string password = m_config->getProxyPassword();
    // The configured login is tried once. If the proxy asks again it was turned down and the
    // dialog opens; accepting that resets the count, so the newly stored values may be used for
    // the next request. Three requests in a row thus give configuration, dialog, configuration.
    if (!user.empty() && !password.empty() && m_proxyAttempts == 0) {
        LOG(DEBUG) << "use proxy settings from config";
        authenticator->setUser(QString::fromStdString(user));
        authenticator->setPassword(QString::fromStdString(password));
        ++m_proxyAttempts;
        return;
    }
    LOG(DEBUG) << "show dialog to set proxy credentials";
    ProxyAuthDialog dialog(m_brand, this);
    // Cancelling leaves the authenticator unfilled and closes the whole login window.
    if (dialog.exec() != QDialog::Accepted) {
        close();
        return;
    }
    m_config->setProxyUsername(dialog.getUsername());
    m_config->setProxyPassword(dialog.getPassword());
    authenticator->setUser(QString::fromStdString(m_config->getProxyUsername()));
    authenticator->setPassword(QString::fromStdString(m_config->getProxyPassword()));
    m_proxyAttempts = 0;
}

void LoginWebView::closeEvent(QCloseEvent *event)
{
    // Sent for the window's own close button as well as for close() after a certificate error or a
    // cancelled proxy dialog. The window still exists at this point, and the close can't be
    // vetoed.
    emit closed();
    event->accept();
}
