// Item, folder and change reads, quota and server information of the media request manager.

#include "dovaris/DVMediaRequestManager.h"

#include "client/SyncManagerConfig.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

namespace Nembrik {

namespace {

// Reads items by id, the changes since a given time, the storage quota and the server information.
// Each public read builds a Request, sends it and lets m_itemParser or m_mediaParser fill the
// caller's outputs. The three change reads share performGetChanges, which fetches the raw reply,
// and differ only in how much of that text they parse. Failures come back as a DVRequestStatus,
// taken from the transport, from the server's error code or from the parser's own status.
const char *const kAllChangesFrom = "19700101T000000Z";

// The separator goes in only once the result has text, so there is none at the front: {"picture",
// "video"} with "," gives "picture,video", a single name comes back unchanged and an empty list
// gives an empty string.
std::string join(const std::vector<std::string> &names, const char *separator)
{
    std::string joined;
    for (const std::string &name : names) {
        if (!joined.empty())
            joined += separator;
        joined += name;
    }
    return joined;
}

} // namespace

DVRequestStatus DVMediaRequestManager::getFolderItemsFromId(DVEntryList &items,
                                                            const std::vector<std::string> &ids)
{
    return getItemsFromId(items, ids, true);
}

DVRequestStatus DVMediaRequestManager::getFileItemsFromId(DVEntryList &items,
                                                          const std::vector<std::string> &ids)
{
    return getItemsFromId(items, ids, false);
}

// The folders flag picks both the endpoint and the reader of the reply. The two choices must stay
// in step, since a folder reply is read by parseFoldersListObject and a file reply by
// parseMediaListObject.
DVRequestStatus DVMediaRequestManager::getItemsFromId(DVEntryList &items,
                                                      const std::vector<std::string> &ids,
                                                      bool folders)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getItemsFromId";
    // An empty id list is treated as a caller error and never reaches the server.
    if (ids.empty()) {
        LOG(ERROR) << method << ": list of items id is empty";
        return DVRequestStatus::InvalidParam;
    }
    std::string body;
    if (!m_mediaParser->formatItemsListForGetIds(ids, body)) {
        LOG(ERROR) << method << ": error formatting json object for get items";
        return DVRequestStatus::InvalidParam;
    }
    Request request;
    // Both formats take exactly one string, the sync URL, so the argument below fits whichever is
    // chosen.
    StringUtils::format(request.url,
                        folders ? "%s/sapi/media/folder?action=get" : "%s/sapi/media?action=get",
                        m_config->getSyncUrl().c_str());
    request.method = HttpMethod::POST;
    request.body = body;
    request.headers = {{"Content-Type", "application/json"}};
    request.operation = method;
    request.emptyLine = ": invalid sapi media count response";
    request.logReply = true;
    // The lambda captures by reference, so items is filled directly while the reply is parsed. A
    // reply that cannot be read goes through refused, which receives the parse outcome and the
    // scope for mapping server codes of this read.
    return executeAndParse(request, [&](const std::string &text) {
        const DVParseOutcome parsed = parseReply(*m_itemParser, [&](ESMPStatus &status) {
            return folders ? m_itemParser->parseFoldersListObject(text, items, &status)
                           : m_itemParser->parseMediaListObject(text, items, &status);
        });
        return parsed.ok ? DVRequestStatus::Success
                         : refused(method, parsed, ": error parsing sapi return message",
                                   ServerErrorScope::ItemsFromId);
    });
}

