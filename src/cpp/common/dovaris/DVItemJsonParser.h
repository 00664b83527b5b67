#pragma once

// Item parser of a media request manager: the server's file (and, through DVFolderJsonParser,
// folder) elements as store entries, the root folder, upload and folder-save replies, and the
// change lists.
//
// Conventions as in DVMediaJsonParser: (reply, outs..., status) -> bool; on false the status
// holds the reason (values per operation below) and one line is logged; a reply carrying the
// server's error object fails without a log line and leaves its code and message in
// getLastErrorCode/getLastErrorMessage. Lists are appended to and keep the entries appended
// before a failure. The list and change operations call createEntry, parseSourceItem and
// checkErrorMessage through the object, so DVFolderJsonParser's overrides apply.

#include "dovaris/DVJsonReader.h"
#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVServerError.h"
#include "dovaris/DVStoreEntryTmpl.h"
#include "dovaris/GetChangesResponse.h"
#include "dovaris/ItemsList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct cJSON;

namespace Nembrik {

struct ReplyEnvelope;

class DVSyncableItem;
class DVSyncItemInfo;

/// The entry lists the parsers append to.
using DVEntryList = ItemsList<DVStoreEntryTmpl<FakeMutex>>;

class DVItemJsonParser
{
public:
    DVItemJsonParser() = default;
    virtual ~DVItemJsonParser() = default;

    // --- change lists ---------------------------------------------------------------------------
    // Reply: {"requesttime":<ms>,"data":{"<source>":{"N":[ids],"U":[],"D":[],"S":[],"L":[]},...,
    // "changes":[{"type":"profile"|"feature"}]}}; ids become decimal texts; the request time is
    // "requesttime" / 1000.
    //                                              empty  source ""  not JSON  bad error  error obj  no data/time
    //  parseItemsChangesObject                       3       1          2         3          0           4
    //  parseItemsChangesObjectForPendingChanges      3       -          2         3          5           4
    // Success leaves the status untouched.

    /// The requested sources that have any of N/U/D/S/L (an empty array counts), in requested
    /// order (Info line per kind), then "profile" and "feature" when requested and listed under
    /// "changes".
    virtual bool parseItemsChangesObjectForPendingChanges(const std::string &reply,
                                                          const std::vector<std::string> &sources,
                                                          std::vector<std::string> &changedSources,
                                                          int64_t *requestTime, ESMPStatus *status);
    /// The sources "link", "folder", "contact", then the four media sources merged; false (and
    /// the response unchanged) when any source fails. profileChanged: the raw reply contains
    /// "type":"profile" exactly so.
    virtual bool parseGetChangesResponse(const std::string &reply, GetChangesResponse &response,
                                         int64_t *requestTime, ESMPStatus *status);

    // --- item lists ---------------------------------------------------------------------------------
    //                              empty  not JSON  bad error  error obj  missing key  success
    //  parseItemsListObject          3       2         2          5           4          0
    //  parseGetMagicFolderGuid       3       2         2          5           4          0
    //  parseSaveFolder           untouched   2     untouched      5           -          0
    //  parseMediaAddItem: the status is never written.

    /// {"data":{"folders":[elements]}} through parseItemsListObject.
    virtual bool parseFoldersListObject(const std::string &reply, DVEntryList &list, ESMPStatus *status);
    /// {"data":{"media":[elements]}} through parseItemsListObject.
    virtual bool parseMediaListObject(const std::string &reply, DVEntryList &list, ESMPStatus *status);

    /// A new empty entry of the kind this parser reads.
    virtual std::unique_ptr<DVSyncableItem> createEntry();
    /// Fills the entry from one server element; false (logged, entry unchanged) when the
    /// element is refused: no "id", an id unsafe in URLs and file names, a name "." or "..", a
    /// negative size. The file variant needs a DVSyncItemInfo.
    virtual bool parseSourceItem(const cJSON *element, DVStoreEntryTmpl<FakeMutex> *entry);
    /// As DVMediaJsonParser::checkErrorMessage.
    virtual ESMPStatus checkErrorMessage(const cJSON *tree, bool &found);

    /// Elements that are refused are logged and left out; the list still succeeds.
    bool parseItemsListObject(const std::string &reply, DVEntryList &list, ESMPStatus *status,
                              bool folders);
    /// {"data":{"folders":[{"id":<n>,"magic":true},...]}}: the id of the first element whose
    /// "magic" reads non-zero; "" (still true) when none is marked or "folders" is missing.
    bool parseGetMagicFolderGuid(const std::string &reply, std::string &guid, ESMPStatus *status);
    /// Upload reply {"id","lastupdate","status","etag","metadata":{<listKey>:[element]}} into
    /// the uploaded entry: the validation letter always, then for V/A only the etag, otherwise
    /// the single metadata element (row id set to -1). lastUpdate is in seconds.
    bool parseMediaAddItem(const std::string &reply, const std::string &listKey, std::string &guid,
                           int64_t *lastUpdate, ESMPStatus *status, DVSyncItemInfo *entry);
    /// {"id":<text or number>,"lastupdate":<ms>}; lastUpdate (may be null) in milliseconds as
    /// sent, 0 when absent.
    bool parseSaveFolder(const std::string &reply, std::string &guid, int64_t *lastUpdate,
                         ESMPStatus *status);

    /// One source's ids appended to the four lists ("D" then "S" into deleted). True, lists
    /// unchanged, when "data" does not hold the source.
    bool parseItemsChangesObject(const std::string &reply, const std::string &source,
                                 std::vector<std::string> &newIds, std::vector<std::string> &updatedIds,
                                 std::vector<std::string> &deletedIds,
                                 std::vector<std::string> &lockedIds, int64_t *requestTime,
                                 ESMPStatus *status);

    std::string getLastErrorCode() const { return lastError.code; }
    std::string getLastErrorMessage() const { return lastError.message; }

protected:
    void parseMediaSourceChanges(const cJSON *data, const std::vector<std::string> &sources,
                                 std::vector<std::string> &changedSources);
    void appendSourceIfChanged(const std::string &name, const std::vector<std::string> &sources,
                               const cJSON *data, std::vector<std::string> &changedSources);

private:
    /// The reply checks of parseItemsChangesObject; null when they failed (status, log done).
    cJSON *beginChanges(const std::string &reply, const std::string &source, int64_t *requestTime,
                        ESMPStatus *status);
    /// The id lists of one source of an accepted change tree.
    bool readSourceChanges(const cJSON *tree, const std::string &source,
                           std::vector<std::string> &newIds, std::vector<std::string> &updatedIds,
                           std::vector<std::string> &deletedIds, std::vector<std::string> &lockedIds);

    /// Forgets the error object of an earlier reply; every reply parser starts with it.
    void clearLastError();
    /// The reply's envelope (openReply) read with this parser's error-object check.
    DVJsonReader::Tree openEnvelope(const char *operation, const std::string &reply, ESMPStatus *status,
                                    const ReplyEnvelope &envelope);

    DVServerError lastError; // the error object of the last reply read
};

} // namespace Nembrik
