#pragma once

#include <cstdint>

/// The overlay state of a path under the root folder.
enum class SyncTagItemStatus : int32_t {
    Unknown = 1,       // outside the root folder, or not decidable
    Excluded = 2,
    InSync = 4,
    AvValidating = 6,  // uploaded, being checked by the server
    Error = 8,
    InProgress = 10,   // also: not yet synced
    InSyncShared = 12,
};
