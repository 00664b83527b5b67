#pragma once

// Outcome of every operation of the media request manager, and the mappings from a transport
// status and from the server's error codes to it.

#include "http/HttpRequestResult.h"

#include <ostream>
#include <string>

namespace Nembrik {

/// The numbers are fixed: the engine, the programs and their exit codes compare them.
enum class DVRequestStatus : int {
    Success = 0,
    AccessDenied = 1,
    InvalidResponse = 2,
    InvalidParam = 3,
    NetworkError = 4,
    NotSupported = 5,
    IllicitContent = 6,
    NotValidatedContent = 7,
    VirusContent = 8,
    PaymentRequired = 9,
    Forbidden = 10,
    Expired = 11,
    TAndCNotAccepted = 12,
    SecurityException = 13,
    UserIdMissing = 14,
    SessionAlreadyOpen = 15,
    InvalidValidationKey = 16,
    InvalidAuthSchema = 17,
    UnknownMediaException = 18,
    MediaIdWithLimit = 19,
    ErrorRetrievingMediaItem = 20,
    InvalidContentRange = 21,
    MediaUnsupported = 22,
    ConversionFailed = 23,
    PictureIdUsedWithLimit = 24,
    UnableToRetrievePicture = 25,
    QuotaExceeded = 26,
    LocalSpaceExceeded = 27,
    InvalidDataTypeOrFormat = 28,
    MissingRequiredParameter = 29,
    InvalidLUID = 30,
    InternalError = 31,
    OperationCanceled = 32,
    GenericError = 33,
    ProxyAuthenticationRequired = 34,
    NotFound = 35,
    ServiceUnavailable = 36,
    ItemInTrash = 37,
    FolderSaveError = 38,
    FolderMoveSharedError = 39,
    FolderDuplicateMagicError = 40,
    FolderMaxCountReached = 41,
    FolderMaxNestingDepthReached = 42,
    FolderUnknownException = 43,
    FolderAncestorAlreadyShared = 44,
    FolderDescendantAlreadyShared = 45,
    FolderRootCannotBeShared = 46,
    FolderMissingSharePermissions = 47,
    FolderAllowFolderLinkPermissionsNotAllowed = 48,
    FolderCannotAllowReadWrite = 49,
    FolderIsNotASharedFolder = 50,
    FolderNotSharedWithGuest = 51,
    FolderAccessDenied = 52,
    FolderNotFound = 53,
    ServerInternalError = 54,
    FolderInsufficientLinkPermissions = 55,
    FolderInvalidFolderId = 56,
    MediaOwnerNotFound = 57,
    MediaAccessDenied = 58,
    LinkNotFound = 59,
    DownloadedFolderWasMoved = 60,
    EmailAlreadyExisting = 61,
    InvalidPassword = 62,
};

/// Why a JSON reply parser did not read a reply (the status out-parameter of every parser).
enum ESMPStatus : int {
    ESMP_OK = 0,              // read; also when the parser read and kept an error object
    ESMP_EMPTY_ARGUMENT = 1,  // a required argument of the call was empty
    ESMP_INVALID_JSON = 2,    // the text is not JSON (in some parsers also a malformed error object)
    ESMP_EMPTY_REPLY = 3,     // the text is empty, or a value is invalid
    ESMP_MISSING_FIELD = 4,   // a required member is missing or has no usable value
    ESMP_ERROR_REPLY = 5,     // the reply is an error reply (OAuth2, item and folder parsers)
};

/// Writes the value's name ("Success" ... "InvalidPassword"); a value outside 0 to 62 writes
/// nothing.
std::ostream &operator<<(std::ostream &out, DVRequestStatus status);

/// The operations whose replies map server error codes, each with its own subset of codes.
enum class ServerErrorScope {
    QuotaInfo,          // getQuotaInfo, getServerInfo: the common set
    ItemsFromId,        // getItemsFromId: common set, MED-1016, MED-1017, MED-1021
    Changes,            // getChanges: no code; any gives GenericError
    DeleteItemToTrash,  // common set and the delete codes; FOL-1004 is FolderInvalidFolderId
    SaveFolder,         // the folder codes; FOL-1004 is FolderSaveError; others GenericError
    UploadItemMetaData, // SEC-1000..1004 and the metadata codes
    UploadItemData,     // SEC-1000..1004 and the data codes
    UploadItemOffset,   // every code is UnknownMediaException
    Login,              // SEC-1000, 1001, 1002, 1004
    Logout,             // SEC-1000; others GenericError
};

class DVRequestStatusUtils
{
public:
    /// Status of a transport result of a failed request. A non-empty reply is logged at Error
    /// ("Response returned: " and the reply). Forbidden with an error object of code "PRO-1115"
    /// gives InvalidPassword, MethodNotAllowed with "PRO-1137" TAndCNotAccepted.
    static DVRequestStatus handleHttpError(HttpRequestStatus status, const std::string &reply);

    /// Status of a server error code that the operation recognises, or the operation's default
    /// (InvalidResponse or GenericError) for any other code. "SEC-1002" gives SessionAlreadyOpen,
    /// which the login treats as success. A caller seeing "SEC-1003" (isInvalidValidationKey)
    /// must also clear the validation key.
    static DVRequestStatus fromServerErrorCode(const std::string &code, ServerErrorScope scope);

    /// The row of the full code table, for operations that state their own lists: true and the
    /// status when the code is listed. "FOL-1004" gives FolderSaveError here, "PRO-1115"
    /// InvalidPassword and "PRO-1137" TAndCNotAccepted (both only meant with HTTP 403 and 405).
    static bool lookupServerErrorCode(const std::string &code, DVRequestStatus &status);

    /// Status of a parser failure without a server error code: NotSupported for a missing member
    /// (ESMP_MISSING_FIELD), InvalidResponse otherwise.
    static DVRequestStatus fromParserStatus(ESMPStatus status)
    {
        return status == ESMP_MISSING_FIELD ? DVRequestStatus::NotSupported
                                            : DVRequestStatus::InvalidResponse;
    }

    static bool isInvalidValidationKey(const std::string &code) { return code == "SEC-1003"; }
};

} // namespace Nembrik
