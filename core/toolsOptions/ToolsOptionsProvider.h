#pragma once

#include "core/toolsOptions/ToolsOptions.h"
#include "sync/reconcile/SharedFolderHelper.h"

#include <string>

class ClientConfig;

namespace Nembrik {
class FileSystemStoreInterface;
}

/// Answers which sharing actions the user interface may offer for a local path, from the item
/// cache and the shared-folder permissions read at the last updateToolsOptions. No lock: callers
/// that update on one thread and ask on another serialise the calls.
class ToolsOptionsProvider
{
public:
    /// The store and the configuration are borrowed and must outlive the provider.
    ToolsOptionsProvider(Nembrik::FileSystemStoreInterface *store, ClientConfig &config);
    virtual ~ToolsOptionsProvider() = default;

    /// Re-reads the permissions of the shared folders from the cache. Until the first call every
    /// folder counts as unshared.
    void updateToolsOptions();
    /// All false for a path missing on disk; else the folder or the file answer.
    ToolsOptions getToolsOptions(const std::string &path);
    ToolsOptions getToolsOptionsForFile(const std::string &path);
    ToolsOptions getToolsOptionsForFolder(const std::string &path);
    /// The path ends with one of the configured audio extensions (exact bytes).
    bool isAudioFile(const std::string &path);

private:
    Nembrik::FileSystemStoreInterface *m_store;
    Sync::SharedFolderHelper m_sharedFolderHelper;
    ClientConfig &m_config;
};
