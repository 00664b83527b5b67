/*
 * Reads the server's JSON replies: item lists, answers to adding an item or saving a folder, and
 * change feeds. An operation clears lastError, opens the reply through openEnvelope with the rules
 * of its ReplyEnvelope, and picks its fields only if a tree comes back. List parsing goes through
 * the virtual createEntry and parseSourceItem, so a derived parser changes the record type without
 * repeating the loop. The change feed is split into beginChanges and readSourceChanges, which lets
 * one parsed tree serve several sources. As lastError is shared by the operations, it must be read
 * before the next call.
 */
#include "dovaris/DVItemJsonParser.h"

#include "dovaris/DVJsonReader.h"
#include "dovaris/ReplyEnvelope.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <algorithm>

namespace Nembrik {

namespace {

using J = DVJsonReader;

// Makes the status optional for callers: a null pointer is skipped, and the bool result still
// tells success from failure.
void put(ESMPStatus *status, ESMPStatus value)
{
    if (status != nullptr)
        *status = value;
}

// The envelopes of the operations, named by what they answer unlike the common one.
// Adding an item reports no status; its envelope only logs.
constexpr ReplyEnvelope kAddItemReply =
    ReplyEnvelope().silent().emptyLogs("json formatted object parameter in empty");
// Saving a folder: only a text that is not JSON and an error reply set a status.
constexpr ReplyEnvelope kSaveFolderReply = kAddItemReply.notJsonGives(ESMP_INVALID_JSON)
                                               .errorReplyGives(ESMP_ERROR_REPLY);
// The change feed: an unreadable error object reads as empty; an error reply is read (its code
// and message kept) without data.
constexpr ReplyEnvelope kChangesReply =
    ReplyEnvelope().malformedErrorGives(ESMP_EMPTY_REPLY).errorReplyGives(ESMP_OK);
// The pending-changes check: an unreadable error object reads as empty; unlike the change feed,
// an error reply is ESMP_ERROR_REPLY. Both fail the read, and the request manager refuses either.
constexpr ReplyEnvelope kPendingChangesReply = ReplyEnvelope().malformedErrorGives(ESMP_EMPTY_REPLY);

/// The ids of one change array as decimal texts; false when the value is not an array.
bool appendIds(const cJSON *list, std::vector<std::string> &ids)
{
    if (list->kind != cJSON_Array)
        return false;
    // Appends behind the ids already present, which lets two change arrays fill one list.
    for (const cJSON *element = list->child; element != nullptr; element = element->next)
        ids.push_back(std::to_string(J::number(element)));
    return true;
}

} // namespace

// Without this, the error of an earlier reply would still be reported after a later one succeeded.
void DVItemJsonParser::clearLastError()
{
    lastError = DVServerError();
}

DVJsonReader::Tree DVItemJsonParser::openEnvelope(const char *operation, const std::string &reply,
                                                  ESMPStatus *status, const ReplyEnvelope &envelope)
{
    // The callback routes an error object in the reply to checkErrorMessage, so its content ends
    // up in this parser's lastError while the status follows the envelope.
    return openReply(operation, reply, status, envelope,
                     [this](const cJSON *tree, bool &found) { return checkErrorMessage(tree, found); });
}

ESMPStatus DVItemJsonParser::checkErrorMessage(const cJSON *tree, bool &found)
{
    // This parser's line runs the operation's name and the reason together.
    return lastError.readObject(
        tree, DVServerError::Names::AnyCase, found,
        "Nembrik::DVItemJsonParser::checkErrorMessageError parsing JSON message: no ");
}

// The type made here must be one that parseSourceItem accepts in its cast; a class that overrides
// one has to override the other to match.
std::unique_ptr<DVSyncableItem> DVItemJsonParser::createEntry()
{
    return std::make_unique<DVSyncItemInfo>();
}

bool DVItemJsonParser::parseSourceItem(const cJSON *element, DVStoreEntryTmpl<FakeMutex> *entry)
{
    static const char *const op = "Nembrik::DVItemJsonParser::parseSourceItem";
    if (element == nullptr)
        return false;
    // Null results from a null entry and from a record of another type alike.
    auto *file = dynamic_cast<DVSyncItemInfo *>(entry);
    if (file == nullptr) {
        LOG(ERROR) << op << ": cannot parse null item";
        return false;
    }
    const cJSON *id = J::member(element, "id");
    if (id == nullptr) {
        LOG(ERROR) << op << ": missing \"guid\" field in json object";
        return false;
    }
    // Checked before anything is written, so a refused element leaves the entry as it was.
    const std::string guid = J::textOr(id);
    if (!J::isSafeId(guid)) {
        LOG(ERROR) << op << ": invalid \"guid\" field in json object";
        return false;
    }
    // Converted before the check, so the check sees the name exactly as it would be stored.
    const std::string name = FileSystem::toLocalFileName(J::textOr(J::member(element, "name")));
    if (const char *why = J::nameRefusal(name)) {
        LOG(ERROR) << op << ": refused item " << guid << " named " << LogUtils::obfuscatePath(name)
                   << ": " << why;
        return false;
    }
    const int64_t size = J::number(J::member(element, "size"));
    if (size < 0) {
        LOG(ERROR) << op << ": negative size of item " << guid;
        return false;
    }
    const int64_t date = J::number(J::member(element, "date"));

    file->setGuid(guid);
    // Id, luid and url are reset because the element does not supply them. An entry that is reused
    // loses its old values, so a caller that needs another id must set it after this call.
    file->setId(0);
    file->setLuid(std::string());
    file->setName(name);
    file->setSize(size);
    file->setUrl(std::string());
    file->setCreationDate(J::number(J::member(element, "creationdate")));
    // The element has two times: "date" becomes the modification date, and "modificationdate" goes
    // to a field of its own. The server update is "date" in whole seconds, so 1999 ms gives 1.
    file->setModificationDate(date);
    file->setServerLastUpdate(date / 1000);
    file->setServerModificationDate(J::number(J::member(element, "modificationdate")));
    file->setStatus(EItemInfoStatus::FromServer);
    file->setRemoteItemUrl(J::textOr(J::member(element, "url")));
    // A missing etag leaves the one the entry already had, which matters when parseMediaAddItem
    // passes in an existing entry. The parent guid below behaves the same way.
    if (const char *etag = J::text(J::member(element, "etag")))
        file->setRemoteItemEtag(etag);
    if (const cJSON *folder = J::member(element, "folder"))
        file->setParentGuid(std::to_string(J::number(folder)));
    // Only the first character of the text is the code. Without the key a fixed status is written,
    // so an earlier validation status does not survive this call.
    if (const char *state = J::text(J::member(element, "status")))
        file->setValidationStatusCode(state[0]);
    else
        file->setValidationStatus(1);
    return true;
}

bool DVItemJsonParser::parseItemsListObject(const std::string &reply, DVEntryList &list,
                                            ESMPStatus *status, bool folders)
{
    clearLastError();
    static const char *const op = "Nembrik::DVItemJsonParser::parseItemsListObject";
    const J::Tree tree = openEnvelope(op, reply, status, ReplyEnvelope());
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        put(status, ESMP_MISSING_FIELD);
        return false;
    }
    // The flag selects the array to read; the entry type does not depend on it but comes from
    // createEntry.
    const cJSON *items = J::array(data, folders ? "folders" : "media");
    if (items == nullptr) {
        LOG(ERROR) << op << ": missing folders field in json object";
        put(status, ESMP_MISSING_FIELD);
        return false;
    }
    for (const cJSON *element = items->child; element != nullptr; element = element->next) {
        std::unique_ptr<DVSyncableItem> entry = createEntry();
        // One bad element does not fail the list: with three elements and the second refused, list
        // grows by two and the status is still ESMP_OK. release() hands an accepted entry to list,
        // while a refused one is freed at the end of the round. Entries already in list are kept.
        if (entry && parseSourceItem(element, entry.get()))
            list.push_back(entry.release());
        else
            LOG(ERROR) << op << ": error parsing source item info from json object";
    }
    put(status, ESMP_OK);
    return true;
}

