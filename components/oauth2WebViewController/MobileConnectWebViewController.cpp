/*
 * Runs the Mobile Connect login from the first page to the credentials. Once loadLoginPage() has
 * opened the service's page, each address change goes through isLoginEnd(); a match passes its
 * query to parseAuthResponse(), which reads state and code and posts both to the service in
 * validateCredentials(). The outcome goes back to the view as accepted credentials or an error
 * text. connectToView() has to run before the end page is reached, or its answer goes unnoticed.
 */
#include "components/oauth2WebViewController/MobileConnectWebViewController.h"

#include "base/oauth2/OAuth2JsonParser.h"
#include "components/oauth2WebViewController/AuthRedirect.h"
#include "core/ClientConfig.h"
#include "http/ClientConfigHttpAdapter.h"
#include "http/HttpConnection.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"
#include "widgets/login/LoginWebView.h"

#include <QWebEngineProfile>

namespace {

const QString kLoginPage = QStringLiteral("/ui/html/mobileconnect.html?embedded=true#start");
const QString kLoginEndPath = QStringLiteral("/ui/html/clientoauth.html");
const QString kValidatePath = QStringLiteral("/sapi/credential/mobileconnect?action=validate");

void logFailure(const char *reason) { LOG(ERROR) << "MobileConnectWebViewController::validateCredentials" << reason; }

} // namespace

MobileConnectWebViewController::MobileConnectWebViewController(LoginWebView *view, const BrandingInterface *brand,
                                                               ClientConfig *config)
    : WebViewController(view, brand, config)
{
    // Set in the constructor so that the language is in place before loadLoginPage() sends its
    // first request; it applies to every page on the default profile.
    QWebEngineProfile::defaultProfile()->setHttpAcceptLanguage(systemLanguage());
}

QString MobileConnectWebViewController::baseUrl() const
{
    QString url = QString::fromStdString(m_config->getSyncUrl());
    // The path constants begin with a slash, so trailing ones are cut here: host/app// becomes
    // host/app. Otherwise the joined path would hold a double slash and isLoginEnd() would miss
    // the page.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

bool MobileConnectWebViewController::isLoginEnd(const QUrl &url) const
{
    const QUrl base(baseUrl());
    // With a server URL whose path is /app, the expected path is /app/ui/html/clientoauth.html;
    // the query plays no part in the match.
    return AuthRedirect::isAt(url, base, base.path(QUrl::FullyEncoded) + kLoginEndPath);
}

void MobileConnectWebViewController::connectToView()
{
    // Queued, so the handler runs from the event loop once the view's signal has returned; it may
    // wait for an HTTP request.
    connect(
        m_view, &LoginWebView::urlChanged, this,
        [this](const QUrl &url) {
            if (isLoginEnd(url))
                parseAuthResponse(url.query(QUrl::FullyEncoded).toUtf8().toStdString());
        },
        Qt::QueuedConnection);
}

void MobileConnectWebViewController::loadLoginPage() { m_view->setUrl(QUrl(baseUrl() + kLoginPage)); }

bool MobileConnectWebViewController::parseStateAndCode(const QString &response, QString &state, QString &code)
{
    QString error;
    if (!AuthRedirect::readStateAndCode(response, state, code, error)) {
        // error is filled only for an answer with an error item, and then holds at least the ": "
        // separator. An empty text therefore means that code or state was missing, which passes
        // without a message.
        if (!error.isEmpty()) {
            LOG(ERROR) << "Error: " << error.toStdString();
            m_view->showStatus(genericErrorText());
        }
        return false;
    }
    LOG(INFO) << "Code and state found";
    return true;
}

void MobileConnectWebViewController::parseAuthResponse(const std::string &response)
{
    QString state, code;
    if (!parseStateAndCode(QString::fromStdString(response), state, code))
        return;
    LOG(DEBUG) << "State: " << state.toStdString() << ", Code: *****";
    m_view->setProgressVisible(true);
    Nembrik::UserCredentials credentials;
    const bool ok = validateCredentials(state, code, credentials);
    m_view->setProgressVisible(false);
    if (ok)
        m_view->acceptCredentials(credentials);
    else
        m_view->showStatus(genericErrorText());
}

bool MobileConnectWebViewController::validateCredentials(const QString &state, const QString &code,
                                                         Nembrik::UserCredentials &credentials)
{
    Nembrik::OAuth2JsonParser parser;
    std::string body;
    if (!parser.formatMobileConnectValidateData(body, state.toStdString(), code.toStdString())) {
        logFailure(": Error while formatting mobile connect validate data");
        return false;
    }
    // From here on a failure leaves the token empty, so no earlier token stays behind.
    credentials.token.clear();

    ClientConfigHttpAdapter connectionConfig(m_config);
    Nembrik::HttpConnection connection(&connectionConfig);
    connection.setRequestHeader("Content-Type", "application/json; charset=UTF-8");
    Nembrik::StringOutputStream out;
    const auto status = connection.request((baseUrl() + kValidatePath).toStdString(), Nembrik::HttpMethod::POST,
                                           body, &out);
    if (status != Nembrik::HttpRequestStatus::Ok) {
        logFailure(": error sending request");
        return false;
    }

    std::string accessToken, refreshToken, expiresIn, msisdn, platform;
    int64_t lastRefreshDate = 0;
    Nembrik::ESMPStatus parseStatus = Nembrik::ESMP_OK;
    if (!parser.parseValidateResponse(out.getString(), accessToken, refreshToken, expiresIn, lastRefreshDate, msisdn,
                                      platform, parseStatus)) {
        logFailure(": Unable to parse validate response");
        return false;
    }
    // The separate values are packed into one text, the only form in which this login hands its
    // tokens on; an empty text counts as failure.
    const std::string token = parser.formatOAuth2CredentialData(accessToken, refreshToken, platform, expiresIn,
                                                                lastRefreshDate, msisdn, true);
    if (token.empty()) {
        logFailure(": Unable to format oauth2 credentials");
        return false;
    }
    credentials.token = token;
    return true;
}
