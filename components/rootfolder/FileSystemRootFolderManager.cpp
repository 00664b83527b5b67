/*
 * Ties the folder on disk to the path held in ClientConfig: creation records and saves that path,
 * and removal reads it back.
 */
#include "components/rootfolder/FileSystemRootFolderManager.h"

#include "core/ClientConfig.h"
#include "utils/FileSystem.h"

bool FileSystemRootFolderManager::createRootFolder(const std::string &path)
{
    if (path.empty() || !Nembrik::FileSystem::createFolder(path))
        return false;
    // Recorded only once the folder exists, so a failed creation leaves the previously stored path
    // in place.
    m_config->setRootFolderPath(path);
    m_config->save();
    return true;
}

bool FileSystemRootFolderManager::setup()
{
    return true;
}

bool FileSystemRootFolderManager::teardown()
{
    return true;
}

bool FileSystemRootFolderManager::removeRootFolder()
{
    // The path itself stays in the configuration.
    return Nembrik::FileSystem::removeFolderRecursively(m_config->getRootFolderPath());
}

std::unique_ptr<FileSystemRootFolderManager> createRootFolderManager(const BrandingInterface *, ClientConfig *config)
{
    return std::make_unique<FileSystemRootFolderManager>(config);
}