bool DVItemJsonParser::parseFoldersListObject(const std::string &reply, DVEntryList &list,
                                              ESMPStatus *status)
{
    clearLastError();
    return parseItemsListObject(reply, list, status, true);
}

bool DVItemJsonParser::parseMediaListObject(const std::string &reply, DVEntryList &list,
                                            ESMPStatus *status)
{
    clearLastError();
    return parseItemsListObject(reply, list, status, false);
}

bool DVItemJsonParser::parseGetMagicFolderGuid(const std::string &reply, std::string &guid,
                                               ESMPStatus *status)
{
    clearLastError();
    static const char *const op = "Nembrik::DVItemJsonParser::parseGetMagicFolderGuid";
    // Cleared before the reply is opened, so no failure leaves an old guid behind.
    guid.clear();
    const J::Tree tree = openEnvelope(op, reply, status, ReplyEnvelope());
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        put(status, ESMP_MISSING_FIELD);
        return false;
    }
    // A reply without a "folders" array, or without a magic folder in it, still succeeds with an
    // empty guid. Callers must test guid as well as the result.
    if (const cJSON *folders = J::array(data, "folders")) {
        for (const cJSON *element = folders->child; element != nullptr; element = element->next) {
            if (J::number(J::member(element, "magic")) == 0)
                continue;
            if (const cJSON *id = J::member(element, "id"))
                guid = std::to_string(J::number(id));
            else
                LOG(ERROR) << op << ": Unable to parse root folder guid";
            // The first magic folder ends the search, even when its id is missing.
            break;
        }
    }
    put(status, ESMP_OK);
    return true;
}

