#pragma once

#include "core/syncTagStatus/SyncTagItemStatus.h"

#include <string>
#include <vector>

namespace Nembrik {
class HistoryEvent;
}

/// The sync-tag states of local paths, as the sync-tag service asks for them.
class SyncTagStatusProviderInterface
{
public:
    virtual ~SyncTagStatusProviderInterface() = default;
    virtual SyncTagItemStatus getItemStatus(const std::string &path) = 0;
    virtual void rebuildCache() = 0;
    virtual void setItemsInProgress(const std::vector<std::string> &paths) = 0;
    virtual void updateFromHistoryEvent(const Nembrik::HistoryEvent &event) = 0;
    virtual void updatePath(const std::string &path) = 0;
    virtual void syncEnded() = 0;
};
