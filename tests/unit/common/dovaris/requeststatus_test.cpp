/*
 * Checks how a DVRequestStatus is printed and how HTTP results, server error codes and parser
 * results are turned into one. The two larger tests walk tables of rows, each row giving the input
 * and the expected status, and a mismatch reports its row without stopping the loop. The HTTP
 * table feeds in a status with a reply body, the server table a code with the operation it came
 * from. Codes looked up without an operation and parser results are checked after the second
 * table.
 */
#include "dovaris/DVRequestStatus.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

using Nembrik::DVRequestStatus;
using Nembrik::DVRequestStatusUtils;
using Nembrik::HttpRequestStatus;
using Nembrik::ServerErrorScope;

namespace {

// Goes through the stream operator, so a value without a name comes back as empty text instead of
// a number.
std::string printed(DVRequestStatus status)
{
    std::ostringstream out;
    out << status;
    return out.str();
}

// Each body changes the answer for one HTTP status in the table below: PRO-1115 turns Forbidden
// into InvalidPassword, and PRO-1137 turns MethodNotAllowed into TAndCNotAccepted. Swapped, they
// leave Forbidden as it is and MethodNotAllowed at GenericError.
const char *const kPro1115 = R"({"error":{"code":"PRO-1115","message":"wrong password"}})";
const char *const kPro1137 = R"({"error":{"code":"PRO-1137","message":"terms"}})";

} // namespace

TEST(DVRequestStatusTest, PrintsNames)
{
    EXPECT_EQ(printed(DVRequestStatus::Success), "Success");
    EXPECT_EQ(printed(DVRequestStatus::OperationCanceled), "OperationCanceled");
    EXPECT_EQ(printed(DVRequestStatus::FolderAllowFolderLinkPermissionsNotAllowed),
              "FolderAllowFolderLinkPermissionsNotAllowed");
    EXPECT_EQ(printed(DVRequestStatus::InvalidPassword), "InvalidPassword");
    // These casts pin both ends of the named range: 62 prints InvalidPassword, while 63 and -1
    // print nothing. Inserting a status before InvalidPassword, or naming one at 63, makes this
    // test fail, so the numbers must be updated with the enum.
    EXPECT_EQ(printed(static_cast<DVRequestStatus>(62)), "InvalidPassword");
    EXPECT_EQ(printed(static_cast<DVRequestStatus>(63)), "");
    EXPECT_EQ(printed(static_cast<DVRequestStatus>(-1)), "");
}

TEST(DVRequestStatusTest, HandleHttpError)
{
    struct Row { HttpRequestStatus http; const char *reply; DVRequestStatus expected; };
    // The reply is a second input that counts for some statuses and not for others. Forbidden
    // stays Forbidden with an empty body, with HTML that is not JSON, or with a code it does not
    // map. BadRequest gives GenericError even with the PRO-1115 body that Forbidden reads as
    // InvalidPassword. The cast value 99 checks that a number outside the listed statuses also
    // ends in GenericError.
    const Row rows[] = {
        {HttpRequestStatus::Ok, "", DVRequestStatus::Success},
        {HttpRequestStatus::Canceled, "", DVRequestStatus::OperationCanceled},
        {HttpRequestStatus::RequestFailed, "", DVRequestStatus::InternalError},
        {HttpRequestStatus::InvalidArgument, "", DVRequestStatus::InvalidParam},
        {HttpRequestStatus::NetworkError, "", DVRequestStatus::NetworkError},
        {HttpRequestStatus::Timeout, "", DVRequestStatus::NetworkError},
        {HttpRequestStatus::GatewayTimeout, "", DVRequestStatus::NetworkError},
        {HttpRequestStatus::Unauthorized, "", DVRequestStatus::AccessDenied},
        {HttpRequestStatus::ServerError, "", DVRequestStatus::ServerInternalError},
        {HttpRequestStatus::Forbidden, "", DVRequestStatus::Forbidden},
        {HttpRequestStatus::Forbidden, kPro1115, DVRequestStatus::InvalidPassword},
        {HttpRequestStatus::Forbidden, "<html>no</html>", DVRequestStatus::Forbidden},
        {HttpRequestStatus::Forbidden, kPro1137, DVRequestStatus::Forbidden},
        {HttpRequestStatus::PaymentRequired, "", DVRequestStatus::PaymentRequired},
        {HttpRequestStatus::ServiceUnavailable, "", DVRequestStatus::ServiceUnavailable},
        {HttpRequestStatus::NotFound, "", DVRequestStatus::NotFound},
        {HttpRequestStatus::NotImplemented, "", DVRequestStatus::NotSupported},
        {HttpRequestStatus::ProxyAuthenticationRequired, "", DVRequestStatus::ProxyAuthenticationRequired},
        {HttpRequestStatus::MethodNotAllowed, kPro1137, DVRequestStatus::TAndCNotAccepted},
        {HttpRequestStatus::MethodNotAllowed, kPro1115, DVRequestStatus::GenericError},
        {HttpRequestStatus::MethodNotAllowed, "", DVRequestStatus::GenericError},
        {HttpRequestStatus::PartialContent, "", DVRequestStatus::GenericError},
        {HttpRequestStatus::ResumeIncomplete, "", DVRequestStatus::GenericError},
        {HttpRequestStatus::BadRequest, kPro1115, DVRequestStatus::GenericError},
        {static_cast<HttpRequestStatus>(99), "", DVRequestStatus::GenericError},
    };
    // The message prints the HTTP status as a number together with the body, because several rows
    // share a status and differ in the body alone.
    for (const Row &row : rows)
        EXPECT_EQ(DVRequestStatusUtils::handleHttpError(row.http, row.reply), row.expected)
            << static_cast<int>(row.http) << " with '" << row.reply << "'";
}

