#pragma once

// Client of the service's REST interface ("sapi"). Every remote operation of the library goes
// through an instance: item, folder and change reads, transfers, folder saves, account and link
// operations, login and logout.
//
// Session: all instances of a process share one session id and one validation key under one
// non-recursive lock. Both are copied from the configuration at the start of every request and
// written there (and saved) after a login, which is how two processes keep in step: each logs
// in on its own when the server answers 401 and never ends the other's session.
//
// Request execution (performRequest): session cookie, optional authentication ("Authorization"
// and the validation key in the query), "Accept: */*", then the request; on HTTP 401 one
// re-login and one repeat with the request headers, output stream and input position of the
// first attempt. A second 401 gives ServerError; a refused re-login gives Unauthorized.
//
// An instance serves one request at a time; requests are synchronous.
//
// Source files: DVMediaRequestManager.cpp (construction, session, request execution, login),
// DVMediaRequestManagerReads.cpp (item, folder and change reads, quota, server information);
// the transfers and the account and sharing operations have files of their own.

#include "auth/UserCredentials.h"
#include "http/AbstractHttpConnection.h"
#include "http/ClientConfigHttpAdapter.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaJsonParser.h"
#include "dovaris/DVParseOutcome.h"
#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVUserProfile.h"
#include "dovaris/GetChangesResponse.h"
#include "dovaris/ServerInfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EventSender; // transfers

namespace Nembrik {

class SyncManagerConfig;

class FileInputStream;
class LoginHandler;
class OutputStream;
// transfers
class DVFolderItemInfo;
class DVSyncItemInfo;
class DownloadDVSyncItem;
class HttpConnectionUploadObserver;
class UploadDVSyncItem;

class DVMediaRequestManager
{
public:
    /// Source id lists of a change query, keyed by source name.
    using SourceIdsMap = std::map<std::string, std::vector<std::string>>;

    /// A manager for one media source (its server name and the list key of its add-item
    /// replies) with that source's item parser, which it takes over. The configuration is
    /// borrowed and must outlive the manager. Authentication type "oauth2" (exactly so) selects
    /// the OAuth2 login handler and request authentication, any other the password ones.
    DVMediaRequestManager(const std::string &remoteSourceName, const std::string &jsonListKey,
                          DVItemJsonParser *itemParser, SyncManagerConfig &config);
    /// A plain manager: no source, a new DVItemJsonParser.
    explicit DVMediaRequestManager(SyncManagerConfig &config);
    virtual ~DVMediaRequestManager();

    DVMediaRequestManager(const DVMediaRequestManager &) = delete;
    DVMediaRequestManager &operator=(const DVMediaRequestManager &) = delete;

    // --- Item, folder and change reads ---------------------------------------------------------

    /// The folder entries of these ids (one request, the folder form of the item parser),
    /// appended to items. InvalidParam without a request for an empty id list.
    virtual DVRequestStatus getFolderItemsFromId(DVEntryList &items, const std::vector<std::string> &ids);
    /// The file entries of these ids, as getFolderItemsFromId with the file form.
    virtual DVRequestStatus getFileItemsFromId(DVEntryList &items, const std::vector<std::string> &ids);
    /// The requested sources that have changes since fromTime ("YYYYMMDDTHHMMSSZ"; empty: all
    /// changes). serverTime (may be null) is set to 0 first, then to the reply's time in seconds.
    virtual DVRequestStatus getSourcesWithPendingChanges(const std::vector<std::string> &sources,
                                                         const std::string &fromTime,
                                                         int64_t *serverTime,
                                                         std::vector<std::string> &changedSources);
    /// The new, updated, deleted and locked ids per changed source (maps emptied first; a source
    /// without ids of a kind has no entry in that map). A reply that fails half-way leaves the
    /// sources read before.
    virtual DVRequestStatus getPendingChanges(const std::vector<std::string> &sources,
                                              const std::string &fromTime, int64_t *serverTime,
                                              SourceIdsMap &newItems, SourceIdsMap &updatedItems,
                                              SourceIdsMap &deletedItems, SourceIdsMap &lockedItems);
    /// The whole change record of these sources since fromTime. Any server error code gives
    /// GenericError.
    virtual DVRequestStatus getChanges(const std::vector<std::string> &sources,
                                       const std::string &fromTime, int64_t *serverTime,
                                       GetChangesResponse &response);
    /// The storage figures: the user's used space, the group's used space (the value tested
    /// against the quota), the quota and the unlimited flag.
    virtual DVRequestStatus getQuotaInfo(uint64_t &usedSpace, uint64_t &groupUsedSpace,
                                         int64_t &quota, bool &unlimited);
    /// The server's system information; unauthenticated, no re-login, no session cookie.
    virtual DVRequestStatus getServerInfo(ServerInfo &info);

