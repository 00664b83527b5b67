#pragma once

#include <cstdint>

namespace Nembrik {

/// The "status" of a cached file or folder record (a plain 32-bit integer in the store). An empty
/// status column reads as 0. Records keep it as int32_t (getStatus() may hold any value), so
/// compare with static_cast<int32_t>(EItemInfoStatus::Synced).
enum class EItemInfoStatus : int32_t {
    Pending = 0,                  // work pending, shown as in progress
    Synced = 1,                   // local and server item agree
    Reserved2 = 2,
    Reserved3 = 3,
    UploadPending = 4,            // server item exists, content not (yet) complete on the server
    InProgress = 5,               // work pending, shown as in progress
    Unexpected6 = 6,              // never expected in the cache
    Reserved7 = 7,
    OutOfBounds = 8,              // folder refused by the server's folder count or depth limit
    LocalOnly = 9,                // content rejected or uploads failed for good: stays local
    FromServer = 10,              // record created from a server reply
    Unexpected11 = 11,            // never expected in the cache
    WrittenLocally = 12,          // the sync wrote the item on disk
    Disabled = 13,                // excluded by selective sync
    Reserved14 = 14,
    Excluded = 15,                // kept out of the sync
    SelectiveSyncDisabled = 16,   // disabled by selective sync
    Reenabled = 17,               // included again: to be downloaded again
    InvalidChars = 18,            // name holds characters the local file system refuses
    DeletedOnServer = 19,         // incoming-changes cache only: deleted on the server
};

} // namespace Nembrik
