#pragma once

// Minimal version: the filter interfaces, until the local-side filters land.

namespace Sync {

class SyncItem;
class LocalSyncItem;

/// A filter over any item; true means the item is rejected.
class Filter
{
public:
    virtual ~Filter() = default;
    virtual bool filterItem(const SyncItem &item) const = 0;
};

/// A filter that needs the attributes only a local item has; true means rejected.
class LocalItemFilter
{
public:
    virtual ~LocalItemFilter() = default;
    virtual bool filterItem(const LocalSyncItem &item) const = 0;
};

} // namespace Sync