    // --- Account ---------------------------------------------------------------------------------

    /// The signed-in user's profile; a 401 is not answered by a re-login (AccessDenied).
    virtual DVRequestStatus getUserProfile(DVUserProfile &profile);

    // --- Session ---------------------------------------------------------------------------------

    /// Stores the credentials through the login handler and logs in, under the session lock.
    virtual DVRequestStatus loginWithCredentials(const UserCredentials &credentials,
                                                 int64_t *serverTime = nullptr);
    /// Logs in with the stored credentials; on Success the session id and validation key are
    /// stored in the configuration (and saved) and serverTime (may be null) holds the reply's
    /// time in seconds. After a failure both are empty, except for "SEC-1002" (Success, the
    /// previous session id kept).
    virtual DVRequestStatus login(int64_t *serverTime = nullptr);
    /// Ends the session. Whatever the outcome the validation key, the stored credentials and the
    /// stored session id are emptied (not saved here). Only an empty reply is Success.
    virtual DVRequestStatus logout();

    // --- Transfers -------------------------------------------------------------------------------
    // DVMediaRequestManagerTransfers.cpp. The upload operations need a source name (InternalError
    // without a request otherwise).

    /// The index of the last byte the server holds of an interrupted data upload: the upload
    /// continues at offset + 1 (-1 when the server holds nothing; the file size when the upload
    /// was complete). UnknownMediaException (offset -1) when the server cannot resume the item:
    /// it is then uploaded from scratch.
    virtual DVRequestStatus getItemResumeInfo(UploadDVSyncItem *item, int64_t &offset);
    /// Creates or updates the server item from the record; on Success the record carries the
    /// server's guid. update: the item exists on the server (size and creation date left out).
    /// lastUpdate may be null.
    virtual DVRequestStatus uploadItemMetaData(UploadDVSyncItem *item, int64_t *lastUpdate,
                                               bool update);
    /// Sends the file from the stream's position to its end (a position > 0 resumes there) to the
    /// item of the record's guid; the reply fills response (may be null). listener and observer
    /// may be null; the observer is set on the connection for this request only.
    virtual DVRequestStatus uploadItemData(UploadDVSyncItem *item, int64_t *lastUpdate,
                                           EventSender *listener,
                                           HttpConnectionUploadObserver *observer,
                                           DVSyncItemInfo *response);
    /// Downloads into the item's spool stream, continuing a partial file of the same version
    /// (etag and size) with a Range request; a partial file of another version, or a server that
    /// answers the Range with the whole file, starts the file over. listener may be null.
    virtual DVRequestStatus downloadItem(DownloadDVSyncItem *item, EventSender *listener);
    /// Moves the file of this guid to the server's trash.
    virtual DVRequestStatus deleteItem(const std::string &guid);
    /// Moves the folder of this guid, with everything in it, to the server's trash.
    virtual DVRequestStatus deleteFolder(const std::string &guid);
    /// The trash request of deleteItem and deleteFolder; urlFormat takes the server URL and the
    /// guid. Success only for an empty reply or a JSON object without an error object.
    virtual DVRequestStatus _deleteItemToTrash(const std::string &guid, const char *urlFormat);
    /// Creates (no guid) or updates the folder on the server; guid and serverTime (milliseconds,
    /// may be null) from the reply.
    virtual DVRequestStatus saveFolder(DVFolderItemInfo *folder, std::string &guid,
                                       uint64_t *serverTime);

