#include "components/rootfolder/FileSystemRootFolderManager.h"

#include "core/ClientConfig.h"
#include "utils/FileSystem.h"

bool FileSystemRootFolderManager::createRootFolder(const std::string &path)
{
    if (path.empty() || !Nembrik::FileSystem::createFolder(path))
        return false;
    m_config->setRootFolderPath(path);
    m_config->save();
    return true;
}
