/*
 * Turns failed requests into DVRequestStatus values along two separate paths. The HTTP path
 * switches on the transport result and opens the reply body only for Forbidden and
 * MethodNotAllowed, where one particular code refines the answer. The server code path first asks
 * whether the operation recognises the code, and only then looks it up in the full table, so the
 * same code can give different statuses in different operations. The tables are constant and
 * nothing is remembered between calls, so the functions can be called in any order.
 */
#include "dovaris/DVRequestStatus.h"

#include "dovaris/DVServerError.h"

#include "utils/Logging.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace Nembrik {

namespace {

// Indexed by the numeric value of DVRequestStatus, so the position of a name is its meaning:
// "Expired" stands at index 11 because Expired is 11. Inserting or reordering a name shifts the
// printed text of the statuses after it.
const char *const kStatusNames[] = {
    "Success", "AccessDenied", "InvalidResponse", "InvalidParam", "NetworkError", "NotSupported",
    "IllicitContent", "NotValidatedContent", "VirusContent", "PaymentRequired", "Forbidden",
    "Expired", "TAndCNotAccepted", "SecurityException", "UserIdMissing", "SessionAlreadyOpen",
    "InvalidValidationKey", "InvalidAuthSchema", "UnknownMediaException", "MediaIdWithLimit",
    "ErrorRetrievingMediaItem", "InvalidContentRange", "MediaUnsupported", "ConversionFailed",
    "PictureIdUsedWithLimit", "UnableToRetrievePicture", "QuotaExceeded", "LocalSpaceExceeded",
    "InvalidDataTypeOrFormat", "MissingRequiredParameter", "InvalidLUID", "InternalError",
    "OperationCanceled", "GenericError", "ProxyAuthenticationRequired", "NotFound",
    "ServiceUnavailable", "ItemInTrash", "FolderSaveError", "FolderMoveSharedError",
    "FolderDuplicateMagicError", "FolderMaxCountReached", "FolderMaxNestingDepthReached",
    "FolderUnknownException", "FolderAncestorAlreadyShared", "FolderDescendantAlreadyShared",
    "FolderRootCannotBeShared", "FolderMissingSharePermissions",
    "FolderAllowFolderLinkPermissionsNotAllowed", "FolderCannotAllowReadWrite",
    "FolderIsNotASharedFolder", "FolderNotSharedWithGuest", "FolderAccessDenied", "FolderNotFound",
    "ServerInternalError", "FolderInsufficientLinkPermissions", "FolderInvalidFolderId",
    "MediaOwnerNotFound", "MediaAccessDenied", "LinkNotFound", "DownloadedFolderWasMoved",
    "EmailAlreadyExisting", "InvalidPassword",
};
// Checks the length only, not the order. A new status needs its enum value, its name at the
// matching position and a new count here.
static_assert(std::size(kStatusNames) == 63, "one name per DVRequestStatus value");

using S = DVRequestStatus;

// Several codes may share a status (FOL-1000 and FOL-1010 both give FolderSaveError), so a status
// can't be turned back into its code. Each code has one row; with a duplicate, the earlier row
// would win. A row alone doesn't make an operation accept its code: MED-1030 is in no list of
// recognises(), so only lookupServerErrorCode() yields FolderNotFound.
const std::pair<const char *, DVRequestStatus> kServerCodes[] = {
    {"SEC-1000", S::SecurityException},        {"SEC-1001", S::UserIdMissing},
    {"SEC-1002", S::SessionAlreadyOpen},       {"SEC-1003", S::InvalidValidationKey},
    {"SEC-1004", S::InvalidAuthSchema},        {"COM-1005", S::NotSupported},
    {"COM-1008", S::InvalidDataTypeOrFormat},  {"COM-1011", S::MissingRequiredParameter},
    {"COM-1014", S::InvalidLUID},              {"PIC-1003", S::PictureIdUsedWithLimit},
    {"PIC-1005", S::UnableToRetrievePicture},  {"MED-1000", S::UnknownMediaException},
    {"MED-1005", S::ErrorRetrievingMediaItem}, {"MED-1006", S::InvalidContentRange},
    {"MED-1007", S::QuotaExceeded},            {"MED-1016", S::IllicitContent},
    {"MED-1017", S::NotValidatedContent},      {"MED-1021", S::VirusContent},
    {"MED-1022", S::ItemInTrash},              {"MED-1029", S::FolderAccessDenied},
    {"MED-1030", S::FolderNotFound},           {"MED-1033", S::MediaOwnerNotFound},
    {"MED-1034", S::MediaAccessDenied},        {"MED-1050", S::MediaUnsupported},
    {"MED-1051", S::ConversionFailed},         {"FOL-1000", S::FolderSaveError},
    {"FOL-1002", S::FolderSaveError},          {"FOL-1003", S::FolderSaveError},
    {"FOL-1004", S::FolderSaveError},          {"FOL-1010", S::FolderSaveError},
    {"FOL-1023", S::FolderMoveSharedError},    {"FOL-1024", S::FolderMoveSharedError},
    {"FOL-1025", S::FolderMoveSharedError},    {"FOL-1009", S::FolderDuplicateMagicError},
    {"FOL-1035", S::FolderMaxCountReached},    {"FOL-1015", S::FolderMaxNestingDepthReached},
    {"PRO-1115", S::InvalidPassword},          {"PRO-1137", S::TAndCNotAccepted},
    {"PRO-1107", S::EmailAlreadyExisting},     {"SUB-1002", S::PaymentRequired},
};

// Shared by QuotaInfo, ItemsFromId and DeleteItemToTrash; a code added here changes all three. The
// upload and login cases spell out their own SEC codes and are not affected.
const std::initializer_list<const char *> kCommonSet = {
    "SEC-1000", "SEC-1001", "SEC-1002", "SEC-1003", "SEC-1004",
    "PIC-1003", "PIC-1005", "COM-1005", "COM-1008"};

bool contains(std::initializer_list<const char *> set, const std::string &code)
{
    // The std::string operand makes this a comparison of text, not of pointers. It is exact and
    // case-sensitive, and an empty code matches no entry in the lists used here.
    return std::any_of(set.begin(), set.end(), [&code](const char *c) { return code == c; });
}

// Whether the operation recognises the code, and its default for a code it does not.
bool recognises(ServerErrorScope scope, const std::string &code, DVRequestStatus &fallback)
{
    // Each case sets fallback before it returns, also when the code is recognised, because the
    // caller uses it as the starting status for its table lookup.
    switch (scope) {
    case ServerErrorScope::QuotaInfo:
        fallback = S::InvalidResponse;
        return contains(kCommonSet, code);
    case ServerErrorScope::ItemsFromId:
        fallback = S::InvalidResponse;
        return contains(kCommonSet, code) || contains({"MED-1016", "MED-1017", "MED-1021"}, code);
    case ServerErrorScope::Changes:
        fallback = S::GenericError;
        return false;
    case ServerErrorScope::DeleteItemToTrash:
        fallback = S::InvalidResponse;
        return contains(kCommonSet, code)
            || contains({"FOL-1004", "MED-1033", "MED-1000", "MED-1006", "COM-1011", "COM-1014",
                         "MED-1007", "MED-1005", "MED-1034", "MED-1022"}, code);
    // The common set is left out, so even SEC-1003 ends as GenericError here. A caller that must
    // react to an invalid validation key has to test the code itself, not the resulting status.
    case ServerErrorScope::SaveFolder:
        fallback = S::GenericError;
        return contains({"FOL-1000", "FOL-1002", "FOL-1003", "FOL-1004", "FOL-1010", "FOL-1023",
                         "FOL-1024", "FOL-1025", "FOL-1009", "FOL-1035", "FOL-1015"}, code);
    case ServerErrorScope::UploadItemMetaData:
        fallback = S::InvalidResponse;
        return contains({"SEC-1000", "SEC-1001", "SEC-1002", "SEC-1003", "SEC-1004", "MED-1000",
                         "MED-1006", "COM-1011", "COM-1014", "MED-1007", "COM-1005", "COM-1008",
                         "MED-1005", "MED-1029", "MED-1017"}, code);
    // Differs from the metadata list by having MED-1050 and MED-1051 in place of COM-1008 and
    // MED-1017. So COM-1008 gives InvalidDataTypeOrFormat for metadata but InvalidResponse for
    // data.
    case ServerErrorScope::UploadItemData:
        fallback = S::InvalidResponse;
        return contains({"SEC-1000", "SEC-1001", "SEC-1002", "SEC-1003", "SEC-1004", "MED-1000",
                         "MED-1006", "COM-1011", "COM-1014", "MED-1007", "COM-1005", "MED-1005",
                         "MED-1029", "MED-1050", "MED-1051"}, code);
    case ServerErrorScope::UploadItemOffset:
        fallback = S::UnknownMediaException;
        return false;
    case ServerErrorScope::Login:
        fallback = S::InvalidResponse;
        return contains({"SEC-1000", "SEC-1001", "SEC-1002", "SEC-1004"}, code);
    case ServerErrorScope::Logout:
        fallback = S::GenericError;
        return code == "SEC-1000";
    }
    // Reached only by a scope value outside the named enumerators.
    fallback = S::InvalidResponse;
    return false;
}

// The code of the reply's error object; empty when the reply is not one.
std::string errorCodeOf(const std::string &reply)
{
    DVServerError error;
    // The result of the read is not checked: callers compare the code with one expected text, so
    // an empty code simply leaves them with their general status.
    error.read(reply);
    return error.code;
}

} // namespace

