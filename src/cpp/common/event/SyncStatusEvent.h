#pragma once

#include <string>

namespace Nembrik {

/// Status of a sync pass; the value is also the exit code of the sync process.
class SyncStatusEvent
{
public:
    enum Status {
        Start = 0,
        Success = 1,
        GenericError = 2,
        PaymentRequired = 3,
        Forbidden = 4,
        ServerQuotaExceeded = 5,
        ClientQuotaExceeded = 6,
        InvalidCredential = 7,
        InternalServerError = 8,
        NetworkError = 9,
        Canceling = 10,
        Cancelled = 11,
        RootFolderUnavailable = 12,
        GracePeriod = 13,
        ProxyAuthError = 14,
        FirstRefreshStart = 15,
        FirstRefreshSuccess = 16,
        PropagateChangeStart = 17,
        TermsNotAccepted = 18,
        FatalError = 19,
        RootFolderCacheError = 20,
    };
};

/// "Start", "Success", … "Root folder cache error" for 0 to 20; "Undefined" for any other value.
std::string syncStatusToString(int status);

} // namespace Nembrik
