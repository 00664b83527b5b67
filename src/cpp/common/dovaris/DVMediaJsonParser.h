#pragma once

// JSON layer of the media request manager: request bodies of the REST operations and the
// account, link and validation replies.
//
// Reply parsers share one shape: (reply text, out records..., status) -> bool. On false the
// status holds the reason (see ESMPStatus; which value each step gives is fixed per operation
// and documented below), one line is logged, and the records keep what was set before the
// failing step. When the reply carried the server's error object {"error":{"code","message"}}
// the parser returns false without a log line and getLastErrorCode/getLastErrorMessage hold it.
// On success the status is not written unless stated.
//
// One instance serves one request manager and one request at a time (the last error is state).

#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVServerError.h"
#include "dovaris/DVUserProfile.h"
#include "dovaris/FolderLink.h"
#include "dovaris/LinkInfo.h"
#include "dovaris/LinkPermissions.h"
#include "dovaris/ServerInfo.h"
#include "dovaris/Subscription.h"
#include "dovaris/UserEmailInfo.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct cJSON;

namespace Nembrik {

struct ReplyEnvelope;

class DVSyncItemInfo;

class DVMediaJsonParser
{
public:
    DVMediaJsonParser() = default;
    virtual ~DVMediaJsonParser() = default;

    std::string getLastErrorCode() const { return lastError.code; }
    std::string getLastErrorMessage() const { return lastError.message; }

    // --- error object ---------------------------------------------------------------------

    /// Clears the last error, then looks for a top-level "error" object. 3 for no tree; 4 (and a
    /// log line) when "error" lacks "code" or "message"; otherwise 0, with found set and the
    /// last error holding the texts (a value that is not text leaves its member empty).
    ESMPStatus checkErrorMessage(const cJSON *tree, bool &found);
    /// True when the text is JSON without an error object; false for empty text, non-JSON, a
    /// malformed error object (logged) or an error object (read getLastError*).
    bool checkErrorMessages(const std::string &reply);

    // --- request bodies ---------------------------------------------------------------------
    // Builders returning the body throw: std::bad_alloc when the engine cannot create a value,
    // std::invalid_argument / std::out_of_range as stated. Builders returning bool store the
    // body in out and return whether it is non-empty.

    /// {"data":{"folderids":[<id>]}}; the id text as a signed 32-bit number (not a number: 0;
    /// outside 32 bits: std::out_of_range).
    std::string formatDeleteFolderLinkRequest(const std::string &folderId);
    /// {"data":{<key>:[<id>,...]}} with key "folderids" or "ids"; each id through std::stoi
    /// (std::invalid_argument / std::out_of_range leave the builder).
    std::string formatGetLinkRequest(const std::vector<std::string> &ids, const std::string &key);
    /// {"data":{"set":{"items":["<guid>",...]}}}.
    bool formatGetMediaLink(std::string &out, const std::vector<std::string> &guids);
    /// {"data":{"ids":[{"id":"<item guid>","folder_id":"<folder guid>"},...]}} in map order;
    /// false for an empty map (out unchanged).
    bool formatGetValidationStatus(std::string &out, const std::map<std::string, std::string> &items);
    /// {"data":{"ids":[<int64>...],"fields":[seven names]}}; empty texts skipped, other
    /// non-numbers sent as 0; false for an empty list.
    bool formatItemsListForGetIds(const std::vector<std::string> &ids, std::string &out);
    /// Save-metadata body {"data":{"id","name","contenttype","size","creationdate",
    /// "modificationdate","folderid"}}; metadata-only leaves out size and creation date. False
    /// (logged) for no entry, an empty name, a size of 0 or a date that cannot be converted.
    bool formatMediaItemMetaData(const DVSyncItemInfo *entry, std::string &out, bool metadataOnly);
    /// {"data":{"folderid":<int64>[,"expires":<n>[,"password":"<text>"]]}}.
    std::string formatSaveFolderLinkRequest(const std::string &folderId, bool withPermissions,
                                            const LinkPermissions &permissions);
    /// {"data":{"email":{"address":"<address>"}}}; std::invalid_argument for an empty address.
    std::string formatUserEmail(const std::string &address);

    // --- account replies --------------------------------------------------------------------
    // Status per step:        empty  not JSON  bad error obj  error obj   missing key
    //  parseLogin               3       2          2             0        4 (3: jsessionid not text)
    //  parseLogout              3       2          2             0        -
    //  parseJsonUserProfileObj  3       2          2             0        4 (3: userid not text)
    //  parseQuotaInfoObject     3       4          3             2        4   (0 on success)
    //  parseCurrentSubscription 3       2          2          untouched   4
    //  parseSubscriptionPlans  true     2          2          untouched   4
    //  parseGetUserRoles        3       2          2          untouched   4
    //  parseServerInfoJson      3       2       (not looked for)          -