std::ostream &operator<<(std::ostream &out, DVRequestStatus status)
{
    const int value = static_cast<int>(status);
    // Both bounds are tested before indexing, since an integer cast to the enum can hold a value
    // that has no name.
    if (value >= 0 && value < static_cast<int>(std::size(kStatusNames)))
        out << kStatusNames[value];
    return out;
}

DVRequestStatus DVRequestStatusUtils::handleHttpError(HttpRequestStatus status,
                                                      const std::string &reply)
{
    if (!reply.empty())
        LOG(ERROR) << "Response returned: " << reply;
    switch (status) {
    case HttpRequestStatus::Ok: return S::Success;
    case HttpRequestStatus::Canceled: return S::OperationCanceled;
    case HttpRequestStatus::RequestFailed: return S::InternalError;
    case HttpRequestStatus::InvalidArgument: return S::InvalidParam;
    case HttpRequestStatus::NetworkError:
    case HttpRequestStatus::Timeout:
    case HttpRequestStatus::GatewayTimeout: return S::NetworkError;
    case HttpRequestStatus::Unauthorized: return S::AccessDenied;
    case HttpRequestStatus::ServerError: return S::ServerInternalError;
    case HttpRequestStatus::Forbidden:
        // The body matters only for this exact code; an empty reply or any other code stays
        // Forbidden.
        return errorCodeOf(reply) == "PRO-1115" ? S::InvalidPassword : S::Forbidden;
    case HttpRequestStatus::PaymentRequired: return S::PaymentRequired;
    case HttpRequestStatus::ServiceUnavailable: return S::ServiceUnavailable;
    case HttpRequestStatus::NotFound: return S::NotFound;
    case HttpRequestStatus::NotImplemented: return S::NotSupported;
    case HttpRequestStatus::ProxyAuthenticationRequired: return S::ProxyAuthenticationRequired;
    case HttpRequestStatus::MethodNotAllowed:
        return errorCodeOf(reply) == "PRO-1137" ? S::TAndCNotAccepted : S::GenericError;
    case HttpRequestStatus::PartialContent:
    case HttpRequestStatus::ResumeIncomplete:
    case HttpRequestStatus::BadRequest:
        // Leaves the switch for the shared GenericError below, which also covers status values not
        // listed. Server codes in such a reply are not consulted here.
        break;
    }
    return S::GenericError;
}

bool DVRequestStatusUtils::lookupServerErrorCode(const std::string &code, DVRequestStatus &status)
{
    // On a miss status is left untouched, which lets a caller preload it with a default.
    for (const auto &row : kServerCodes) {
        if (code == row.first) {
            status = row.second;
            return true;
        }
    }
    return false;
}

DVRequestStatus DVRequestStatusUtils::fromServerErrorCode(const std::string &code,
                                                          ServerErrorScope scope)
{
    DVRequestStatus fallback = S::InvalidResponse;
    if (!recognises(scope, code, fallback))
        return fallback;
    // Must come before the lookup, because the table would turn FOL-1004 into FolderSaveError, the
    // meaning it has when saving a folder.
    if (scope == ServerErrorScope::DeleteItemToTrash && code == "FOL-1004")
        return S::FolderInvalidFolderId;
    // Starting from the fallback keeps the operation's default should a recognised code ever lack
    // a table row.
    DVRequestStatus status = fallback;
    lookupServerErrorCode(code, status);
    return status;
}

} // namespace Nembrik
