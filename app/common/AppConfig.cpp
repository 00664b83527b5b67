/*
 * Derives folders, keys and local-server names from the brand's texts on each call; the only
 * lasting state is a constant table of authentication names. The functions build on one another:
 * the logs folder extends the configuration folder, so asking for it creates both, and the
 * templated server names pass through fillAsciiName. Without a brand the folder and key functions
 * give "", the authentication type falls back to its default, and a template merely loses its
 * placeholder.
 */
#include "app/common/AppConfig.h"

#include "app/common/BrandingInterface.h"
#include "utils/Logging.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Built on first use, so it does not depend on the order in which static objects of other files
// are set up. Both the lookup and the validity check read this one table.
const std::map<std::string, AuthType> &authTypes()
{
    static const std::map<std::string, AuthType> types = {
        {"sapi", AuthType::Sapi},
        {"oauth2", AuthType::OAuth2},
    };
    return types;
}

const char kAsciiNamePlaceholder[] = "{APPASCIINAME}";

// Creates missing parents too and returns the path unchanged, keeping its closing "/", to which
// callers append directly.
std::string ensureFolder(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        QDir().mkpath(path);
    return path.toStdString();
}

QString homeFolder()
{
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    return homes.isEmpty() ? QDir::homePath() : homes.first();
}

} // namespace

AuthType authTypeFromName(const std::string &name)
{
    const auto it = authTypes().find(name);
    // Must stay in step with defaultAuthTypeName, which names the same fallback as text.
    return it == authTypes().end() ? AuthType::Sapi : it->second;
}

std::string defaultAuthTypeName()
{
    return "sapi";
}

bool isKnownAuthTypeName(const std::string &name)
{
    return authTypes().count(name) != 0;
}

std::string AppConfig::getAppContext(const BrandingInterface *brand)
{
    if (!brand)
        return {};
    return (brand->getOrganizationName() + QLatin1Char('/') + brand->getApplicationName()).toStdString();
}

std::string AppConfig::getAuthType(const BrandingInterface *brand)
{
    // A null brand yields "", which is not in the table, so it takes the same logged fallback as
    // an unknown name.
    const std::string type = brand ? brand->getAuthType().toStdString() : std::string();
    if (!isKnownAuthTypeName(type)) {
        LOG(ERROR) << "Invalid auth type " << type << "; default is used";
        return defaultAuthTypeName();
    }
    return type;
}

std::string AppConfig::getConfigFolder(const BrandingInterface *brand)
{
    if (!brand)
        return {};
    return ensureFolder(homeFolder() + QStringLiteral("/.config/") + brand->getOrganizationName()
                        + QLatin1Char('/') + brand->getApplicationName() + QLatin1Char('/'));
}

std::string AppConfig::getLogsFolder(const BrandingInterface *brand)
{
    const std::string config = getConfigFolder(brand);
    if (config.empty())
        return {};
    return ensureFolder(QString::fromStdString(config) + QStringLiteral("logs/"));
}

std::string AppConfig::getDefaultRootFolder(const BrandingInterface *brand)
{
    if (!brand)
        return {};
    // Only names the folder; nothing is created on disk here.
    return (QDir::homePath() + QLatin1Char('/') + brand->getApplicationName()).toStdString();
}

std::string AppConfig::getSingleInstanceKey(const BrandingInterface *brand)
{
    if (!brand)
        return {};
    return (brand->getOrganizationName() + QLatin1Char('-') + brand->getApplicationAsciiName()
            + QStringLiteral("-SingleApplication")).toStdString();
}

std::string AppConfig::getSyncNotificationServerName(const BrandingInterface *brand)
{
    if (!brand)
        return {};
    return (brand->getApplicationAsciiName() + QStringLiteral("Sync")).toStdString();
}

std::string AppConfig::fillAsciiName(const BrandingInterface *brand, const std::string &nameTemplate)
{
    const std::string ascii = brand ? brand->getApplicationAsciiName().toStdString() : std::string();
    std::string result = nameTemplate;
    const std::string placeholder = kAsciiNamePlaceholder;
    // The search resumes behind the inserted text, so a name that itself held the placeholder
    // could not loop forever. With "Box", "{APPASCIINAME}.SyncTag" becomes "Box.SyncTag" and the
    // next search starts at 3.
    for (std::size_t pos = result.find(placeholder); pos != std::string::npos;
         pos = result.find(placeholder, pos + ascii.size()))
        result.replace(pos, placeholder.size(), ascii);
    return result;
}

std::string AppConfig::getSyncTagServerName(const BrandingInterface *brand)
{
    return fillAsciiName(brand, "{APPASCIINAME}.SyncTag");
}

std::string AppConfig::getSyncTagChangesServerName(const BrandingInterface *brand)
{
    return fillAsciiName(brand, "{APPASCIINAME}.SyncTagChanges");
}

std::string AppConfig::getToolsServiceServerName(const BrandingInterface *brand)
{
    return fillAsciiName(brand, "{APPASCIINAME}.ToolsService");
}

std::string AppConfig::getContactsPipeName(const BrandingInterface *brand)
{
    return fillAsciiName(brand, "\\\\.\\pipe\\{APPASCIINAME}.Contacts");
}

bool LinuxStartupActionsManager::handle(int, char **)
{
    return true;
}

bool LinuxStartupActionsManager::canProceed()
{
    return true;
}

void createStartupActionsManager(std::unique_ptr<StartupActionsManager> &holder, QWidget *parent)
{
    // The new manager is complete before the assignment destroys the old one.
    holder = std::make_unique<LinuxStartupActionsManager>(parent);
}
