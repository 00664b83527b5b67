#pragma once

#include "dovaris/DVRequestStatus.h"

#include <cstdint>

namespace Nembrik {

/// The result of one sync pass. Values 2 to 16 stand for the request status that stopped it.
enum class DVSyncStatus : int32_t {
    Success = 0,
    Cancelled = 1,
    NotSupported = 2,
    NetworkError = 3,          // NetworkError or ServiceUnavailable
    InvalidCredentials = 4,    // AccessDenied
    ServerQuotaExceeded = 5,
    ClientQuotaExceeded = 6,   // LocalSpaceExceeded
    GenericError = 7,          // any other request status
    Forbidden = 8,
    PaymentRequired = 9,
    UnknownMediaError = 10,
    ProxyAuthenticationRequired = 11,
    NotFound = 12,
    InternalServerError = 13,  // reserved; never produced
    FolderMaxCountReached = 14,
    FolderMaxNestingDepthReached = 15,
    TermsNotAccepted = 16,
    RootFolderCacheError = 17, // the cache holds no usable root-folder entry
};

/// The sync status that stands for the request status that ended a pass; unknown ones give
/// GenericError (logged).
DVSyncStatus convertToSyncStatus(DVRequestStatus status);

} // namespace Nembrik
