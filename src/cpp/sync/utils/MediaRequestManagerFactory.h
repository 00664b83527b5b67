#pragma once

#include "dovaris/DVSyncSourceInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace Nembrik {
class SyncManagerConfig;
}

namespace Nembrik {
class DVMediaRequestManager;
}

namespace Sync {

/// Makes the request managers of the sync engine: one for the media source that takes an item
/// name, one for folders, or a plain one. Immutable; every manager is new and owned by the
/// caller.
class MediaRequestManagerFactory
{
public:
    /// The configuration is borrowed and must outlive the factory and its managers.
    MediaRequestManagerFactory(const std::vector<Nembrik::DVSyncSourceInfo> &mediaSources,
                               const Nembrik::DVSyncSourceInfo &folderSource, Nembrik::SyncManagerConfig *config);

    /// For the media source that takes the name (Sync::SyncUtils::getSourceInfoForItem).
    std::unique_ptr<Nembrik::DVMediaRequestManager> createForItem(const std::string &itemName) const;
    /// For the folder source, with a folder parser.
    std::unique_ptr<Nembrik::DVMediaRequestManager> createForFolders() const;
    /// Without a source.
    std::unique_ptr<Nembrik::DVMediaRequestManager> create() const;

private:
    std::vector<Nembrik::DVSyncSourceInfo> m_mediaSources;
    Nembrik::DVSyncSourceInfo m_folderSource;
    Nembrik::SyncManagerConfig *m_config;
};

} // namespace Sync