TEST(DVRequestStatusTest, ServerCodesPerOperation)
{
    struct Row { const char *code; ServerErrorScope scope; DVRequestStatus expected; };
    // The same code can mean different things per scope, so a code must not be moved to a shared
    // mapping without checking these rows. FOL-1004 is FolderInvalidFolderId when deleting to
    // trash but FolderSaveError when saving a folder, and COM-1008 is InvalidDataTypeOrFormat for
    // upload metadata but InvalidResponse for upload data. The fallback differs too: an empty code
    // in QuotaInfo gives InvalidResponse, while SEC-1001 in Logout gives GenericError.
    const Row rows[] = {
        {"SEC-1003", ServerErrorScope::QuotaInfo, DVRequestStatus::InvalidValidationKey},
        {"COM-1008", ServerErrorScope::QuotaInfo, DVRequestStatus::InvalidDataTypeOrFormat},
        {"MED-1016", ServerErrorScope::QuotaInfo, DVRequestStatus::InvalidResponse},
        {"MED-1016", ServerErrorScope::ItemsFromId, DVRequestStatus::IllicitContent},
        {"MED-1021", ServerErrorScope::ItemsFromId, DVRequestStatus::VirusContent},
        {"SEC-1000", ServerErrorScope::Changes, DVRequestStatus::GenericError},
        {"FOL-1004", ServerErrorScope::DeleteItemToTrash, DVRequestStatus::FolderInvalidFolderId},
        {"FOL-1004", ServerErrorScope::SaveFolder, DVRequestStatus::FolderSaveError},
        {"MED-1022", ServerErrorScope::DeleteItemToTrash, DVRequestStatus::ItemInTrash},
        {"MED-1029", ServerErrorScope::DeleteItemToTrash, DVRequestStatus::InvalidResponse},
        {"FOL-1024", ServerErrorScope::SaveFolder, DVRequestStatus::FolderMoveSharedError},
        {"FOL-1015", ServerErrorScope::SaveFolder, DVRequestStatus::FolderMaxNestingDepthReached},
        {"SEC-1000", ServerErrorScope::SaveFolder, DVRequestStatus::GenericError},
        {"COM-1008", ServerErrorScope::UploadItemMetaData, DVRequestStatus::InvalidDataTypeOrFormat},
        {"COM-1008", ServerErrorScope::UploadItemData, DVRequestStatus::InvalidResponse},
        {"MED-1051", ServerErrorScope::UploadItemData, DVRequestStatus::ConversionFailed},
        {"MED-1017", ServerErrorScope::UploadItemMetaData, DVRequestStatus::NotValidatedContent},
        {"MED-1007", ServerErrorScope::UploadItemData, DVRequestStatus::QuotaExceeded},
        {"PIC-1003", ServerErrorScope::UploadItemData, DVRequestStatus::InvalidResponse},
        {"SEC-1003", ServerErrorScope::UploadItemOffset, DVRequestStatus::UnknownMediaException},
        {"MED-1005", ServerErrorScope::UploadItemOffset, DVRequestStatus::UnknownMediaException},
        {"SEC-1002", ServerErrorScope::Login, DVRequestStatus::SessionAlreadyOpen},
        {"SEC-1003", ServerErrorScope::Login, DVRequestStatus::InvalidResponse},
        {"SEC-1000", ServerErrorScope::Logout, DVRequestStatus::SecurityException},
        {"SEC-1001", ServerErrorScope::Logout, DVRequestStatus::GenericError},
        {"", ServerErrorScope::QuotaInfo, DVRequestStatus::InvalidResponse},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DVRequestStatusUtils::fromServerErrorCode(row.code, row.scope), row.expected)
            << row.code << " in scope " << static_cast<int>(row.scope);

    // This lookup takes no scope: it returns whether the code is known and writes the result
    // through its second argument. The same variable serves all three calls, so each successful
    // one must overwrite the last value. The lower-case sec-1000 must be refused, which keeps the
    // match case-sensitive.
    DVRequestStatus status = DVRequestStatus::Success;
    EXPECT_TRUE(DVRequestStatusUtils::lookupServerErrorCode("PRO-1107", status));
    EXPECT_EQ(status, DVRequestStatus::EmailAlreadyExisting);
    EXPECT_TRUE(DVRequestStatusUtils::lookupServerErrorCode("SUB-1002", status));
    EXPECT_EQ(status, DVRequestStatus::PaymentRequired);
    EXPECT_FALSE(DVRequestStatusUtils::lookupServerErrorCode("sec-1000", status));
    // A missing field and unreadable JSON must stay apart here: the first becomes NotSupported,
    // the second InvalidResponse.
    EXPECT_EQ(DVRequestStatusUtils::fromParserStatus(Nembrik::ESMP_MISSING_FIELD), DVRequestStatus::NotSupported);
    EXPECT_EQ(DVRequestStatusUtils::fromParserStatus(Nembrik::ESMP_INVALID_JSON), DVRequestStatus::InvalidResponse);
}
