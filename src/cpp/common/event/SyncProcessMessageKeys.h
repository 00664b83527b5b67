#pragma once

// Texts of the messages the sync process sends to the desktop application:
// {"x-body":{...},"x-category":"<category>"}. The writer and every reader use these.

namespace Nembrik {
namespace SyncProcessMessage {

constexpr const char *categoryKey = "x-category";
constexpr const char *bodyKey = "x-body";

namespace Category {
constexpr const char *syncProcessStatus = "SYNC_PROCESS_STATUS";
constexpr const char *refreshSourceStatus = "REFRESH_SOURCE_STATUS";
constexpr const char *sourceItemModification = "SOURCE_ITEM_MODIFICATION";
constexpr const char *sourceChanges = "SOURCE_CHANGES";
constexpr const char *transportStatus = "TRANSPORT_STATUS";
constexpr const char *sourceItemExcluded = "SOURCE_ITEM_EXCLUDED";
constexpr const char *history = "HISTORY";
} // namespace Category

namespace Key {
constexpr const char *status = "status";             // number
constexpr const char *name = "name";                 // source name
constexpr const char *totalItems = "totalItems";     // number
constexpr const char *totalSize = "totalSize";       // number
constexpr const char *itemName = "itemName";
constexpr const char *id = "ID";
constexpr const char *activityType = "activityType";
constexpr const char *changes = "changes";           // array of strings
constexpr const char *item = "item";
constexpr const char *size = "size";                 // decimal digits in a string
constexpr const char *isFolder = "isFolder";         // boolean
constexpr const char *excludedReason = "excludedReason";
} // namespace Key

// "activityType" values.
namespace Activity {
constexpr const char *deleted = "DEL";
constexpr const char *uploading = "UPLOADING";
constexpr const char *uploaded = "UPLOADED";
constexpr const char *downloading = "DOWNLOADING";
constexpr const char *downloaded = "DOWNLOADED";
constexpr const char *sendDataBegin = "SEND_DATA_BEGIN";
constexpr const char *dataSent = "DATA_SENT";
constexpr const char *receiveDataBegin = "RECEIVE_DATA_BEGIN";
constexpr const char *dataReceived = "DATA_RECEIVED";
constexpr const char *added = "ADD";    // excluded item: refused creation
constexpr const char *modified = "MOD"; // excluded item: refused change
} // namespace Activity

// "excludedReason" values, by ExcludedItemReasonType.
namespace ExcludedReason {
constexpr const char *invalidChar = "InvalidChar";
constexpr const char *invalidPermissions = "InvalidPermissions";
constexpr const char *movedSharedFolder = "MovedSharedFolder";
constexpr const char *invalidCharPath = "InvalidCharPath";
} // namespace ExcludedReason

} // namespace SyncProcessMessage
} // namespace Nembrik
