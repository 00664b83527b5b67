/*
 * Presents one brand to the application as a Qt plug-in: the host reaches the object through
 * BrandingInterface and asks for one value at a time. Fixed texts and flags are answered inline,
 * while values that need the picture library are defined in the source file, as are nearly all
 * that depend on the environment. The object holds no data of its own, so its getters need no
 * order of calls. Pictures are the costly part, because the first one brings Qt Gui into the
 * process.
 */
#pragma once

#include "app/common/BrandingInterface.h"

#include "brand/BrandNames.h"

#include <QObject>

/// The sample brand: organisation "Acme", application "Box", ASCII name "BoxApp" (brand/BrandNames.h).
///
/// For development and tests a few values can be switched through the environment:
///   ACME_BRAND_AUTH_TYPE   authentication type ("sapi", the default, or "oauth2")
///   ACME_BRAND_SERVER_URL  default server URL (default http://127.0.0.1:8480, the stand-in service)
///   ACME_BRAND_IDTOKEN_KIDS / ACME_BRAND_IDTOKEN_KEYS  ";"-separated id-token key ids and PEM bodies
///   ACME_BRAND_EMAIL_MANDATORY / ACME_BRAND_EMAIL_CHECK  "1" switches the e-mail prompts on (default off)
///   ACME_BRAND_UPDATE_KEY  public key of client update packages (PEM or its Base64 body; default none)
class AcmeBrandPlugin : public QObject, public BrandingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nembrik.BrandingInterface" FILE "acmebrand.json")
    Q_INTERFACES(BrandingInterface)

public:
    // The three names come from macros that must expand to plain string literals, as
    // QStringLiteral accepts nothing else.
    QString getOrganizationName() const override { return QStringLiteral(BRAND_ORGANISATION); }
    QString getProductUrl() const override { return QStringLiteral("http://127.0.0.1/box"); }
    // {YEAR} is returned unreplaced; the user of the text has to fill it in.
    QString getCopyrightText() const override { return QStringLiteral("Copyright {YEAR} Acme"); }
    QString getShellFolderClsid() const override { return QStringLiteral("{6b0d2c5e-4a8f-4a3e-9d6c-2f1e0a7b9c11}"); }
    QString getApplicationName() const override { return QStringLiteral(BRAND_APPLICATION); }
    // The sync-tag service is named after the ASCII name, here "BoxApp.SyncTag", so a change must
    // reach the badge client as well.
    QString getApplicationAsciiName() const override { return QStringLiteral(BRAND_ASCII_NAME); }
    QString getVersion() const override { return QStringLiteral("1.0.0"); }
    QString getBuildNumber() const override { return QStringLiteral("100"); }
    QPixmap getAppIconPixmap() const override;
    QString getCloudServiceName() const override { return QStringLiteral("Acme Cloud"); }
    QString getWebsiteUrl() const override { return QStringLiteral("http://127.0.0.1/acme"); }
    QString getDefaultServerUrl() const override;
    // {SERVER_URL} stays in the text for the caller to replace. The OAuth2 URLs differ: they are
    // returned complete, built on getDefaultServerUrl().
    QString getRegisterAccountUrl() const override { return QStringLiteral("{SERVER_URL}/register"); }
    QString getForgotCredentialsUrl() const override { return QStringLiteral("{SERVER_URL}/forgot"); }
    QString getContactsUrl() const override { return QStringLiteral("{SERVER_URL}/contacts"); }
    QPixmap getLoginLogoPixmap() const override;
    QStringList getSupportedLanguages() const override { return {QStringLiteral("en"), QStringLiteral("de")}; }
    // Default and fallback must both remain entries of getSupportedLanguages().
    QString getDefaultLanguage() const override { return QStringLiteral("en"); }
    QString getFallbackLanguage() const override { return QStringLiteral("en"); }
    // Each tray icon holds its picture in five sizes from 16 to 48, so the tray can pick one
    // without scaling a single large picture.
    QIcon getTrayIconOnline() const override;
    QIcon getTrayIconOffline() const override;
    QIcon getTrayIconWarning() const override;
    QIcon getTrayIconSyncing() const override;
    QPixmap getLogoPixmap() const override;
    int getRemoteChangesPollInterval() const override; // ACME_BRAND_REMOTE_POLL_SECS, else 60
    QString getTermsUrl() const override { return QStringLiteral("{SERVER_URL}/terms"); }
    QString getAuthType() const override;
    QString getMainColor() const override { return QStringLiteral("#1e6fd9"); }
    QPixmap getOpenFolderButtonIcon() const override;
    QPixmap getGeneralTabIcon() const override;
    QPixmap getAdvancedTabIcon() const override;
    QPixmap getMenuButtonIcon() const override;
    QPixmap getWebsiteButtonIcon() const override;
    QPixmap getRefreshButtonIcon() const override;
    // The caller owns the returned movie. It is empty, so getLogoStillPixmap() is what supplies a
    // visible logo.
    QMovie *getLogoMovie() const override;
    QPixmap getLogoStillPixmap() const override;
    // Expects the extension in lower case and without the dot, such as "mp3".
    QPixmap getFileTypeIcon(const QString &lowerCaseExtension) const override;
    QPixmap getGetLinkButtonIcon() const override;
    QPixmap getContactsIcon() const override;
    QPixmap getWelcomePagePixmap() const override;
    QPixmap getSelectiveSyncPagePixmap() const override;
    QPixmap getRootFolderPagePixmap() const override;
    bool isUserFullNameShown() const override { return true; }
    bool isErrorNotificationEnabled() const override { return true; }
    QString getOAuth2AuthorizationUrl() const override;
    QString getOAuth2TokenUrl() const override;
    QString getOAuth2ClientId() const override { return QStringLiteral("boxapp-desktop"); }
    QString getOAuth2ClientSecret() const override { return QStringLiteral("boxapp-desktop-secret"); }
    // Scopes are separated by spaces. "openid" is the one that makes the login an OpenID Connect
    // request, which is what yields an id token to validate.
    QString getOAuth2Scope() const override { return QStringLiteral("openid profile"); }
    QString getOAuth2RedirectUri() const override;
    // True unless its variable is exactly "0".
    bool isOAuth2BasicAuthentication() const override;
    QString getOAuth2ExtraParameters() const override;
    // Follows from getIdTokenKeyIds(): true as soon as that list has an entry, so there is no
    // separate switch to keep in step.
    bool isIdTokenValidationEnabled() const override;
    QStringList getIdTokenKeyIds() const override;
    QStringList getIdTokenPublicKeys() const override;
    bool isMobileConnectLogin() const override;
    // Independent of isContactsFeatureEnabled(): the variant that offers contacts still starts
    // with their sync off.
    bool isContactsSyncEnabledByDefault() const override { return false; }
    bool isEmailMandatory() const override;
    QPixmap getAddEmailPixmap() const override;
    bool isEmailCheckEnabled() const override;
    QPixmap getVerifyEmailPixmap() const override;
    QString getUpdatePublicKey() const override;
    // No contacts program can be reached on Linux; ACME_BRAND_CONTACTS=1 gives the variant that
    // offers contacts (tests of the contacts paths).
    bool isContactsFeatureEnabled() const override
    {
        // Read at each call; unset, empty or text other than "1" means no contacts.
        return qEnvironmentVariable("ACME_BRAND_CONTACTS") == QLatin1String("1");
    }
};