bool DVItemJsonParser::parseMediaAddItem(const std::string &reply, const std::string &listKey,
                                         std::string &guid, int64_t *lastUpdate, ESMPStatus * /*status*/,
                                         DVSyncItemInfo *entry)
{
    clearLastError();
    static const char *const op = "Nembrik::DVItemJsonParser::parseMediaAddItem";
    guid.clear();
    const J::Tree tree = openEnvelope(op, reply, nullptr, kAddItemReply);
    if (!tree)
        return false;
    if (const cJSON *id = J::member(tree.get(), "id")) {
        const std::string text = J::textOr(id);
        // An unusable id is only logged; reading goes on with guid empty, so a true result does
        // not promise a guid.
        if (J::isSafeId(text))
            guid = text;
        else
            LOG(ERROR) << op << ": empty id field in json object";
    }
    const cJSON *update = J::member(tree.get(), "lastupdate");
    if (lastUpdate != nullptr)
        *lastUpdate = update != nullptr ? J::millisecondsToSeconds(update) : 0;
    // Tested only now, so guid and lastUpdate are filled in even when a null entry makes the call
    // return false.
    if (entry == nullptr) {
        LOG(ERROR) << op << ": cannot parse null item";
        return false;
    }
    if (const char *state = J::text(J::member(tree.get(), "status")))
        entry->setValidationStatusCode(state[0]);
    const auto takeEtag = [&]() {
        if (const char *etag = J::text(J::member(tree.get(), "etag")))
            entry->setRemoteItemEtag(etag);
    };
    // Read back from the entry rather than from the reply: if the reply has no "status", the
    // entry's earlier validation status decides. While the item is awaiting or being scanned, only
    // the etag is taken and the metadata is not read.
    const int32_t validation = entry->getValidationStatus();
    if (validation == static_cast<int32_t>(ItemValidationStatus::Awaiting) ||
        validation == static_cast<int32_t>(ItemValidationStatus::Scanning)) {
        takeEtag();
        return true;
    }
    const cJSON *items = J::array(J::object(tree.get(), "metadata"), listKey.c_str());
    if (items == nullptr) {
        // No metadata for this list counts as success; the entry keeps its fields apart from the
        // id.
        entry->setId(-1);
        return true;
    }
    // An empty array is logged but still succeeds. The etag is taken from the top level of the
    // reply, and the id stays as it was.
    if (items->child == nullptr) {
        LOG(ERROR) << op << ": Upload sapi returned zero items, this is not expected";
        takeEtag();
        return true;
    }
    // With several items there is no telling which one belongs to entry, so none is read.
    if (items->child->next != nullptr) {
        LOG(ERROR) << op << ": Upload sapi returned more than one item, this is not expected";
        entry->setId(-1);
        return true;
    }
    const bool parsed = parseSourceItem(items->child, entry);
    // Has to follow parseSourceItem, which sets the id to 0. It also runs when the item was
    // refused.
    entry->setId(-1);
    return parsed;
}

