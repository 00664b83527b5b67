#pragma once

#include "sync/pass/DVSyncStatus.h"

#include <memory>
#include <string>

namespace Nembrik {

class SyncProcessNotificationManager;

/// The sync engine as the sync process and the desktop application see it.
class FileSystemSyncManagerInterface
{
public:
    virtual ~FileSystemSyncManagerInterface() = default;
    /// One complete pass over the root folder.
    virtual DVSyncStatus sync(const std::string &rootPath) = 0;
    virtual void setNotificationManager(std::shared_ptr<SyncProcessNotificationManager> manager) = 0;
    /// Empties the item caches and the remote-changes cache.
    virtual void cleanup() = 0;
    virtual std::string getName() = 0;
    virtual bool isFirstSync() = 0;
};

} // namespace Nembrik
