/*
 * Builds request managers by pairing a source's name and list key with a matching JSON parser and
 * the shared configuration. The sources are copied into the factory, while the configuration is
 * kept as a pointer that every create method dereferences, so it must not be null.
 */
#include "sync/utils/MediaRequestManagerFactory.h"

#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sync/utils/SyncUtils.h"

namespace Sync {

MediaRequestManagerFactory::MediaRequestManagerFactory(
    const std::vector<Nembrik::DVSyncSourceInfo> &mediaSources,
    const Nembrik::DVSyncSourceInfo &folderSource, Nembrik::SyncManagerConfig *config)
    : m_mediaSources(mediaSources), m_folderSource(folderSource), m_config(config)
{
}

std::unique_ptr<Nembrik::DVMediaRequestManager>
MediaRequestManagerFactory::createForItem(const std::string &itemName) const
{
    // A name that no source takes, an empty one included, still yields a manager: the lookup then
    // returns a default-constructed description, whose name and list key are passed on.
    const Nembrik::DVSyncSourceInfo source = SyncUtils::getSourceInfoForItem(itemName, m_mediaSources);
    return std::make_unique<Nembrik::DVMediaRequestManager>(
        source.getName(), source.getListKey(), new Nembrik::DVItemJsonParser, *m_config);
}

std::unique_ptr<Nembrik::DVMediaRequestManager> MediaRequestManagerFactory::createForFolders() const
{
    return std::make_unique<Nembrik::DVMediaRequestManager>(
        m_folderSource.getName(), m_folderSource.getListKey(), new Nembrik::DVFolderJsonParser,
        *m_config);
}

std::unique_ptr<Nembrik::DVMediaRequestManager> MediaRequestManagerFactory::create() const
{
    return std::make_unique<Nembrik::DVMediaRequestManager>(*m_config);
}

} // namespace Sync
