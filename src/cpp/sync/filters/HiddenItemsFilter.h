#pragma once

#include "sync/filters/LocalItemFilter.h"

namespace Sync {

/// Rejects hidden files and folders.
class HiddenItemsFilter : public LocalItemFilter
{
public:
    bool filterItem(const LocalSyncItem &item) const override;
};

} // namespace Sync