// Common first step of the change reads. It leaves the raw reply text in the last argument and
// does not parse it; reply is assigned only on success.
DVRequestStatus DVMediaRequestManager::performGetChanges(const std::vector<std::string> &sources,
                                                         const std::string &fromTime,
                                                         int64_t *serverTime, std::string &reply)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::performGetChanges";
    // The time is cleared before the first check, so a caller that passes a pointer finds 0 there
    // even when the source list is empty or the request fails. A null pointer means the caller
    // does not want the time.
    if (serverTime)
        *serverTime = 0;
    if (sources.empty())
        return DVRequestStatus::InvalidParam;
    std::string from = fromTime;
    // Without a start time the query begins at the constant above, so the server is asked for its
    // whole history. An empty "from=" is never sent.
    if (from.empty()) {
        LOG(INFO) << "Getting all changes from server";
        from = kAllChangesFrom;
    }
    Request request;
    // The sources travel as one comma-separated value: {"picture", "video"} becomes
    // "type=picture,video". The arguments must follow the order of the placeholders: base URL,
    // start time, types, sort field.
    StringUtils::format(request.url,
                        "%s/sapi/profile/changes?action=get&from=%s&type=%s&responsetime=true"
                        "&sortby=%s&sortorder=descending&locked=true",
                        m_config->getSyncUrl().c_str(), from.c_str(), join(sources, ",").c_str(),
                        "creationdate");
    request.operation = method;
    request.emptyLine = ": invalid sapi response";
    Reply result = execute(request);
    if (!result.ok())
        return result.status;
    LOG(INFO) << "Changed items: " << result.text;
    // The text is moved out rather than copied, which is why result is not const. It has to be
    // logged before this line.
    reply = std::move(result.text);
    return DVRequestStatus::Success;
}

DVRequestStatus DVMediaRequestManager::getChanges(const std::vector<std::string> &sources,
                                                  const std::string &fromTime, int64_t *serverTime,
                                                  GetChangesResponse &response)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getChanges";
    std::string reply;
    const DVRequestStatus status = performGetChanges(sources, fromTime, serverTime, reply);
    if (status != DVRequestStatus::Success)
        return status;
    // The lambda's own status parameter hides the request status outside it; what the parser
    // writes there ends up in parsed.status.
    const DVParseOutcome parsed = parseReply(*m_itemParser, [&](ESMPStatus &status) {
        return m_itemParser->parseGetChangesResponse(reply, response, serverTime, &status);
    });
    if (parsed.ok)
        return DVRequestStatus::Success;
    // The mapping ignores the server's code and answers GenericError for each one. The parser
    // status is written as a number into the log text instead.
    return refused(method, parsed,
                   ": error parsing sapi changes response (status " +
                       std::to_string(static_cast<int>(parsed.status)) + ")",
                   [](const std::string &) { return DVRequestStatus::GenericError; });
}

// Reads the same reply in two passes: the first finds which of the requested sources have changes,
// the second extracts the id lists of each of those sources. On an error in the second pass the
// maps keep the sources handled before it, so they are complete only when Success is returned.
DVRequestStatus DVMediaRequestManager::getPendingChanges(const std::vector<std::string> &sources,
                                                         const std::string &fromTime,
                                                         int64_t *serverTime, SourceIdsMap &newItems,
                                                         SourceIdsMap &updatedItems,
                                                         SourceIdsMap &deletedItems,
                                                         SourceIdsMap &lockedItems)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getPendingChanges";
    // The maps are cleared before the request, so ids from an earlier call cannot be mistaken for
    // new ones when this call fails.
    newItems.clear();
    updatedItems.clear();
    deletedItems.clear();
    lockedItems.clear();
    std::string reply;
    const DVRequestStatus status = performGetChanges(sources, fromTime, serverTime, reply);
    if (status != DVRequestStatus::Success)
        return status;

    ESMPStatus parserStatus = ESMP_OK;
    std::vector<std::string> changedSources;
    if (!m_itemParser->parseItemsChangesObjectForPendingChanges(reply, sources, changedSources,
                                                                serverTime, &parserStatus)) {
        // Here the parser status alone decides the result; refused and its mapping of server codes
        // are not used in this method.
        LOG(ERROR) << method << ": error parsing sapi json object";
        return DVRequestStatusUtils::fromParserStatus(parserStatus);
    }
    for (const std::string &source : changedSources) {
        std::vector<std::string> newIds, updatedIds, deletedIds, lockedIds;
        if (!m_itemParser->parseItemsChangesObject(reply, source, newIds, updatedIds, deletedIds,
                                                   lockedIds, serverTime, &parserStatus)) {
            LOG(ERROR) << method << ": error parsing sapi json object";
            return DVRequestStatusUtils::fromParserStatus(parserStatus);
        }
        // A source gets a key only in the maps where it has ids. If "picture" has one new id and
        // nothing else, newItems gains a "picture" entry and the other three maps gain none, so a
        // key that is present means a non-empty list.
        if (!newIds.empty())
            newItems[source] = std::move(newIds);
        if (!updatedIds.empty())
            updatedItems[source] = std::move(updatedIds);
        if (!deletedIds.empty())
            deletedItems[source] = std::move(deletedIds);
        if (!lockedIds.empty())
            lockedItems[source] = std::move(lockedIds);
    }
    return DVRequestStatus::Success;
}

