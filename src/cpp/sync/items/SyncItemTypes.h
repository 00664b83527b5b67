#pragma once

// The small values that classify sync items and changes. Numbers are fixed: the engine's logs,
// counters and action choice read them.

#include <cstdint>
#include <ostream>

namespace Sync {

/// Kind of item: printed "FILE" and "DIR".
enum class ItemType : int32_t {
    File = 0,
    Dir = 1,
};

/// What happened to an item.
enum class ChangeType : int32_t {
    NotDefined = 0,   // local item and cache entry of different kinds
    NotChanged = 1,   // never enters a change list
    Created = 2,
    Deleted = 3,
    Modified = 4,     // content or metadata, also every move and rename
    ReDownload = 5,   // cached item of a re-enabled selective-sync folder, missing locally
    RetryAdd = 6,     // local folder whose creation on the server failed before
    Disabled = 7,     // inside a folder excluded by selective sync: disable the local copy
    CreatedDisabled = 8,
    ModifiedDisabled = 9,
};

/// On which side a change was made.
enum class ChangeLocation : int32_t {
    Local = 0,
    Remote = 1,
};

/// What happened and where; passed and stored by value.
struct ChangeKind
{
    ChangeType type = ChangeType::NotDefined;
    ChangeLocation location = ChangeLocation::Local;

    bool operator==(const ChangeKind &other) const
    {
        return type == other.type && location == other.location;
    }
    bool operator!=(const ChangeKind &other) const { return !(*this == other); }
};

/// The value's name ("NotDefined" ... "ModifiedDisabled"); nothing for a value outside 0 to 9.
std::ostream &operator<<(std::ostream &out, ChangeType type);
/// "Local" or "Remote"; nothing for any other value.
std::ostream &operator<<(std::ostream &out, ChangeLocation location);
/// "FILE" or "DIR"; nothing for any other value.
std::ostream &operator<<(std::ostream &out, ItemType type);

} // namespace Sync
