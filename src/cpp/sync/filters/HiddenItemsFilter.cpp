/*
 * Rejects a local item exactly when its isHidden() answers true.
 */
#include "sync/filters/HiddenItemsFilter.h"

#include "sync/items/LocalSyncItem.h"

namespace Sync {

bool HiddenItemsFilter::filterItem(const LocalSyncItem &item) const
{
    return item.isHidden();
}

} // namespace Sync
