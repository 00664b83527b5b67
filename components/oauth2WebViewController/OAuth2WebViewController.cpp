/*
 * Runs the OAuth2 code login. getLoginUrl() makes a new state and, where the brand wants it, a new
 * nonce; the answer comes back through the page's URL or title to parseAuthResponse(), which
 * checks it with parseAuthCode(), swaps the code for tokens in requestAccessToken() and reports to
 * the view. m_state and m_nonceValidator tie the steps together: they belong to the last login
 * URL, so building another one makes a code sent for the earlier one fail.
 */
#include "components/oauth2WebViewController/OAuth2WebViewController.h"

#include "app/common/BrandingInterface.h"
#include "components/oauth2WebViewController/AuthRedirect.h"
#include "base/oauth2/OAuth2JsonParser.h"
#include "core/ClientConfig.h"
#include "core/oauth2/OAuth2NonceValidator.h"
#include "http/ClientConfigHttpAdapter.h"
#include "http/HttpConnection.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"
#include "widgets/login/LoginWebView.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

const QString kOutOfBand = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");
const char *const kMask = "*****";

/// 128 random bits, Base64url without padding (22 characters).
QString newState()
{
    // Four 32-bit words are 16 bytes, which Base64 turns into 24 characters, two of them padding.
    // The URL alphabet uses - and _, so the state passes percent-encoding unchanged.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

/// Adds key=value with the value percent-encoded (every character but the unreserved ones).
void addEncoded(QUrlQuery &query, const QString &key, const QString &value)
{
    // QUrlQuery leaves a character such as + as it is, so the value is encoded first: a+b goes out
    // as a%2Bb. A bare + in a form body would be read as a space.
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

} // namespace

OAuth2WebViewController::OAuth2WebViewController(LoginWebView *view, const BrandingInterface *brand,
                                                 ClientConfig *config)
    : WebViewController(view, brand, config)
{
}

OAuth2WebViewController::~OAuth2WebViewController() = default;

void OAuth2WebViewController::connectToView()
{
    // With the out-of-band URI the answer is read from the page title instead of the address. A
    // title with neither an error nor a state item gives AuthCodeNotFound and is ignored.
    if (m_brand->getOAuth2RedirectUri() == kOutOfBand) {
        connect(
            m_view, &LoginWebView::titleChanged, this,
            [this](const QString &title) { parseAuthResponse(title.toUtf8().toStdString()); }, Qt::QueuedConnection);
        return;
    }
    // Queued, so that loading another page or waiting for the token request happens outside the
    // view's own signal.
    connect(
        m_view, &LoginWebView::urlChanged, this,
        [this](const QUrl &url) {
            if (isRedirect(url))
                parseAuthResponse(url.query(QUrl::FullyEncoded).toUtf8().toStdString());
        },
        Qt::QueuedConnection);
}

void OAuth2WebViewController::loadLoginPage() { m_view->setUrl(getLoginUrl()); }

bool OAuth2WebViewController::isRedirect(const QUrl &url) const
{
    const QString redirect = m_brand->getOAuth2RedirectUri();
    // With no redirect URI any page of the authorization server passes; those whose query has
    // neither an error nor a state are dropped later by parseAuthCode().
    if (redirect.isEmpty())
        return isSameOrigin(url, QUrl(m_brand->getOAuth2AuthorizationUrl()));
    const QUrl expected(redirect);
    return AuthRedirect::isAt(url, expected, expected.path(QUrl::FullyEncoded));
}

QUrl OAuth2WebViewController::getLoginUrl()
{
    // Replaces the previous state before the page is loaded, so parseAuthCode() takes a code only
    // from an answer to this URL.
    m_state = newState();
    QUrlQuery query;
    addEncoded(query, "response_type", "code");
    addEncoded(query, "client_id", m_brand->getOAuth2ClientId());
    addEncoded(query, "state", m_state);
    const QString redirect = m_brand->getOAuth2RedirectUri();
    if (!redirect.isEmpty())
        addEncoded(query, "redirect_uri", redirect);
    const QString scope = m_brand->getOAuth2Scope();
    if (!scope.isEmpty())
        addEncoded(query, "scope", scope);
    // The brand's extra parameters are query text of its own, taken as it stands.
    const QString extra = m_brand->getOAuth2ExtraParameters();
    if (!extra.isEmpty()) {
        // A leading & is cut, so &a=1 is read as a=1. The items are copied in encoded form, which
        // keeps the escapes the brand wrote.
        const QUrlQuery extraQuery(extra.startsWith(QLatin1Char('&')) ? extra.mid(1) : extra);
        for (const auto &item : extraQuery.queryItems(QUrl::FullyEncoded))
            query.addQueryItem(item.first, item.second);
    }
    if (m_brand->isIdTokenValidationEnabled()) {
        // Each login URL gets its own validator. It is kept in a member because
        // requestAccessToken() checks the id token against it later.
        m_nonceValidator = std::make_unique<OAuth2NonceValidator>();
        m_nonceValidator->setup(m_brand->getIdTokenKeyIds(), m_brand->getIdTokenPublicKeys());
        m_nonceValidator->setClientId(m_brand->getOAuth2ClientId());
        addEncoded(query, "nonce", m_nonceValidator->getNonce());
    }
    addEncoded(query, "access_type", "offline");
    addEncoded(query, "lang", systemLanguage());

    QUrl url(m_brand->getOAuth2AuthorizationUrl());
    const QString text = query.query(QUrl::FullyEncoded);
    LOG(DEBUG) << "Oauth2 login uri: " << text.toStdString();
    url.setQuery(text, QUrl::TolerantMode);
    return url;
}

OAuth2WebViewController::AuthStatus OAuth2WebViewController::parseAuthCode(const QString &response, QString &code)
{
    using AuthRedirect::Answer;
    switch (AuthRedirect::readAnswer(response, m_state, code)) {
    case Answer::TermsDisagreed:
        LOG(ERROR) << "Auth response error: T and C disagreed";
        return TermsDisagreed;
    case Answer::Error:
        LOG(ERROR) << "Auth response error:";
        return AuthError;
    case Answer::StateMismatch:
        LOG(ERROR) << "Auth response error: State param doesn't match";
        return StateMismatch;
    // Not logged: ordinary pages and titles met on the way through the login land here too.
    case Answer::NoState:
        return AuthCodeNotFound;
    case Answer::NoCode:
        LOG(ERROR) << "Auth code not found";
        return AuthCodeNotFound;
    case Answer::Code:
        break;
    }
    // A state is good for one code: a replayed redirect is not redeemed again.
    m_state.clear();
    LOG(INFO) << "Auth code received";
    return AuthCodeReceived;
}

void OAuth2WebViewController::parseAuthResponse(const std::string &response)
{
    QString code;
    switch (parseAuthCode(QString::fromStdString(response), code)) {
    case AuthCodeReceived: {
        m_view->setProgressVisible(true);
        Nembrik::UserCredentials credentials;
        const bool ok = requestAccessToken(code, credentials);
        m_view->setProgressVisible(false);
        if (ok)
            m_view->acceptCredentials(credentials);
        else
            m_view->showStatus(genericErrorText());
        break;
    }
    case StateMismatch:
    case AuthError:
        m_view->showStatus(genericErrorText());
        break;
    case TermsDisagreed:
        LOG(INFO) << "User did not agree Terms&Conditions, return to login page";
        // Loading again goes through getLoginUrl(), so the retry carries a new state.
        loadLoginPage();
        break;
    case AuthCodeNotFound:
        break;
    }
}

bool OAuth2WebViewController::requestAccessToken(const QString &code, Nembrik::UserCredentials &credentials)
{
    // Cleared first, so every failing return below leaves the credentials without tokens.
    credentials.accessToken.clear();
    credentials.refreshToken.clear();
    credentials.expiresIn.clear();
    credentials.lastRefreshDate = 0;

    const QString tokenUrl = m_brand->getOAuth2TokenUrl();
    const QString clientId = m_brand->getOAuth2ClientId();
    const QString clientSecret = m_brand->getOAuth2ClientSecret();
    // The client secret is required for both ways of authentication, header and body.
    if (tokenUrl.isEmpty() || code.isEmpty() || clientId.isEmpty() || clientSecret.isEmpty()) {
        LOG(ERROR) << "OAuth2WebViewController::requestAccessToken"
                   << ": invalid parameters for access token request";
        return false;
    }

    ClientConfigHttpAdapter connectionConfig(m_config);
    Nembrik::HttpConnection connection(&connectionConfig);

    QUrlQuery body;
    QUrlQuery logged;
    // Builds two bodies side by side: the one to send, and one for the log in which code and
    // client secret are masked.
    auto add = [&](const QString &key, const QString &value, bool secret) {
        addEncoded(body, key, value);
        addEncoded(logged, key, secret ? QString::fromLatin1(kMask) : value);
    };
    add("grant_type", "authorization_code", false);
    add("code", code, true);
    const QString redirect = m_brand->getOAuth2RedirectUri();
    // OAuth2 wants the redirect URI of the login request repeated here unchanged; both places read
    // the same brand setting.
    if (!redirect.isEmpty())
        add("redirect_uri", redirect, false);
    if (m_brand->isOAuth2BasicAuthentication()) {
        // Id and secret are joined by a colon and Base64-encoded, so id:pw becomes aWQ6cHc=. In
        // this case neither of them goes into the body.
        const QByteArray pair = (clientId + QLatin1Char(':') + clientSecret).toUtf8();
        connection.setRequestHeader("Authorization", "Basic " + pair.toBase64().toStdString());
    } else {
        add("client_id", clientId, false);
        add("client_secret", clientSecret, true);
    }
    connection.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    LOG(DEBUG) << "Request: " << logged.query(QUrl::FullyEncoded).toStdString();

    Nembrik::StringOutputStream out;
    const auto status = connection.request(tokenUrl.toStdString(), Nembrik::HttpMethod::POST,
                                           body.query(QUrl::FullyEncoded).toStdString(), &out);
    if (status != Nembrik::HttpRequestStatus::Ok) {
        LOG(ERROR) << "Error requesting access token: " << out.getString();
        return false;
    }

    Nembrik::OAuth2JsonParser parser;
    std::string accessToken, refreshToken, expiresIn, idToken;
    Nembrik::ESMPStatus parseStatus = Nembrik::ESMP_OK;
    if (!parser.parseAccessTokenResponse(out.getString(), accessToken, refreshToken, expiresIn, idToken, parseStatus))
        return false;
    // Checked before anything is copied out, so tokens that come with a rejected id token do not
    // reach the credentials. The validator is made by getLoginUrl(); without one the request
    // fails.
    if (m_brand->isIdTokenValidationEnabled() &&
        (!m_nonceValidator || !m_nonceValidator->validateIdToken(idToken)))
        return false;

    credentials.accessToken = accessToken;
    credentials.refreshToken = refreshToken;
    credentials.expiresIn = expiresIn;
    credentials.lastRefreshDate = 0;
    return true;
}
