#pragma once

#include "components/rootfolder/RootFolderManagerInterface.h"

#include <memory>
#include <string>

class BrandingInterface;
class ClientConfig;

/// The portable root-folder manager: creates and removes the folder and records it in the
/// configuration. There is no folder decoration or file-manager entry to set up.
class FileSystemRootFolderManager : public RootFolderManagerInterface
{
public:
    /// The configuration is borrowed.
    explicit FileSystemRootFolderManager(ClientConfig *config) : m_config(config) {}
    ~FileSystemRootFolderManager() override = default;

    /// Creates the folder with its missing parents, then stores and saves it as the root folder;
    /// false (nothing changed) when the folder cannot be created.
    bool createRootFolder(const std::string &path) override;
    /// Nothing to do: true.
    bool setup() override;
    /// Nothing to do: true.
    bool teardown() override;
    /// Deletes the configured root folder with everything in it.
    bool removeRootFolder() override;

protected:
    ClientConfig *m_config;
};

/// The root-folder manager of this platform (the portable one); both arguments are borrowed.
std::unique_ptr<FileSystemRootFolderManager> createRootFolderManager(const BrandingInterface *brand,
                                                                     ClientConfig *config);
