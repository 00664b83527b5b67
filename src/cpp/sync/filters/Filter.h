#pragma once

namespace Sync {

class SyncItem;

/// A test on any item (local, cache or remote). filterItem answers true when the item is to be
/// left out of the sync. Implementations are immutable and need no lock.
class Filter
{
public:
    virtual ~Filter() = default;
    virtual bool filterItem(const SyncItem &item) const = 0;
};

} // namespace Sync