    /// {"data":{"jsessionid","validationkey"[,"auth_status_code"]},"responsetime":<ms>}.
    /// "auth_status_code" in "data" stores it and gives false with status 0. The server time is
    /// "responsetime" / 1000. A missing or non-text validation key gives "" (Info line).
    bool parseLogin(const std::string &reply, std::string &sessionId, std::string &validationKey,
                    int64_t *serverTime, ESMPStatus *status, int32_t *authStatusCode);
    /// Only the common steps (empty text is a failure).
    bool parseLogout(const std::string &reply, ESMPStatus *status);
    /// {"data":{"user":{"generic":{"userid",["emails"],["firstname"],["lastname"],
    /// ["acceptedtermsandconditions"]}}}}; emails are replaced, the optional names and flag only
    /// when present.
    bool parseJsonUserProfileObject(const std::string &reply, DVUserProfile &profile,
                                    ESMPStatus *status);
    /// Each element through parseUserEmail; a refused element is logged and skipped.
    std::vector<UserEmailInfo> parseUserEmails(const cJSON *array);
    /// Needs "address", "status" and "principal"; throws std::invalid_argument otherwise.
    UserEmailInfo parseUserEmail(const cJSON *element);
    /// {"data":{"individual":{"used"},"used","nolimit"[,"quota"]}}; outputs start at 0 / false;
    /// "quota" is required unless "nolimit" is true. A negative "used" is refused (status 4).
    bool parseQuotaInfoObject(const std::string &reply, uint64_t &individualUsed, uint64_t &used,
                              int64_t &quota, bool &noLimit, ESMPStatus &status);
    /// {"data":{"subscription":{"plan","status"[,"deletedate"]}}}.
    bool parseCurrentSubscription(const std::string &reply, Subscription &subscription,
                                  ESMPStatus &status);
    /// {"data":{"plans":[{"name"[,"maxlicenses"]}]}}, appended; an empty reply is no plans
    /// (true, status 0); a plan without a name is logged and skipped.
    bool parseSubscriptionPlans(const std::string &reply, std::vector<SubscriptionPlan> &plans,
                                ESMPStatus &status);
    /// {"data":{"roles":[{"name"}]}}, inserted.
    bool parseGetUserRoles(const std::string &reply, std::set<std::string> &roles, ESMPStatus &status);
    /// Top-level "sapiversion", "sapi.upload.endpoint" (one key) and "mediainfo"/"supportedtypes"
    /// /"video"|"audio"|"picture" (extensions without dot; stored with it). Nothing required;
    /// absent or mistyped keys leave their fields unchanged.
    bool parseServerInfoJson(const std::string &reply, ServerInfo &info, ESMPStatus &status);

    // --- link and validation replies ----------------------------------------------------------
    // Status per step:             empty  not JSON  bad error obj  error obj   missing key
    //  parseGetMediaLinkResponse      3       2          2         untouched      4
    //  parseGetFolderLinksResponse    3       2          3             2          4
    //  parseSaveFolderLinkResponse    3       2          2         untouched      4
    //  parseDeleteFolderLinkResponse  3       2          3             2          4
    //  parseGetValidationResponse     3       2       (not looked for)            4

    /// Top-level {"success":<any>,"url":"<text>"}.
    bool parseGetMediaLinkResponse(const std::string &reply, std::string &url, ESMPStatus &status);
    /// {"data":{"links":[{"id","name","url","password","folderid","foldername"[,"expires"]}]}},
    /// appended. An element without id, name, url or password fails the reply (links read
    /// before stay); one without folderid or foldername, or with a name, url or folder name that
    /// is not text, is skipped.
    bool parseGetFolderLinksResponse(const std::string &reply, std::vector<FolderLink> &links,
                                     ESMPStatus &status);
    /// {"data":{"success","id","url"}}.
    bool parseSaveFolderLinkResponse(const std::string &reply, LinkInfo &link, ESMPStatus &status);
    /// {"data":{"success","deletedcount"}}.
    bool parseDeleteFolderLinkResponse(const std::string &reply, ESMPStatus &status);
    /// {"data":{"ids":[{"id":<n>,"status":"<letter>"}]}} into id text -> state text (a later
    /// element replaces an earlier one); elements without both, or with a non-text status, are
    /// skipped.
    bool parseGetValidationResponse(const std::string &reply, std::map<std::string, std::string> &states,
                                    ESMPStatus &status);

private:
    /// The reply's envelope (openReply) after clearing the last error; null when the reply ends
    /// there (status and log done).
    cJSON *beginReply(const char *operation, const std::string &reply, ESMPStatus *status,
                      const ReplyEnvelope &envelope);

    DVServerError lastError; // the error object of the last reply read
};

} // namespace Nembrik
