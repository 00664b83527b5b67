#pragma once

#include <string>

namespace Nembrik {

/// Why an item is kept out of the sync.
enum class ExcludedItemReasonType : int {
    InvalidChar = 4,
    InvalidPermissions = 5,
    MovedSharedFolder = 6,
    InvalidCharPath = 7,
};

/// One item kept out of the sync, as the engine reports it and the excluded-items report keeps it.
struct ExcludedItemInfo
{
    std::string itemName; // the item's path or name as the reporter gives it
    std::string itemId;   // luid or guid; must not be empty in a report
    ExcludedItemReasonType reason = ExcludedItemReasonType::InvalidChar;
    int activity = 0;     // refused change: 0 created, 1 modified, 2 deleted
    bool folder = false;
};

} // namespace Nembrik