    /// The offset query of getItemResumeInfo, after its checks.
    DVRequestStatus getUploadItemOffset(UploadDVSyncItem *item, int64_t &offset);
    /// For the source "video": the creation date becomes the modification date (when set).
    void patchCreationDateForVideos(DVSyncItemInfo *item);
    /// The save-folder reply through the item parser, with the folder error codes.
    DVRequestStatus parseSaveFolderResponse(const std::string &reply, std::string &guid,
                                            uint64_t *serverTime);


    // --- Account and sharing ---------------------------------------------------------------------
    // DVMediaRequestManagerAccount.cpp (account, links, thumbnails) and
    // DVMediaRequestManagerMisc.cpp (validation status, log upload). Each is one request; a
    // refused reply with the server's error object maps its code as the operation states, one
    // without it gives NotSupported (a missing member) or InvalidResponse.

    /// Saves a new e-mail address: EmailAlreadyExisting for "PRO-1107", InternalError without a
    /// request for an empty address, InvalidResponse for an empty reply.
    virtual DVRequestStatus saveEmail(const std::string &email);
    /// Asks the server to send the validation mail for the new address.
    virtual DVRequestStatus validateEmail();
    /// Accepts the terms and conditions; an empty reply is Success.
    virtual DVRequestStatus acceptTerms();
    /// The user's role names, inserted.
    virtual DVRequestStatus getUserRoles(std::set<std::string> &roles);
    /// The current subscription; PaymentRequired for "SUB-1002".
    virtual DVRequestStatus getCurrentSubsciption(Subscription &subscription);
    /// The plans on offer, appended; an empty reply is no plans.
    virtual DVRequestStatus getSubcriptionPlans(std::vector<SubscriptionPlan> &plans);
    /// The guid of the user's root folder on the server.
    virtual DVRequestStatus getRootFolderGuid(std::string &guid);

    /// A link to these items (guids), created on the server.
    virtual DVRequestStatus getMediaLink(std::string &url, const std::vector<std::string> &itemIds);
    /// The links of these ids under key ("folderids" or "ids"), appended; InternalError without
    /// a request for an id that is not a 32-bit number.
    virtual DVRequestStatus getFolderLinks(const std::vector<std::string> &ids, const std::string &key,
                                           std::vector<FolderLink> &links);
    /// getFolderLinks by folder ids; InvalidParam for an empty list.
    virtual DVRequestStatus getFolderLinksByFolderIds(const std::vector<std::string> &folderIds,
                                                      std::vector<FolderLink> &links);
    /// getFolderLinks by link ids; InvalidParam for an empty list.
    virtual DVRequestStatus getFolderLinksByLinkIds(const std::vector<std::string> &linkIds,
                                                    std::vector<FolderLink> &links);
    /// Creates or replaces the folder's link; with sendPermissions its expiry and password.
    virtual DVRequestStatus saveFolderLink(LinkInfo &link, const std::string &folderId,
                                           bool sendPermissions, const LinkPermissions &permissions);
    /// Removes the folder's link; InvalidParam for an empty id.
    virtual DVRequestStatus deleteFolderLink(const std::string &folderId);
    /// The item's thumbnail into output (borrowed; the caller closes it); NotFound when the item
    /// has none. No re-login on HTTP 401.
    virtual DVRequestStatus downloadThumbail(const std::string &guid, class FileOutputStream *output);

    /// The validation letters of uploaded files: items maps guid to parent folder guid, states
    /// receives guid to letter text.
    virtual DVRequestStatus getValidationStatus(const std::map<std::string, std::string> &items,
                                                std::map<std::string, std::string> &states);
    /// Posts the zip archive at path to "/client-log" with Basic authorization of the user id:
    /// no session cookie, no validation key, no re-login. InvalidParam for a missing or empty file.
    virtual DVRequestStatus sendLog(const std::string &path);