bool DVItemJsonParser::parseSaveFolder(const std::string &reply, std::string &guid,
                                       int64_t *lastUpdate, ESMPStatus *status)
{
    clearLastError();
    static const char *const op = "Nembrik::DVItemJsonParser::parseSaveFolder";
    guid.clear();
    const J::Tree tree = openEnvelope(op, reply, status, kSaveFolderReply);
    if (!tree)
        return false;
    if (const cJSON *id = J::member(tree.get(), "id")) {
        // The id may arrive as text or as a number: "42" and 42 both give guid "42". Any other
        // kind becomes "", which is left to the check below.
        const std::string text = id->kind == cJSON_String ? J::textOr(id)
                                 : id->kind == cJSON_Int64 ? std::to_string(id->int64Value)
                                                           : std::string();
        if (J::isSafeId(text))
            guid = text;
        else
            LOG(ERROR) << op << ": invalid id field in json object";
    }
    // Passed on as the number sent, whereas parseMediaAddItem converts its "lastupdate" to
    // seconds.
    if (lastUpdate != nullptr)
        *lastUpdate = J::number(J::member(tree.get(), "lastupdate"));
    put(status, ESMP_OK);
    return true;
}

// --- change lists ------------------------------------------------------------------------------

cJSON *DVItemJsonParser::beginChanges(const std::string &reply, const std::string &source,
                                      int64_t *requestTime, ESMPStatus *status)
{
    static const char *const op = "Nembrik::DVItemJsonParser::parseItemsChangesObject";
    if (!reply.empty() && source.empty()) {  // an empty reply is answered first
        LOG(ERROR) << op << ": missing source name parameter";
        put(status, ESMP_EMPTY_ARGUMENT);
        return nullptr;
    }
    J::Tree tree = openEnvelope(op, reply, status, kChangesReply);
    if (!tree)
        return nullptr;
    if (J::object(tree.get(), "data") == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        put(status, ESMP_MISSING_FIELD);
        return nullptr;
    }
    // The time is required, unlike the lists of single sources, because a caller needs it to know
    // which moment the changes refer to.
    const cJSON *time = J::member(tree.get(), "requesttime");
    if (time == nullptr) {
        LOG(ERROR) << op << ": missing requesttime field from json message";
        put(status, ESMP_MISSING_FIELD);
        return nullptr;
    }
    if (requestTime != nullptr)
        *requestTime = J::millisecondsToSeconds(time);
    // Gives the tree away: the caller must put the pointer into a Tree at once, as both callers
    // do, or it is never freed.
    return tree.release();
}

bool DVItemJsonParser::readSourceChanges(const cJSON *tree, const std::string &source,
                                         std::vector<std::string> &newIds,
                                         std::vector<std::string> &updatedIds,
                                         std::vector<std::string> &deletedIds,
                                         std::vector<std::string> &lockedIds)
{
    const cJSON *changes = J::object(J::object(tree, "data"), source.c_str());
    // A source that is not mentioned has no changes, which is a success and leaves the lists
    // untouched.
    if (changes == nullptr)
        return true;
    // "D" and "S" both count as deletions here: D [1] and S [2] give the deleted ids "1" and "2".
    const std::pair<const char *, std::vector<std::string> *> lists[] = {
        {"N", &newIds}, {"U", &updatedIds}, {"D", &deletedIds}, {"S", &deletedIds}, {"L", &lockedIds},
    };
    for (const auto &list : lists) {
        const cJSON *ids = J::member(changes, list.first);
        // A missing array is fine, but a value of another kind stops the read. Lists handled
        // before it have then already grown, so after false the caller must discard them.
        if (ids != nullptr && !appendIds(ids, *list.second)) {
            LOG(ERROR) << "Nembrik::DVItemJsonParser::parseItemsChangesObject"
                       << ": error parsing item changes json array";
            return false;
        }
    }
    return true;
}

bool DVItemJsonParser::parseItemsChangesObject(const std::string &reply, const std::string &source,
                                               std::vector<std::string> &newIds,
                                               std::vector<std::string> &updatedIds,
                                               std::vector<std::string> &deletedIds,
                                               std::vector<std::string> &lockedIds,
                                               int64_t *requestTime, ESMPStatus *status)
{
    clearLastError();
    // requestTime is written in this step, before any ids are read, so it can be set although the
    // call returns false. A malformed id list is reported by the result alone, since
    // readSourceChanges gets no status.
    const J::Tree tree(beginChanges(reply, source, requestTime, status));
    if (!tree)
        return false;
    return readSourceChanges(tree.get(), source, newIds, updatedIds, deletedIds, lockedIds);
}

