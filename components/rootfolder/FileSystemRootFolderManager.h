#pragma once

// Minimal version: only the root-folder creation the first-run wizard needs. The root-folder
// manager replaces this file whole.

#include <string>

class ClientConfig;

class FileSystemRootFolderManager
{
public:
    /// The configuration is borrowed.
    explicit FileSystemRootFolderManager(ClientConfig *config) : m_config(config) {}
    virtual ~FileSystemRootFolderManager() = default;

    /// Creates the folder with its missing parents, then stores and saves it as the root folder;
    /// false (nothing changed) when the folder cannot be created.
    virtual bool createRootFolder(const std::string &path);

protected:
    ClientConfig *m_config;
};
