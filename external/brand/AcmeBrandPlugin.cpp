/*
 * Answers the brand questions whose values come from the environment or from the picture library.
 * The text, switch and number getters read their variable again at each call, so a change in the
 * environment shows at the next question. The picture getters go through pictures(), whose first
 * call loads the library and whose later calls reuse the same object. Asking for texts alone
 * therefore never loads it.
 */
#include "external/brand/AcmeBrandPlugin.h"

#include "external/brand/AcmeBrandPictures.h"

// Complete types for the pictures handed through from the picture library; nothing of Qt Gui is
// called here, so the plug-in does not link it.
#include <QIcon>
#include <QPixmap>

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {

QString env(const char *name, const QString &fallback)
{
    // Unset and empty are the same here: both give the fallback. A getter that must tell them
    // apart cannot use this helper.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// The picture library beside this plug-in's own file, loaded once and kept for the run. A brand
// without it is an incomplete installation: no picture can be made, not even a null one, without
// Qt Gui.
const AcmeBrandPictures &pictures()
{
    // The static's initialiser runs once, even when several threads ask for their first picture
    // together; the others wait for its result.
    static const AcmeBrandPictures *const loaded = [] {
        Dl_info self {};
        // The address of this very function leads to the file it was loaded from, which is the
        // plug-in and not the host program.
        if (dladdr(reinterpret_cast<void *>(&pictures), &self) == 0 || self.dli_fname == nullptr)
            qFatal("AcmeBrandPlugin: cannot tell the plug-in's own file");
        // The full path keeps the loader from searching its usual library directories.
        QLibrary library(QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath()
                         + QStringLiteral("/" ACME_BRAND_PICTURES_FILE));
        // resolve() loads the library first when needed, so a missing file and a missing symbol
        // both end as a null entry, and errorString() tells which it was.
        auto entry = reinterpret_cast<const AcmeBrandPictures *(*)()>(library.resolve("acmeBrandPictures"));
        if (entry == nullptr)
            qFatal("AcmeBrandPlugin: the brand's pictures are missing: %s", qPrintable(library.errorString()));
        return entry(); // the QLibrary goes without unload(): the library stays for the run
    }();
    // Not null here: the failures above end the process in qFatal().
    return *loaded;
}

QStringList envList(const char *name)
{
    // Splitting an empty text would give one empty entry, and isIdTokenValidationEnabled() would
    // then read as true. Empty entries between separators are kept: "a;;b" gives three.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QStringList() : value.split(QLatin1Char(';'));
}

} // namespace

QString AcmeBrandPlugin::getDefaultServerUrl() const
{
    return env("ACME_BRAND_SERVER_URL", QStringLiteral("http://127.0.0.1:8480"));
}

bool AcmeBrandPlugin::isEmailMandatory() const
{
    // Exactly "1" switches it on; "true" or "yes" leaves it off.
    return qEnvironmentVariable("ACME_BRAND_EMAIL_MANDATORY") == QLatin1String("1");
}

bool AcmeBrandPlugin::isEmailCheckEnabled() const
{
    return qEnvironmentVariable("ACME_BRAND_EMAIL_CHECK") == QLatin1String("1");
}

QString AcmeBrandPlugin::getAuthType() const
{
    // A set value is passed on as it stands, without a check against the known types.
    return env("ACME_BRAND_AUTH_TYPE", QStringLiteral("sapi"));
}

QString AcmeBrandPlugin::getOAuth2AuthorizationUrl() const
{
    // Built on the server URL, so overriding that one variable moves both OAuth2 endpoints. The
    // base must not end in a slash, since the path brings its own.
    return getDefaultServerUrl() + QStringLiteral("/oauth2/authorize");
}

QString AcmeBrandPlugin::getOAuth2TokenUrl() const
{
    return getDefaultServerUrl() + QStringLiteral("/oauth2/token");
}

// The redirect, client authentication, extra parameters and Mobile Connect switch can be set
// from the environment for tests of the web login; a set but empty variable means empty.
QString AcmeBrandPlugin::getOAuth2RedirectUri() const
{
    // env() would turn a set but empty variable back into the default, hence the separate test.
    return qEnvironmentVariableIsSet("ACME_BRAND_OAUTH2_REDIRECT_URI")
               ? qEnvironmentVariable("ACME_BRAND_OAUTH2_REDIRECT_URI")
               : QStringLiteral("http://127.0.0.1/oauth2/callback");
}

bool AcmeBrandPlugin::isOAuth2BasicAuthentication() const
{
    // On by default, unlike the "1" switches: unset, empty or other text means true, and "0" alone
    // turns it off.
    return qEnvironmentVariable("ACME_BRAND_OAUTH2_BASIC_AUTH") != QLatin1String("0");
}

QString AcmeBrandPlugin::getOAuth2ExtraParameters() const
{
    return qEnvironmentVariable("ACME_BRAND_OAUTH2_EXTRA_PARAMETERS");
}

bool AcmeBrandPlugin::isMobileConnectLogin() const
{
    return qEnvironmentVariable("ACME_BRAND_MOBILE_CONNECT") == QLatin1String("1");
}

bool AcmeBrandPlugin::isIdTokenValidationEnabled() const
{
    // The key ids alone decide; keys given without ids leave validation off.
    return !getIdTokenKeyIds().isEmpty();
}

QStringList AcmeBrandPlugin::getIdTokenKeyIds() const { return envList("ACME_BRAND_IDTOKEN_KIDS"); }
QStringList AcmeBrandPlugin::getIdTokenPublicKeys() const { return envList("ACME_BRAND_IDTOKEN_KEYS"); }

// Sizes are in device-independent pixels: at a device pixel ratio of 2, this 64 is drawn as 128 ×
// 128 pixels.
QPixmap AcmeBrandPlugin::getAppIconPixmap() const { return pictures().picture("logo", 64); }
QPixmap AcmeBrandPlugin::getLoginLogoPixmap() const { return pictures().picture("logo", 96); }
QIcon AcmeBrandPlugin::getTrayIconOnline() const { return pictures().trayIcon("tray-online"); }
QIcon AcmeBrandPlugin::getTrayIconOffline() const { return pictures().trayIcon("tray-offline"); }
QIcon AcmeBrandPlugin::getTrayIconWarning() const { return pictures().trayIcon("tray-warning"); }
QIcon AcmeBrandPlugin::getTrayIconSyncing() const { return pictures().trayIcon("tray-syncing"); }
QPixmap AcmeBrandPlugin::getLogoPixmap() const { return pictures().picture("logo", 48); }
QPixmap AcmeBrandPlugin::getOpenFolderButtonIcon() const { return pictures().picture("folder", 24); }
QPixmap AcmeBrandPlugin::getGeneralTabIcon() const { return pictures().picture("general", 24); }
QPixmap AcmeBrandPlugin::getAdvancedTabIcon() const { return pictures().picture("advanced", 24); }
QPixmap AcmeBrandPlugin::getMenuButtonIcon() const { return pictures().picture("menu", 24); }
QPixmap AcmeBrandPlugin::getWebsiteButtonIcon() const { return pictures().picture("website", 24); }
QPixmap AcmeBrandPlugin::getRefreshButtonIcon() const { return pictures().picture("refresh", 24); }
// Each call makes another movie, which the caller must delete.
QMovie *AcmeBrandPlugin::getLogoMovie() const { return pictures().logoMovie(); }
QPixmap AcmeBrandPlugin::getLogoStillPixmap() const { return pictures().picture("logo", 48); }
QPixmap AcmeBrandPlugin::getFileTypeIcon(const QString &lowerCaseExtension) const
{
    // The extension comes without its dot; the picture library looks up "x." followed by it. An
    // empty one gives the brand's own file picture.
    return pictures().fileTypePicture(lowerCaseExtension, 48);
}
QPixmap AcmeBrandPlugin::getGetLinkButtonIcon() const { return pictures().picture("link", 24); }
QPixmap AcmeBrandPlugin::getContactsIcon() const { return pictures().picture("contacts", 24); }
QPixmap AcmeBrandPlugin::getWelcomePagePixmap() const { return pictures().picture("logo", 128); }
QPixmap AcmeBrandPlugin::getSelectiveSyncPagePixmap() const { return pictures().picture("page-selective", 128); }
QPixmap AcmeBrandPlugin::getRootFolderPagePixmap() const { return pictures().picture("page-folder", 128); }
QPixmap AcmeBrandPlugin::getAddEmailPixmap() const { return pictures().picture("email", 64); }
QPixmap AcmeBrandPlugin::getVerifyEmailPixmap() const { return pictures().picture("email", 64); }

QString AcmeBrandPlugin::getUpdatePublicKey() const { return qEnvironmentVariable("ACME_BRAND_UPDATE_KEY"); }

int AcmeBrandPlugin::getRemoteChangesPollInterval() const
{
    // Unset or unreadable text reads as 0, so it falls to the default together with zero and
    // negative numbers: "15" gives 15, "15s" and "-3" give 60.
    const int seconds = qEnvironmentVariableIntValue("ACME_BRAND_REMOTE_POLL_SECS");
    return seconds > 0 ? seconds : 60;
}