    /// Reply mappers of the operations above.
    DVRequestStatus parseUserRolesResponse(const std::string &reply, std::set<std::string> &roles);
    DVRequestStatus parseCurrentSubscriptionResponse(const std::string &reply, Subscription &subscription);
    DVRequestStatus parseCurrentSubscriptionPlansResponse(const std::string &reply,
                                                          std::vector<SubscriptionPlan> &plans);
    DVRequestStatus parseGetMagicFolderGuidResponse(const std::string &reply, std::string &guid);
    DVRequestStatus parseGetMediaLinkResponse(const std::string &reply, std::string &url);
    DVRequestStatus parseGetValidationStatusResponse(const std::string &reply,
                                                     std::map<std::string, std::string> &states);

    // --- Request execution -----------------------------------------------------------------------

    /// One request to the server as a value; an operation states only what differs.
    struct Request {
        std::string url;
        HttpMethod method = HttpMethod::GET;
        std::string body;                 // the text body; ignored when input is set
        FileInputStream *input = nullptr; // a body read from its current position to its end
        OutputStream *output = nullptr;   // the reply body; null: collected into Reply::text
        HttpHeaderMap headers;            // beyond "Accept", "Cookie" and "Authorization"
        bool session = true;     // false: no cookie, no authorization, no re-login
        bool authenticate = true; // "Authorization" and the validation key
        bool relogin = true;      // one re-login and one repeat on 401
        /// Once the configuration's abort flag is set (only a sync process being cancelled sets it)
        /// the request is not started, or stops waiting for its reply.
        bool cancelable = true;
        HttpConnectionUploadObserver *uploadObserver = nullptr;
        const char *operation = ""; // the operation's qualified name, for the log lines
        /// Logged after operation when the reply is not 2xx: null gives ": HTTP request failed with
        /// status code <status>", "" nothing.
        const char *failedLine = nullptr;
        /// Set: an empty 2xx reply is InvalidResponse, logged after operation.
        const char *emptyLine = nullptr;
        bool logReply = false; // a 2xx reply is logged at Debug: "response returned = <text>"
    };
    struct Reply {
        HttpRequestStatus http = HttpRequestStatus::Ok;
        /// Success for a 2xx reply (and one with text where emptyLine is set), else the HTTP
        /// status mapped by handleHttpError.
        DVRequestStatus status = DVRequestStatus::Success;
        std::string text; // the body when Request::output was null
        bool ok() const { return status == DVRequestStatus::Success; }
    };

    /// One request: input (when given) is the body from its current position, else textBody
    /// (null: none). authenticate adds "Authorization" and the validation key; noRelogin
    /// suppresses the re-login on HTTP 401. The reply body goes to output (may be null). The
    /// response headers are those of the last attempt (getResponseHeaders).
    virtual HttpRequestStatus performRequest(const std::string &url, HttpMethod method,
                                             const char *textBody, FileInputStream *input,
                                             OutputStream *output, bool authenticate,
                                             bool noRelogin);
    virtual HttpRequestStatus performRequest(const std::string &url, HttpMethod method,
                                             FileInputStream *input, OutputStream *output,
                                             bool authenticate, bool noRelogin);
    virtual HttpRequestStatus performRequest(const std::string &url, HttpMethod method,
                                             const char *textBody, OutputStream *output,
                                             bool authenticate, bool noRelogin);
    /// No body: the text overload.
    HttpRequestStatus performRequest(const std::string &url, HttpMethod method, std::nullptr_t,
                                     OutputStream *output, bool authenticate, bool noRelogin)
    {
        return performRequest(url, method, static_cast<const char *>(nullptr), output,
                              authenticate, noRelogin);
    }

    /// Authenticated GET of the server URL followed by path (with re-login). NotSupported when
    /// the reply is an error object with code "COM-1005"; other error replies are Success and
    /// left to the caller.
    DVRequestStatus performGetRequest(const std::string &path, std::string &response);

    /// Status of a failed transport result (see DVRequestStatusUtils::handleHttpError).
    DVRequestStatus handleHttpError(HttpRequestStatus status, const std::string &reply) const;

    /// Appends "&validationkey=<key>" (or "?validationkey=<key>" to a URL without a query) unless
    /// the URL already has "&validationkey". False, URL unchanged, with no key or no URL.
    bool addValidationKey(std::string &url);
    /// Empties the process-wide validation key and the configuration's (not saved).
    void resetValidationKey();
    /// Empties the process-wide session id (before a credential login); the configuration keeps
    /// its value.
    void resetSessionId();
    /// Sets "Cookie: JSESSIONID=<id>" when there is a session id.
    void setSessionCookie();

