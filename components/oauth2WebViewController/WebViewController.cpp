/*
 * Holds what the two login variants share: create() picks the variant from the brand, and the base
 * keeps the three pointers and supplies language, error text and origin comparison. The objects
 * pointed to must outlive the controller.
 */
#include "components/oauth2WebViewController/WebViewController.h"

#include "app/common/BrandingInterface.h"
#include "components/oauth2WebViewController/AuthRedirect.h"
#include "components/oauth2WebViewController/MobileConnectWebViewController.h"
#include "components/oauth2WebViewController/OAuth2WebViewController.h"

#include <QLocale>
#include <QUrl>

WebViewController::WebViewController(LoginWebView *view, const BrandingInterface *brand, ClientConfig *config)
    : m_view(view), m_brand(brand), m_config(config)
{
}

WebViewController::~WebViewController() = default;

std::unique_ptr<WebViewController> WebViewController::create(LoginWebView *view, const BrandingInterface *brand,
                                                             ClientConfig *config)
{
    if (brand && brand->isMobileConnectLogin())
        return std::make_unique<MobileConnectWebViewController>(view, brand, config);
    return std::make_unique<OAuth2WebViewController>(view, brand, config);
}

QString WebViewController::systemLanguage()
{
    const QString name = QLocale::system().name();
    // de_CH is cut at index 2 and gives de. A name without an underscore gives index -1, for which
    // left() returns the whole text, so C stays C.
    return name.left(name.indexOf(QLatin1Char('_')));
}

QString WebViewController::genericErrorText() { return tr("An error occured\nPlease try again later"); }

bool WebViewController::isSameOrigin(const QUrl &a, const QUrl &b)
{
    return AuthRedirect::isSameOrigin(a, b);
}
