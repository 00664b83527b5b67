#pragma once

// Makes the client core's objects over the process's configuration. The stores live in one
// SourcePluginManager per factory, opened on first use while the user is logged in and a root
// folder is set. Every object made over the stores holds its own reference to that manager, so
// it may outlive the factory. Results are owned by the caller; an empty result was logged.

#include <memory>
#include <string>

class ClientConfig;
class SelectiveSyncDataHandler;
class SyncTagStatusProviderInterface;
class ToolsOptionsProvider;

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemSyncManagerInterface;
class SourcePluginManager;
class ValidationStatusHandler;
}

namespace Sapi {
class ProfileRequestManagerInterface;
}

namespace Sync {
class FileSizeFilter;
class FileTypeFilter;
class InvalidCharsFilter;
class LocalScanner;
class RemoteScanner;
}

class RemoteChangesProviderInterface;

namespace KEP {

class AuthenticationRequestHandler;
class CoreUtils;

class CoreFactory
{
public:
    /// The configuration is borrowed.
    explicit CoreFactory(ClientConfig &config);
    ~CoreFactory();

    /// Empty (logged) while logged out or without a root folder; else the factory's manager,
    /// made on the first call.
    std::shared_ptr<Nembrik::SourcePluginManager> getSourcePluginManager();
    /// Drops the shared source-plugin manager (its stores close when no one else holds it).
    void releaseSourcePluginManager() { m_sourcePluginManager.reset(); }

    std::unique_ptr<CoreUtils> getCoreUtils();
    std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> getFileSystemSync();
    std::unique_ptr<SelectiveSyncDataHandler> getSelectiveSyncDataHandler();
    std::unique_ptr<SyncTagStatusProviderInterface> getSyncTagStatusProvider(const std::string &rootPath);
    std::unique_ptr<ToolsOptionsProvider> getToolsOptionsProvider();
    std::unique_ptr<Nembrik::ValidationStatusHandler> getValidationStatusHandler();

    std::unique_ptr<AuthenticationRequestHandler> getAuthenticationHandler();
    std::unique_ptr<Nembrik::DVMediaRequestManager> getMediaRequestManager();
    std::unique_ptr<Sapi::ProfileRequestManagerInterface> getProfileRequestManager();
    std::unique_ptr<RemoteChangesProviderInterface> getRemoteChangesProvider();
    std::unique_ptr<Sync::RemoteScanner> getRemoteScanner();
    /// The local scanner and the filters of the sync engine; they read no configuration.
    static std::unique_ptr<Sync::LocalScanner> getLocalScanner();
    static std::unique_ptr<Sync::FileSizeFilter> getFileSizeFilter();
    static std::unique_ptr<Sync::FileTypeFilter> getFileTypeFilter();
    static std::unique_ptr<Sync::InvalidCharsFilter> getInvalidCharsFilter(const std::string &rootPath);

    /// The largest file the local scan accepts (inclusive).
    static int64_t getMaxFileSize();

private:
    /// The manager with its item cache; empty after logging "<getter>plugins are not initialized".
    std::shared_ptr<Nembrik::SourcePluginManager> getStoresFor(const char *getter);

    ClientConfig &m_config;
    std::shared_ptr<Nembrik::SourcePluginManager> m_sourcePluginManager;
};

} // namespace KEP