    /// The response headers of the last request made through performRequest, login or logout.
    const std::map<std::string, std::string> &getResponseHeaders() const { return m_responseHeaders; }
    std::string getRemoteSourceName() const { return m_remoteSourceName; }
    std::string getJsonListKey() const { return m_jsonListKey; }

protected:
    /// For tests: the same construction over a connection of the caller's (null: a new one).
    DVMediaRequestManager(const std::string &remoteSourceName, const std::string &jsonListKey,
                          DVItemJsonParser *itemParser, SyncManagerConfig &config,
                          std::unique_ptr<AbstractHttpConnection> connection);

    /// Carries out a request: the session and its one re-login and one repeat (send), then the
    /// reply checks and the HTTP-to-status mapping.
    Reply execute(const Request &request);
    /// The transport part of execute. Owns the session: copies it from the configuration, drops
    /// the session id without a validation key, logs in once again on 401 and repeats once; a
    /// 2xx reply carrying "SEC-1003" empties the validation key, so that the next request is
    /// answered 401 and logs in again.
    HttpRequestStatus send(const Request &request, OutputStream *output);
    /// execute, then parse(text) of a 2xx reply; the failure's status otherwise.
    template <typename Parse>
    DVRequestStatus executeAndParse(const Request &request, Parse parse)
    {
        const Reply reply = execute(request);
        return reply.ok() ? parse(reply.text) : reply.status;
    }
    /// A request of the caller's connection headers (performRequest).
    Request requestOf(const std::string &url, HttpMethod method, const char *textBody,
                      FileInputStream *input, OutputStream *output, bool authenticate,
                      bool noRelogin);

    /// The re-login after a 401 of a request that carried requestSessionId: logs in unless
    /// another thread already did (the current session id differs), under the session lock.
    DVRequestStatus performRelogin(const std::string &requestSessionId);

    /// Folder or file entries by id (see getFolderItemsFromId).
    DVRequestStatus getItemsFromId(DVEntryList &items, const std::vector<std::string> &ids,
                                   bool folders);
    /// The change query shared by the three change reads; the reply text on Success.
    DVRequestStatus performGetChanges(const std::vector<std::string> &sources,
                                      const std::string &fromTime, int64_t *serverTime,
                                      std::string &reply);

    /// Result of a reply the parse refused: with the server's error object, the Error
    /// "<method>: sapi error <code> : <message>" and mapCode(code); otherwise the Error
    /// "<method><parseErrorLine>" and NotSupported for parser status 4, else InvalidResponse.
    static DVRequestStatus refused(const char *method, const DVParseOutcome &outcome,
                                   const std::string &parseErrorLine,
                                   const std::function<DVRequestStatus(const std::string &)> &mapCode);
    /// refused with the code's status in scope.
    static DVRequestStatus refused(const char *method, const DVParseOutcome &outcome,
                                   const std::string &parseErrorLine, ServerErrorScope scope);

    SyncManagerConfig *m_config;
    ClientConfigHttpAdapter m_connectionConfig; // what the connection reads of the configuration
    std::unique_ptr<DVMediaJsonParser> m_mediaParser;
    std::unique_ptr<DVItemJsonParser> m_itemParser;
    std::unique_ptr<AbstractHttpConnection> m_connection;
    std::map<std::string, std::string> m_responseHeaders;
    std::string m_remoteSourceName; // empty for plain instances
    std::string m_jsonListKey;      // empty for plain instances
    std::unique_ptr<LoginHandler> m_loginHandler;

private:
    /// login and resetValidationKey with the session lock already held by the caller.
    DVRequestStatus loginLocked(int64_t *serverTime);
    void resetValidationKeyLocked();
    /// Empties the validation key when the collected reply is the server's "SEC-1003".
    void resetValidationKeyOnRefusal(OutputStream *output);
    /// Replaces the response headers by the connection's, hands the reply's "Authorization" to
    /// the authentication and resets the connection.
    void finishConnectionRequest();
};

} // namespace Nembrik
