#pragma once

#include <map>
#include <memory>
#include <string>

class BrandingInterface;
class QWidget;

/// Authentication types of the brand; the numbers are stored and compared.
enum class AuthType { Sapi = 0, OAuth2 = 1 };

/// Names of the authentication types: "sapi" and "oauth2", case-sensitive.
AuthType authTypeFromName(const std::string &name);   // unknown names give Sapi
std::string defaultAuthTypeName();                      // "sapi"
bool isKnownAuthTypeName(const std::string &name);

/// Everything that depends on the brand: configuration context, folders, the single-instance key
/// and the local-server names. Both programs call the same functions, so both arrive at the
/// same names. All results are UTF-8; folders end with "/".
class AppConfig
{
public:
    static std::string getAppContext(const BrandingInterface *brand);          // "Org/App"
    static std::string getAuthType(const BrandingInterface *brand);            // "sapi" when unknown
    /// <home>/.config/Org/App/, created when missing; "" without a brand. A folder that cannot be
    /// created is returned all the same (its first use fails).
    static std::string getConfigFolder(const BrandingInterface *brand);
    /// <config folder>logs/, created when missing; "" when the configuration folder is "".
    static std::string getLogsFolder(const BrandingInterface *brand);
    static std::string getDefaultRootFolder(const BrandingInterface *brand);   // <home>/App
    static std::string getSingleInstanceKey(const BrandingInterface *brand);   // "Org-ASCII-SingleApplication"
    static std::string getSyncNotificationServerName(const BrandingInterface *brand);  // "ASCIISync"
    static std::string getSyncTagServerName(const BrandingInterface *brand);            // "ASCII.SyncTag"
    /// Where the sync-tag service tells the file-manager extensions which paths changed.
    static std::string getSyncTagChangesServerName(const BrandingInterface *brand);     // "ASCII.SyncTagChanges"
    static std::string getToolsServiceServerName(const BrandingInterface *brand);       // "ASCII.ToolsService"
    static std::string getContactsPipeName(const BrandingInterface *brand);             // "\\.\pipe\ASCII.Contacts"

    /// Replaces every "{APPASCIINAME}" (case-sensitive) by the brand's ASCII name.
    static std::string fillAsciiName(const BrandingInterface *brand, const std::string &nameTemplate);
};

/// Actions that run once at program start, before the application core.
class StartupActionsManager
{
public:
    explicit StartupActionsManager(QWidget *parent) : m_parent(parent) {}
    virtual ~StartupActionsManager() = default;
    virtual bool handle(int argc, char **argv) = 0;
    virtual bool canProceed() = 0;

protected:
    QWidget *m_parent;
};

/// The platform's start-up actions. On Linux there are none: both operations return true.
class LinuxStartupActionsManager : public StartupActionsManager
{
public:
    using StartupActionsManager::StartupActionsManager;
    bool handle(int argc, char **argv) override;
    bool canProceed() override;
};

/// Makes the platform's start-up actions manager and stores it in holder (replacing the old one).
void createStartupActionsManager(std::unique_ptr<StartupActionsManager> &holder, QWidget *parent);
