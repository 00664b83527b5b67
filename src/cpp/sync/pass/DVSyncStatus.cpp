/*
 * Turns the status of a request into the result of the sync pass it ended, through one switch that
 * keeps no state. FileSystemSync hands it the status of the remote scan or of the propagation once
 * that is known not to be Success.
 */
#include "sync/pass/DVSyncStatus.h"

#include "utils/Logging.h"

namespace Nembrik {

DVSyncStatus convertToSyncStatus(DVRequestStatus status)
{
    // Mapped case by case and not by a cast, because the numbers of the two enums are not relied
    // on to agree.
    switch (status) {
    case DVRequestStatus::Success: return DVSyncStatus::Success;
    case DVRequestStatus::AccessDenied: return DVSyncStatus::InvalidCredentials;
    case DVRequestStatus::NetworkError:
    case DVRequestStatus::ServiceUnavailable: return DVSyncStatus::NetworkError;
    case DVRequestStatus::NotSupported: return DVSyncStatus::NotSupported;
    case DVRequestStatus::PaymentRequired: return DVSyncStatus::PaymentRequired;
    case DVRequestStatus::Forbidden: return DVSyncStatus::Forbidden;
    case DVRequestStatus::TAndCNotAccepted: return DVSyncStatus::TermsNotAccepted;
    case DVRequestStatus::UnknownMediaException: return DVSyncStatus::UnknownMediaError;
    case DVRequestStatus::QuotaExceeded: return DVSyncStatus::ServerQuotaExceeded;
    case DVRequestStatus::LocalSpaceExceeded: return DVSyncStatus::ClientQuotaExceeded;
    case DVRequestStatus::OperationCanceled: return DVSyncStatus::Cancelled;
    case DVRequestStatus::ProxyAuthenticationRequired: return DVSyncStatus::ProxyAuthenticationRequired;
    case DVRequestStatus::NotFound: return DVSyncStatus::NotFound;
    case DVRequestStatus::FolderMaxCountReached: return DVSyncStatus::FolderMaxCountReached;
    case DVRequestStatus::FolderMaxNestingDepthReached: return DVSyncStatus::FolderMaxNestingDepthReached;
    // Also takes GenericError, which FileSystemSync returns when the incoming store cannot be
    // updated.
    default:
        // The number is logged because the result no longer tells which status came in.
        LOG(WARNING) << "Use default sync error for DVRequestStatus = " << static_cast<int>(status);
        return DVSyncStatus::GenericError;
    }
}

} // namespace Nembrik
