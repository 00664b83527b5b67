#include "external/brand/AcmeBrandPlugin.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QProcessEnvironment>

namespace {

QString env(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Brand pictures are drawn, not shipped: a rounded square in the given colour with a letter.
// Pixmaps need a GUI application; without one (tests of non-GUI code) they are null.
QPixmap badge(int size, const QColor &colour, const QString &letter)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QPixmap();
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(size * 3 / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    return pixmap;
}

const QColor kMain(0x1e, 0x6f, 0xd9);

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

QPixmap AcmeBrandPlugin::getAppIconPixmap() const { return badge(64, kMain, QStringLiteral("B")); }
QPixmap AcmeBrandPlugin::getLoginLogoPixmap() const { return badge(96, kMain, QStringLiteral("B")); }
QIcon AcmeBrandPlugin::getTrayIconOnline() const { return QIcon(badge(32, kMain, QStringLiteral("B"))); }
QIcon AcmeBrandPlugin::getTrayIconOffline() const { return QIcon(badge(32, Qt::gray, QStringLiteral("B"))); }
QIcon AcmeBrandPlugin::getTrayIconWarning() const { return QIcon(badge(32, QColor(0xe0, 0x8a, 0x00), QStringLiteral("!"))); }
QIcon AcmeBrandPlugin::getTrayIconSyncing() const { return QIcon(badge(32, kMain, QStringLiteral("~"))); }
QPixmap AcmeBrandPlugin::getLogoPixmap() const { return badge(48, kMain, QStringLiteral("B")); }
QPixmap AcmeBrandPlugin::getOpenFolderButtonIcon() const { return badge(24, kMain, QStringLiteral("F")); }
QPixmap AcmeBrandPlugin::getGeneralTabIcon() const { return badge(24, kMain, QStringLiteral("G")); }
QPixmap AcmeBrandPlugin::getAdvancedTabIcon() const { return badge(24, kMain, QStringLiteral("A")); }
QPixmap AcmeBrandPlugin::getMenuButtonIcon() const { return badge(24, kMain, QStringLiteral("M")); }
QPixmap AcmeBrandPlugin::getWebsiteButtonIcon() const { return badge(24, kMain, QStringLiteral("W")); }
QPixmap AcmeBrandPlugin::getRefreshButtonIcon() const { return badge(24, kMain, QStringLiteral("R")); }
QMovie *AcmeBrandPlugin::getLogoMovie() const { return new QMovie(); }
QPixmap AcmeBrandPlugin::getLogoStillPixmap() const { return badge(48, kMain, QStringLiteral("B")); }
QPixmap AcmeBrandPlugin::getFileTypeIcon(const QString &lowerCaseExtension) const
{
    return badge(32, Qt::darkGray, lowerCaseExtension.left(1).toUpper());
}
QPixmap AcmeBrandPlugin::getGetLinkButtonIcon() const { return badge(24, kMain, QStringLiteral("L")); }
QPixmap AcmeBrandPlugin::getContactsIcon() const { return badge(24, kMain, QStringLiteral("C")); }
QPixmap AcmeBrandPlugin::getWelcomePagePixmap() const { return badge(128, kMain, QStringLiteral("B")); }
QPixmap AcmeBrandPlugin::getSelectiveSyncPagePixmap() const { return badge(128, kMain, QStringLiteral("S")); }
QPixmap AcmeBrandPlugin::getRootFolderPagePixmap() const { return badge(128, kMain, QStringLiteral("R")); }
QPixmap AcmeBrandPlugin::getAddEmailPixmap() const { return badge(64, kMain, QStringLiteral("@")); }
QPixmap AcmeBrandPlugin::getVerifyEmailPixmap() const { return badge(64, kMain, QStringLiteral("@")); }

QString AcmeBrandPlugin::getUpdatePublicKey() const { return qEnvironmentVariable("ACME_BRAND_UPDATE_KEY"); }

int AcmeBrandPlugin::getRemoteChangesPollInterval() const
{
    const int seconds = qEnvironmentVariableIntValue("ACME_BRAND_REMOTE_POLL_SECS");
    return seconds > 0 ? seconds : 60;
}