bool DVItemJsonParser::parseGetChangesResponse(const std::string &reply, GetChangesResponse &response,
                                               int64_t *requestTime, ESMPStatus *status)
{
    clearLastError();
    // One parse serves every source: the per-source calls would all see the same tree.
    const J::Tree tree(beginChanges(reply, "link", requestTime, status));
    if (!tree)
        return false;
    // Collected in a local and moved to response at the end; a failure part of the way leaves the
    // caller's response unchanged.
    GetChangesResponse result;
    const auto read = [&](const char *source, ChangedItemIds &ids) {
        return readSourceChanges(tree.get(), source, ids.newIds, ids.updatedIds, ids.deletedIds,
                                 ids.lockedIds);
    };
    if (!read("link", result.links) || !read("folder", result.folders) ||
        !read("contact", result.contacts))
        return false;
    // Four sources share one set of lists: picture N [1] and video N [5] give the new media ids
    // "1" and "5", with nothing to tell the sources apart.
    for (const char *source : {"picture", "video", "audio", "file"}) {
        if (!read(source, result.media))
            return false;
    }
    // Searches the raw reply rather than the tree, so it matches this exact spelling, without
    // blanks, wherever it occurs.
    result.profileChanged = reply.find("\"type\":\"profile\"") != std::string::npos;
    response = std::move(result);
    return true;
}

bool DVItemJsonParser::parseItemsChangesObjectForPendingChanges(const std::string &reply,
                                                                const std::vector<std::string> &sources,
                                                                std::vector<std::string> &changedSources,
                                                                int64_t *requestTime, ESMPStatus *status)
{
    clearLastError();
    static const char *const op = "Nembrik::DVItemJsonParser::parseItemsChangesObjectForPendingChanges";
    const J::Tree tree = openEnvelope(op, reply, status, kPendingChangesReply);
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        put(status, ESMP_MISSING_FIELD);
        return false;
    }
    const cJSON *time = J::member(tree.get(), "requesttime");
    if (time == nullptr) {
        LOG(ERROR) << op << ": missing both requesttime field from json message";
        put(status, ESMP_MISSING_FIELD);
        return false;
    }
    // Milliseconds become whole seconds, the fraction dropped: 1700 gives 1.
    if (requestTime != nullptr)
        *requestTime = J::number(time) / 1000;
    // An empty "data" object means nothing is pending; the call succeeds and adds no source.
    if (data->child != nullptr) {
        // Names are added in the order of sources first, then "profile" and "feature", which are
        // announced through the "changes" array instead of an object of their own.
        parseMediaSourceChanges(data, sources, changedSources);
        appendSourceIfChanged("profile", sources, data, changedSources);
        appendSourceIfChanged("feature", sources, data, changedSources);
    }
    return true;
}

void DVItemJsonParser::parseMediaSourceChanges(const cJSON *data, const std::vector<std::string> &sources,
                                               std::vector<std::string> &changedSources)
{
    for (const std::string &source : sources) {
        const cJSON *changes = J::object(data, source.c_str());
        if (changes == nullptr)
            continue;
        // Only the presence of a key counts, not its content, so an empty "N" array also marks the
        // source as changed. The ids themselves are left to the change feed calls.
        const bool hasNew = J::member(changes, "N") != nullptr;
        const bool hasUpdated = J::member(changes, "U") != nullptr;
        const bool hasDeleted = J::member(changes, "D") != nullptr || J::member(changes, "S") != nullptr;
        const bool hasLocked = J::member(changes, "L") != nullptr;
        if (hasNew)
            LOG(INFO) << "There are NEW remote items for source " << source;
        if (hasUpdated)
            LOG(INFO) << "There are UPDATED remote items for source " << source;
        if (hasDeleted)
            LOG(INFO) << "There are DELETED remote items for source " << source;
        if (hasLocked)
            LOG(INFO) << "There are LOCKED remote items for source " << source;
        if (hasNew || hasUpdated || hasDeleted || hasLocked)
            changedSources.push_back(source);
    }
}

void DVItemJsonParser::appendSourceIfChanged(const std::string &name, const std::vector<std::string> &sources,
                                             const cJSON *data, std::vector<std::string> &changedSources)
{
    // A source the caller did not ask for is not reported, even if the reply announces a change to
    // it.
    if (std::find(sources.begin(), sources.end(), name) == sources.end())
        return;
    const cJSON *changes = J::array(data, "changes");
    if (changes == nullptr)
        return;
    for (const cJSON *element = changes->child; element != nullptr; element = element->next) {
        const char *type = J::text(J::member(element, "type"));
        if (type != nullptr && name == type) {
            changedSources.push_back(name);
            // Stops at the first match, so several changes of one type add the name once.
            return;
        }
    }
}

} // namespace Nembrik
