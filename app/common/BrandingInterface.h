#pragma once

#include <QString>
#include <QStringList>
#include <QtPlugin>

// The pictures are Qt Gui types; a caller that asks for one includes its header. Programs that only
// read texts (the sync process) neither include nor link Qt Gui.
class QIcon;
class QMovie;
class QPixmap;

/// Everything that makes the programs a particular brand. Implemented by an outside Qt plug-in
/// found in the folder "brand" next to the executable; one instance is held for the whole run.
///
/// The virtual operations keep a fixed order, since plug-ins are built apart from the programs.
/// The reservedN() operations hold places that no caller uses; a plug-in need not implement them.
/// Texts may carry placeholders that callers fill: "{YEAR}" in the copyright text and
/// "{SERVER_URL}" in the account, contacts and terms URLs.
class BrandingInterface
{
public:
    virtual ~BrandingInterface() = default;

    virtual QString getOrganizationName() const = 0;
    virtual QString getProductUrl() const = 0;
    virtual QString getCopyrightText() const = 0;
    virtual QString getShellFolderClsid() const = 0;
    virtual QString getApplicationName() const = 0;
    virtual QString getApplicationAsciiName() const = 0;
    virtual QString getVersion() const = 0;
    virtual QString getBuildNumber() const = 0;
    virtual QPixmap getAppIconPixmap() const = 0;
    virtual QString getCloudServiceName() const = 0;
    virtual QString getWebsiteUrl() const = 0;
    virtual QString getDefaultServerUrl() const = 0;
    virtual QString getRegisterAccountUrl() const = 0;
    virtual QString getForgotCredentialsUrl() const = 0;
    virtual QString getContactsUrl() const = 0;
    virtual QPixmap getLoginLogoPixmap() const = 0;
    virtual QStringList getSupportedLanguages() const = 0;
    virtual QString getDefaultLanguage() const = 0;
    virtual QString getFallbackLanguage() const = 0;
    virtual QIcon getTrayIconOnline() const = 0;
    virtual QIcon getTrayIconOffline() const = 0;
    virtual QIcon getTrayIconWarning() const = 0;
    virtual QIcon getTrayIconSyncing() const = 0;
    virtual QPixmap getLogoPixmap() const = 0;
    virtual int getRemoteChangesPollInterval() const = 0;   // seconds
    virtual QString getTermsUrl() const = 0;
    virtual QString getAuthType() const = 0;                // "sapi" or "oauth2"
    virtual QString getMainColor() const = 0;               // a QColor name
    virtual QPixmap getOpenFolderButtonIcon() const = 0;
    virtual QPixmap getGeneralTabIcon() const = 0;
    virtual void reserved1() const {}
    virtual QPixmap getAdvancedTabIcon() const = 0;
    virtual QPixmap getMenuButtonIcon() const = 0;
    virtual QPixmap getWebsiteButtonIcon() const = 0;
    virtual QPixmap getRefreshButtonIcon() const = 0;
    virtual QMovie *getLogoMovie() const = 0;               // the caller owns the movie
    virtual QPixmap getLogoStillPixmap() const = 0;
    virtual QPixmap getFileTypeIcon(const QString &lowerCaseExtension) const = 0;
    virtual QPixmap getGetLinkButtonIcon() const = 0;
    virtual void reserved2() const {}
    virtual void reserved3() const {}
    virtual void reserved4() const {}
    virtual void reserved5() const {}
    virtual QPixmap getContactsIcon() const = 0;
    virtual QPixmap getWelcomePagePixmap() const = 0;
    virtual QPixmap getSelectiveSyncPagePixmap() const = 0;
    virtual void reserved6() const {}
    virtual QPixmap getRootFolderPagePixmap() const = 0;
    virtual bool isUserFullNameShown() const = 0;
    virtual bool isErrorNotificationEnabled() const = 0;
    virtual QString getOAuth2AuthorizationUrl() const = 0;
    virtual QString getOAuth2TokenUrl() const = 0;
    virtual QString getOAuth2ClientId() const = 0;
    virtual QString getOAuth2ClientSecret() const = 0;     // never logged
    virtual QString getOAuth2Scope() const = 0;
    virtual QString getOAuth2RedirectUri() const = 0;
    virtual bool isOAuth2BasicAuthentication() const = 0;
    virtual QString getOAuth2ExtraParameters() const = 0;
    virtual bool isIdTokenValidationEnabled() const = 0;
    virtual QStringList getIdTokenKeyIds() const = 0;
    virtual QStringList getIdTokenPublicKeys() const = 0;
    virtual bool isMobileConnectLogin() const = 0;
    virtual bool isContactsSyncEnabledByDefault() const = 0;
    virtual bool isEmailMandatory() const = 0;
    virtual QPixmap getAddEmailPixmap() const = 0;
    virtual bool isEmailCheckEnabled() const = 0;
    virtual QPixmap getVerifyEmailPixmap() const = 0;
    virtual bool isContactsFeatureEnabled() const = 0;
    /// Public key (PEM, or its Base64 body) that client update packages are signed with; empty
    /// when the brand ships none, and then no downloaded package is ever started.
    virtual QString getUpdatePublicKey() const { return QString(); }
};

#define BrandingInterface_iid "org.nembrik.BrandingInterface"
Q_DECLARE_INTERFACE(BrandingInterface, BrandingInterface_iid)
