#pragma once

namespace Sync {

class LocalSyncItem;

/// A test that needs what only a local item knows (the hidden flag). True rejects the item.
/// Implementations are immutable and need no lock.
class LocalItemFilter
{
public:
    virtual ~LocalItemFilter() = default;
    virtual bool filterItem(const LocalSyncItem &item) const = 0;
};

} // namespace Sync
