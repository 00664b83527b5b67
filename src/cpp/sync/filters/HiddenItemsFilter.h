#pragma once

// Minimal version: rejects hidden local items.

#include "sync/filters/Filter.h"

namespace Sync {

class HiddenItemsFilter : public LocalItemFilter
{
public:
    bool filterItem(const LocalSyncItem &item) const override;
};

} // namespace Sync
