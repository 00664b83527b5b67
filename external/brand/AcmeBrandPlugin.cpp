#include "external/brand/AcmeBrandPlugin.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace {

QString env(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// The brand's pictures are SVG files in the plug-in's resources (":/acmebrand/pictures/"), drawn
// for this brand, rendered at the size asked for. Pixmaps need a GUI application; without one
// (tests of non-GUI code) they are null.
QPixmap picture(const char *name, int size)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QPixmap();
    QSvgRenderer renderer(QStringLiteral(":/acmebrand/pictures/%1.svg").arg(QLatin1String(name)));
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon trayIcon(const char *name)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(picture(name, size));
    return icon;
}

// The desktop's icon for the type that the extension names ("text-x-generic" for ".md",
// "audio-x-generic" for ".mp3"): from the desktop's icon theme, else from Debian's default theme
// (a session without a desktop has only "hicolor", which holds no file types), else the brand's
// own file picture.
QPixmap fileTypePicture(const QString &lowerCaseExtension, int size)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QPixmap();
    if (!lowerCaseExtension.isEmpty()) {
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + lowerCaseExtension, QMimeDatabase::MatchExtension);
        for (const QString &name : {type.iconName(), type.genericIconName()}) {
            const QIcon themed = QIcon::fromTheme(name);
            if (!themed.isNull())
                return themed.pixmap(size, size);
            const QString file = QStandardPaths::locate(
                QStandardPaths::GenericDataLocation, QStringLiteral("icons/Adwaita/48x48/mimetypes/%1.png").arg(name));
            if (!file.isEmpty())
                return QIcon(file).pixmap(size, size);
        }
    }
    return picture("file", size);
}

QStringList envList(const char *name)
{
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
    return qEnvironmentVariable("ACME_BRAND_EMAIL_MANDATORY") == QLatin1String("1");
}

bool AcmeBrandPlugin::isEmailCheckEnabled() const
{
    return qEnvironmentVariable("ACME_BRAND_EMAIL_CHECK") == QLatin1String("1");
}

QString AcmeBrandPlugin::getAuthType() const
{
    return env("ACME_BRAND_AUTH_TYPE", QStringLiteral("sapi"));
}

QString AcmeBrandPlugin::getOAuth2AuthorizationUrl() const
{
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
    return qEnvironmentVariableIsSet("ACME_BRAND_OAUTH2_REDIRECT_URI")
               ? qEnvironmentVariable("ACME_BRAND_OAUTH2_REDIRECT_URI")
               : QStringLiteral("http://127.0.0.1/oauth2/callback");
}

bool AcmeBrandPlugin::isOAuth2BasicAuthentication() const
{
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
    return !getIdTokenKeyIds().isEmpty();
}

QStringList AcmeBrandPlugin::getIdTokenKeyIds() const { return envList("ACME_BRAND_IDTOKEN_KIDS"); }
QStringList AcmeBrandPlugin::getIdTokenPublicKeys() const { return envList("ACME_BRAND_IDTOKEN_KEYS"); }

QPixmap AcmeBrandPlugin::getAppIconPixmap() const { return picture("logo", 64); }
QPixmap AcmeBrandPlugin::getLoginLogoPixmap() const { return picture("logo", 96); }
QIcon AcmeBrandPlugin::getTrayIconOnline() const { return trayIcon("tray-online"); }
QIcon AcmeBrandPlugin::getTrayIconOffline() const { return trayIcon("tray-offline"); }
QIcon AcmeBrandPlugin::getTrayIconWarning() const { return trayIcon("tray-warning"); }
QIcon AcmeBrandPlugin::getTrayIconSyncing() const { return trayIcon("tray-syncing"); }
QPixmap AcmeBrandPlugin::getLogoPixmap() const { return picture("logo", 48); }
QPixmap AcmeBrandPlugin::getOpenFolderButtonIcon() const { return picture("folder", 24); }
QPixmap AcmeBrandPlugin::getGeneralTabIcon() const { return picture("general", 24); }
QPixmap AcmeBrandPlugin::getAdvancedTabIcon() const { return picture("advanced", 24); }
QPixmap AcmeBrandPlugin::getMenuButtonIcon() const { return picture("menu", 24); }
QPixmap AcmeBrandPlugin::getWebsiteButtonIcon() const { return picture("website", 24); }
QPixmap AcmeBrandPlugin::getRefreshButtonIcon() const { return picture("refresh", 24); }
QMovie *AcmeBrandPlugin::getLogoMovie() const { return new QMovie(); }
QPixmap AcmeBrandPlugin::getLogoStillPixmap() const { return picture("logo", 48); }
QPixmap AcmeBrandPlugin::getFileTypeIcon(const QString &lowerCaseExtension) const
{
    return fileTypePicture(lowerCaseExtension, 48);
}
QPixmap AcmeBrandPlugin::getGetLinkButtonIcon() const { return picture("link", 24); }
QPixmap AcmeBrandPlugin::getContactsIcon() const { return picture("contacts", 24); }
QPixmap AcmeBrandPlugin::getWelcomePagePixmap() const { return picture("logo", 128); }
QPixmap AcmeBrandPlugin::getSelectiveSyncPagePixmap() const { return picture("page-selective", 128); }
QPixmap AcmeBrandPlugin::getRootFolderPagePixmap() const { return picture("page-folder", 128); }
QPixmap AcmeBrandPlugin::getAddEmailPixmap() const { return picture("email", 64); }
QPixmap AcmeBrandPlugin::getVerifyEmailPixmap() const { return picture("email", 64); }

QString AcmeBrandPlugin::getUpdatePublicKey() const { return qEnvironmentVariable("ACME_BRAND_UPDATE_KEY"); }

int AcmeBrandPlugin::getRemoteChangesPollInterval() const
{
    const int seconds = qEnvironmentVariableIntValue("ACME_BRAND_REMOTE_POLL_SECS");
    return seconds > 0 ? seconds : 60;
}