// Stops after the first pass of getPendingChanges: the request is the same, but only the names of
// the changed sources are read, not their ids.
DVRequestStatus DVMediaRequestManager::getSourcesWithPendingChanges(
    const std::vector<std::string> &sources, const std::string &fromTime, int64_t *serverTime,
    std::vector<std::string> &changedSources)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getSourcesWithPendingChanges";
    std::string reply;
    const DVRequestStatus status = performGetChanges(sources, fromTime, serverTime, reply);
    if (status != DVRequestStatus::Success)
        return status;
    ESMPStatus parserStatus = ESMP_OK;
    if (!m_itemParser->parseItemsChangesObjectForPendingChanges(reply, sources, changedSources,
                                                                serverTime, &parserStatus)) {
        LOG(ERROR) << method << ": error parsing sapi json object";
        return DVRequestStatusUtils::fromParserStatus(parserStatus);
    }
    return DVRequestStatus::Success;
}

DVRequestStatus DVMediaRequestManager::getServerInfo(ServerInfo &info)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getServerInfo";
    Request request; // no session: the server information is public
    StringUtils::format(request.url, "%s/sapi/system/information?action=get",
                        m_config->getSyncUrl().c_str());
    request.session = false;
    request.operation = method;
    request.failedLine = "";
    request.emptyLine = ": NULL sapi response";
    return executeAndParse(request, [&](const std::string &text) {
        const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
            return m_mediaParser->parseServerInfoJson(text, info, status);
        });
        // Server codes are mapped with the same scope as in getQuotaInfo, so a change to that
        // scope's table affects both reads.
        return parsed.ok ? DVRequestStatus::Success
                         : refused(method, parsed, ": error parsing sapi return message",
                                   ServerErrorScope::QuotaInfo);
    });
}

DVRequestStatus DVMediaRequestManager::getQuotaInfo(uint64_t &usedSpace, uint64_t &groupUsedSpace,
                                                    int64_t &quota, bool &unlimited)
{
    static const char *const method = "Nembrik::DVMediaRequestManager::getQuotaInfo";
    Request request;
    StringUtils::format(request.url, "%s/sapi/media?action=get-storage-space&softdeleted=true",
                        m_config->getSyncUrl().c_str());
    request.operation = method;
    request.emptyLine = ": invalid sapi response";
    request.logReply = true;
    // The four outputs are written only by the parser inside this callback; the method sets no
    // defaults, so a caller should read them only after Success.
    return executeAndParse(request, [&](const std::string &text) {
        const DVParseOutcome parsed = parseReply(*m_mediaParser, [&](ESMPStatus &status) {
            return m_mediaParser->parseQuotaInfoObject(text, usedSpace, groupUsedSpace, quota,
                                                       unlimited, status);
        });
        return parsed.ok ? DVRequestStatus::Success
                         : refused(method, parsed, ": error parsing sapi json object",
                                   ServerErrorScope::QuotaInfo);
    });
}

} // namespace Nembrik
