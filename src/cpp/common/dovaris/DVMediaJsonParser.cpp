/*
 * Turns C++ values into JSON request bodies and reads JSON replies back into C++ records, a status
 * and a stored server error. On the way out, a local Builder owns the tree, remembers whether a
 * step failed and is checked before it prints. On the way in, a parser hands its text to
 * beginReply together with an envelope that sets the status for common failures; a null tree ends
 * the parse, otherwise the parser walks the tree and fills its outputs. The stored error is shared
 * state that beginReply resets, so read it before the next reply is parsed with the same object.
 */
#include "dovaris/DVMediaJsonParser.h"

#include "dovaris/DVJsonReader.h"
#include "dovaris/ReplyEnvelope.h"
#include "dovaris/DVSyncItemInfo.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"
#include "utils/TimeUtils.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace Nembrik {

namespace {

using J = DVJsonReader;

/// Owns a tree under construction; every creator result is checked once through ok().
class Builder
{
public:
    // Takes ownership of the root, which may be null if its creation failed; ok() then reports the
    // failure, so callers need not test the pointer themselves.
    explicit Builder(cJSON *root) : m_root(root) {}
    // The failure flag is never reset, so one check after the last add or append covers the steps
    // before it.
    bool ok() const { return m_root != nullptr && !m_failed; }
    cJSON *root() const { return m_root.get(); }

    // Attaches the item to an object and returns it, so that calls can be nested. The item belongs
    // to the Builder from the call on, whether it is attached or not. A null parent counts as a
    // failure: if creating "data" fails, adding "ids" to it fails too and returns null, and so on
    // down, without a test between the steps.
    cJSON *add(cJSON *parent, const char *name, cJSON *item)
    {
        if (item == nullptr || parent == nullptr) {
            m_failed = true;
            // The item was not attached to a parent, so the root's cleanup would not reach it; it
            // has to be freed here.
            cJSON_Delete(item);
            return nullptr;
        }
        cJSON_AddItemToObject(parent, name, item);
        return item;
    }
    // The array counterpart of add, with the same ownership and failure rules.
    cJSON *append(cJSON *array, cJSON *item)
    {
        if (item == nullptr || array == nullptr) {
            m_failed = true;
            cJSON_Delete(item);
            return nullptr;
        }
        cJSON_AddItemToArray(array, item);
        return item;
    }
    // Call it after ok() has been tested, as the builders here do; a failed step would otherwise
    // leave a body with parts missing.
    std::string print() const { return StringUtils::printJson(m_root.get()); }

private:
    // Frees the root and what was attached to it when the Builder goes out of scope, which is why
    // the builders can return early or throw without cleanup.
    J::Tree m_root;
    // Set by a failed add or append. It is kept apart from the root because the root can exist
    // while a child is missing.
    bool m_failed = false;
};

// Shared by throwIfFailed and the bool builders, so both ways of failing leave the same log line.
void logCreationFailure()
{
    LOG(ERROR) << "error creating JSON object";
}

/// For the builders that return their body.
void throwIfFailed(const Builder &builder)
{
    if (!builder.ok()) {
        logCreationFailure();
        throw std::bad_alloc();
    }
}

/// Local-time text of a Unix time in seconds; "" when the time does not fit the converter.
std::string localTime(int64_t seconds)
{
    // The test must come before the narrowing cast: 4294967296 would wrap to 0 and -1 to
    // 4294967295, each giving a plausible but wrong date. Times 0 and 4294967295 are still
    // accepted.
    if (seconds < 0 || seconds > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return std::string();
    return TimeUtils::unixTimeLocalToString(static_cast<uint32_t>(seconds));
}

/// The id text as a signed 32-bit number: 0 when it does not start with a number, out_of_range
/// beyond 32 bits (a truncated id would name another folder).
int32_t toInt32OrZero(const std::string &text)
{
    const int64_t value = J::toInt64(text);
    // Both limits are accepted. Without the test an id such as 4294967301 would be cut down to 5.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("folder id outside 32 bits");
    return static_cast<int32_t>(value);
}

} // namespace

namespace {

// The envelopes of the operations, named by what they answer unlike the common one.
// An error reply is read: its code and message are kept and the parse counts as done.
constexpr ReplyEnvelope kErrorReplyRead = ReplyEnvelope().errorReplyGives(ESMP_OK);
// An error reply leaves the status as it was.
constexpr ReplyEnvelope kErrorReplyUntouched = ReplyEnvelope().errorReplyGives(ReplyEnvelope::kUntouched);
// No error object is looked for.
constexpr ReplyEnvelope kNoErrorObject = ReplyEnvelope().withoutErrorObject();
// The link replies: an unreadable error object reads as empty, an error reply as invalid.
constexpr ReplyEnvelope kLinkReply =
    ReplyEnvelope().malformedErrorGives(ESMP_EMPTY_REPLY).errorReplyGives(ESMP_INVALID_JSON);
// The quota reply: as the link replies, and a text that is not JSON misses its fields.
constexpr ReplyEnvelope kQuotaReply = kLinkReply.notJsonGives(ESMP_MISSING_FIELD);

} // namespace

// --- error object -----------------------------------------------------------------------------

ESMPStatus DVMediaJsonParser::checkErrorMessage(const cJSON *tree, bool &found)
{
    // The result lands in lastError, where getLastErrorCode and getLastErrorMessage find it. It is
    // used both directly by callers and by beginReply as its error check.
    return lastError.readObject(
        tree, DVServerError::Names::AnyCase, found,
        "Nembrik::DVMediaJsonParser::checkErrorMessage: error parsing JSON message: no ");
}

// Passes a null status because the caller gets just the bool; the reason for a false result has to
// be read from the last error. The tree is freed on return, while the last error stays.
bool DVMediaJsonParser::checkErrorMessages(const std::string &reply)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::checkErrorMessages";
    static constexpr ReplyEnvelope kEnvelope =
        ReplyEnvelope().silent().emptyLogs("json formatted object parameter in empty");
    const J::Tree tree(beginReply(op, reply, nullptr, kEnvelope));
    return tree != nullptr;
}

// The common first step of the reply parsers. The returned tree belongs to the caller, which must
// wrap it in a J::Tree at once; null means the parse is over and the parser just returns false.
cJSON *DVMediaJsonParser::beginReply(const char *operation, const std::string &reply,
                                     ESMPStatus *status, const ReplyEnvelope &envelope)
{
    // An empty or non-JSON reply must not report the error object of an earlier one.
    lastError = DVServerError();
    // The envelope decides the status for each common failure, while the lambda lets the general
    // openReply store the error object in this instance's lastError.
    return openReply(operation, reply, status, envelope,
                     [this](const cJSON *tree, bool &found) { return checkErrorMessage(tree, found); })
        .release();
}

// --- request bodies -----------------------------------------------------------------------------

std::string DVMediaJsonParser::formatDeleteFolderLinkRequest(const std::string &folderId)
{
    // Converted before the Builder exists, so an id outside 32 bits throws before JSON work
    // begins.
    const int32_t id = toInt32OrZero(folderId);
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    cJSON *ids = b.add(data, "folderids", cJSON_CreateArray());
    b.append(ids, cJSON_CreateInt64(id));
    throwIfFailed(b);
    return b.print();
}

// Converts the ids in a first pass and builds in a second, so one bad id rejects the whole
// request.
std::string DVMediaJsonParser::formatGetLinkRequest(const std::vector<std::string> &ids,
                                                    const std::string &key)
{
    std::vector<int> numbers;
    numbers.reserve(ids.size());
    // std::stoi is stricter than the conversion in formatDeleteFolderLinkRequest: "abc" or an
    // empty id throws here instead of becoming 0. Trailing characters are still ignored, so
    // "12abc" gives 12.
    for (const std::string &id : ids)
        numbers.push_back(std::stoi(id)); // throws before any tree exists
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    // The key is chosen by the caller and is written as given, without a check against the
    // expected names.
    cJSON *list = b.add(data, key.c_str(), cJSON_CreateArray());
    for (const int number : numbers)
        b.append(list, cJSON_CreateInt64(number));
    throwIfFailed(b);
    return b.print();
}

// An empty guid list is not refused; it gives an empty "items" array and still returns true if
// printing works.
bool DVMediaJsonParser::formatGetMediaLink(std::string &out, const std::vector<std::string> &guids)
{
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    cJSON *set = b.add(data, "set", cJSON_CreateObject());
    cJSON *items = b.add(set, "items", cJSON_CreateArray());
    for (const std::string &guid : guids)
        b.append(items, cJSON_CreateString(guid.c_str()));
    // Tested before out is assigned, so a creation failure leaves the caller's text as it was.
    if (!b.ok()) {
        logCreationFailure();
        return false;
    }
    out = b.print();
    return !out.empty();
}

bool DVMediaJsonParser::formatGetValidationStatus(std::string &out,
                                                  const std::map<std::string, std::string> &items)
{
    // Refused without a log line, since there is nothing to ask the server about.
    if (items.empty())
        return false;
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    cJSON *ids = b.add(data, "ids", cJSON_CreateArray());
    for (const auto &item : items) {
        // If this element cannot be created, the two adds below receive a null parent, free their
        // strings and keep the failure flag set, so the loop needs no test of its own.
        cJSON *element = b.append(ids, cJSON_CreateObject());
        b.add(element, "id", cJSON_CreateString(item.first.c_str()));
        // The map's key is the item and its value the folder, so an item can appear just once in a
        // request.
        b.add(element, "folder_id", cJSON_CreateString(item.second.c_str()));
    }
    if (!b.ok()) {
        logCreationFailure();
        return false;
    }
    out = b.print();
    return !out.empty();
}

bool DVMediaJsonParser::formatItemsListForGetIds(const std::vector<std::string> &ids, std::string &out)
{
    if (ids.empty())
        return false;
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    cJSON *list = b.add(data, "ids", cJSON_CreateArray());
    for (const std::string &id : ids) {
        // Empty ids are dropped rather than sent as 0. For example "12", "" and "abc" give [12,0].
        // A list holding nothing but empty ids passes the test above and yields an empty array.
        if (!id.empty())
            b.append(list, cJSON_CreateInt64(J::toInt64(id)));
    }
    cJSON *fields = b.add(data, "fields", cJSON_CreateArray());
    // The names of the item properties the request asks for; they go out in this order on each
    // call.
    for (const char *field : {"name", "url", "creationdate", "modificationdate", "size", "etag", "folderid"})
        b.append(fields, cJSON_CreateString(field));
    if (!b.ok()) {
        logCreationFailure();
        return false;
    }
    out = b.print();
    return !out.empty();
}

// Adds the fields in steps and stops at the first value it cannot use. Since out is assigned only
// at the end, a refused entry leaves it unchanged, and the Builder frees the half-built tree.
bool DVMediaJsonParser::formatMediaItemMetaData(const DVSyncItemInfo *entry, std::string &out,
                                                bool metadataOnly)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::formatMediaItemMetaData";
    if (entry == nullptr)
        return false;
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    // Checked early so that a missing "data" object is reported as a creation failure and not
    // hidden behind a complaint about the entry's values.
    if (!b.ok()) {
        logCreationFailure();
        return false;
    }
    const std::string guid = entry->getGuid();
    // An item without a GUID is still sent, just without "id"; the name, by contrast, is
    // mandatory.
    if (!guid.empty()) {
        LOG(DEBUG) << op << ": formatting item GUID " << guid << " into json message";
        b.add(data, "id", cJSON_CreateString(guid.c_str()));
    }
    const std::string name = entry->getName();
    if (name.empty()) {
        LOG(ERROR) << op << ": missing name in item info";
        return false;
    }
    b.add(data, "name", cJSON_CreateString(name.c_str()));
    const std::string contentType = entry->getContentType();
    if (!contentType.empty())
        b.add(data, "contenttype", cJSON_CreateString(contentType.c_str()));
    // Size and creation time are neither read nor checked for a metadata-only request, so an entry
    // with size 0 is accepted there.
    if (!metadataOnly) {
        const int64_t size = entry->getSize();
        if (size == 0) {
            LOG(ERROR) << op << ": invalid size parameter in item info";
            return false;
        }
        b.add(data, "size", cJSON_CreateInt64(size));
        const std::string created = localTime(entry->getCreationTime());
        // An empty text is how localTime reports a time outside 0 to 4294967295, so it must be
        // caught here or an empty date would be sent.
        if (created.empty()) {
            LOG(ERROR) << op << ": error convering item creation date in string";
            return false;
        }
        b.add(data, "creationdate", cJSON_CreateString(created.c_str()));
    }
    // Required in both modes, so a metadata-only request also fails on an unusable modification
    // time.
    const std::string modified = localTime(entry->getModificationTime());
    if (modified.empty()) {
        LOG(ERROR) << op << ": error converting item modification date in UTC string";
        return false;
    }
    b.add(data, "modificationdate", cJSON_CreateString(modified.c_str()));
    const std::string parent = entry->getParentGuid();
    // Without a parent the key is left out altogether, since converting an empty text would name
    // folder 0.
    if (!parent.empty())
        b.add(data, "folderid", cJSON_CreateInt64(J::toInt64(parent)));
    // Covers the adds made since the first check, whose results were not looked at one by one.
    if (!b.ok()) {
        logCreationFailure();
        return false;
    }
    out = b.print();
    return !out.empty();
}

// The folder id is not limited to 32 bits here, unlike in formatDeleteFolderLinkRequest, so large
// ids pass through whole.
std::string DVMediaJsonParser::formatSaveFolderLinkRequest(const std::string &folderId,
                                                           bool withPermissions,
                                                           const LinkPermissions &permissions)
{
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    b.add(data, "folderid", cJSON_CreateInt64(J::toInt64(folderId)));
    // With this flag off, permissions is not read at all, so a password set in it is not sent.
    if (withPermissions) {
        b.add(data, "expires", cJSON_CreateInt64(static_cast<int64_t>(permissions.expires)));
        // The flag decides, not the text: an empty password with hasPassword set is still sent as
        // "".
        if (permissions.hasPassword)
            b.add(data, "password", cJSON_CreateString(permissions.password.c_str()));
    }
    throwIfFailed(b);
    return b.print();
}

std::string DVMediaJsonParser::formatUserEmail(const std::string &address)
{
    // Refused before the tree is built; the exception tells a caller's mistake apart from the
    // std::bad_alloc of a failed build.
    if (address.empty())
        throw std::invalid_argument("user email is empty");
    Builder b(cJSON_CreateObject());
    cJSON *data = b.add(b.root(), "data", cJSON_CreateObject());
    cJSON *email = b.add(data, "email", cJSON_CreateObject());
    b.add(email, "address", cJSON_CreateString(address.c_str()));
    throwIfFailed(b);
    return b.print();
}

// --- account replies -----------------------------------------------------------------------------

bool DVMediaJsonParser::parseLogin(const std::string &reply, std::string &sessionId,
                                   std::string &validationKey, int64_t *serverTime,
                                   ESMPStatus *status, int32_t *authStatusCode)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseLogin";
    // Cleared first so that a failed login cannot leave the id of an earlier session behind. The
    // validation key is not touched until a session id has been accepted.
    sessionId.clear();
    if (authStatusCode != nullptr)
        *authStatusCode = 0;
    // With this envelope an error reply gives false together with ESMP_OK, so callers must look at
    // the last error as well as the status.
    const J::Tree tree(beginReply(op, reply, status, kErrorReplyRead));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        putStatus(status, ESMP_MISSING_FIELD);
        return false;
    }
    // Must be tested before "responsetime" and "jsessionid": a reply carrying this code ends here
    // with ESMP_OK and is not reported as lacking those keys. The code is the result, and the
    // false return says that no session was opened.
    if (const cJSON *code = J::member(data, "auth_status_code")) {
        if (authStatusCode != nullptr)
            *authStatusCode = static_cast<int32_t>(J::number(code));
        putStatus(status, ESMP_OK);
        return false;
    }
    // Looked up at the top level of the reply, beside "data" and not inside it.
    const cJSON *responseTime = J::member(tree.get(), "responsetime");
    if (responseTime == nullptr) {
        putStatus(status, ESMP_MISSING_FIELD);
        return false;
    }
    // Milliseconds to whole seconds, rounded down: 1700000000999 gives 1700000000. It is stored
    // before the session id is checked, so it can be set even when the login then fails.
    if (serverTime != nullptr)
        *serverTime = J::number(responseTime) / 1000;
    const cJSON *session = J::member(data, "jsessionid");
    if (session == nullptr) {
        LOG(ERROR) << op << ": no session id in JSON object";
        putStatus(status, ESMP_MISSING_FIELD);
        return false;
    }
    // A key that is present but not text gets a different status from an absent one, so the caller
    // can tell the two apart.
    if (J::text(session) == nullptr) {
        LOG(ERROR) << op << ": invalid session id in JSON object";
        putStatus(status, ESMP_EMPTY_REPLY);
        return false;
    }
    sessionId = session->text;
    const cJSON *key = J::member(data, "validationkey");
    // A missing or unusable key does not fail the login; it is cleared so that the key of an
    // earlier session is not kept beside the new session id.
    if (key == nullptr) {
        LOG(INFO) << "Missing validation key in Login response!";
        validationKey.clear();
    } else if (J::text(key) == nullptr) {
        LOG(INFO) << "Empty validation key in Login response!";
        validationKey.clear();
    } else {
        validationKey = key->text;
    }
    return true;
}

bool DVMediaJsonParser::parseLogout(const std::string &reply, ESMPStatus *status)
{
    const J::Tree tree(beginReply("Nembrik::DVMediaJsonParser::parseLogout", reply, status, kErrorReplyRead));
    // A readable reply without an error object is enough; its contents are not looked at, and the
    // tree is freed on return.
    return static_cast<bool>(tree);
}

bool DVMediaJsonParser::parseJsonUserProfileObject(const std::string &reply, DVUserProfile &profile,
                                                   ESMPStatus *status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseJsonUserProfileObject";
    const J::Tree tree(beginReply(op, reply, status, kErrorReplyRead));
    if (!tree)
        return false;
    const char *missing = nullptr;
    // The lookups run as a chain before any test. The tests then go from the outermost level
    // inwards, so the log names the first level that is missing: {"data":{}} is reported as having
    // no user field, not as lacking a userid.
    const cJSON *data = J::object(tree.get(), "data");
    const cJSON *user = J::object(data, "user");
    const cJSON *generic = J::object(user, "generic");
    const cJSON *userId = J::member(generic, "userid");
    if (data == nullptr)
        missing = ": missing data field in json object";
    else if (user == nullptr)
        missing = ": no user field in data JSON object";
    else if (generic == nullptr)
        missing = ": no generic field in user JSON object";
    else if (userId == nullptr)
        missing = ": no mandatory userid field in generic JSON object";
    if (missing != nullptr) {
        LOG(ERROR) << op << missing;
        putStatus(status, ESMP_MISSING_FIELD);
        return false;
    }
    if (J::text(userId) == nullptr) {
        LOG(ERROR) << op << ": invalid mandatory user id in JSON object";
        putStatus(status, ESMP_EMPTY_REPLY);
        return false;
    }
    // First write to the profile; the failures above leave it as the caller passed it.
    profile.userId = userId->text;
    // Assigned even when "emails" is absent or not an array, in which case the old addresses are
    // replaced by an empty list.
    profile.emails = parseUserEmails(J::member(generic, "emails"));
    if (const cJSON *first = J::member(generic, "firstname"))
        profile.firstName = J::textOr(first);
    if (const cJSON *last = J::member(generic, "lastname"))
        profile.lastName = J::textOr(last);
    if (const cJSON *terms = J::member(generic, "acceptedtermsandconditions"))
        profile.acceptedTermsAndConditions = J::isTrue(terms);
    return true;
}

std::vector<UserEmailInfo> DVMediaJsonParser::parseUserEmails(const cJSON *array)
{
    std::vector<UserEmailInfo> emails;
    // A missing or mistyped list counts as no addresses and is not logged.
    if (array == nullptr || array->kind != cJSON_Array)
        return emails;
    for (const cJSON *element = array->child; element != nullptr; element = element->next) {
        // The try sits inside the loop so that one malformed element costs only itself and the
        // rest are still read.
        try {
            emails.push_back(parseUserEmail(element));
        } catch (const std::exception &e) {
            LOG(ERROR) << "Nembrik::DVMediaJsonParser::parseUserEmails: " << e.what();
        }
    }
    return emails;
}

UserEmailInfo DVMediaJsonParser::parseUserEmail(const cJSON *element)
{
    if (element == nullptr)
        throw std::invalid_argument("user email json item is empty");
    const cJSON *address = J::member(element, "address");
    const cJSON *state = J::member(element, "status");
    const cJSON *principal = J::member(element, "principal");
    // Checks presence only; the kinds of the values are left to the conversions below.
    if (address == nullptr || state == nullptr || principal == nullptr)
        throw std::invalid_argument("missing field in user email json item");
    UserEmailInfo info;
    info.address = J::textOr(address);
    const std::string stateText = J::textOr(state);
    // Exact, case-sensitive matches. 0 stands for a valid address, 1 and 2 for the stages before
    // that, and 3 for any other text, so "Valid" with a capital gives 3.
    if (stateText == "not yet validated")
        info.status = 1;
    else if (stateText == "validating")
        info.status = 2;
    else if (stateText == "valid")
        info.status = 0;
    else
        info.status = 3;
    info.principal = J::isTrue(principal);
    return info;
}

// Resets the outputs, runs the checks and only then stores the values, so a false return leaves
// zeros and false rather than a mixture of old and new figures.
bool DVMediaJsonParser::parseQuotaInfoObject(const std::string &reply, uint64_t &individualUsed,
                                             uint64_t &used, int64_t &quota, bool &noLimit,
                                             ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseQuotaInfoObject";
    individualUsed = 0;
    used = 0;
    quota = 0;
    noLimit = false;
    const J::Tree tree(beginReply(op, reply, &status, kQuotaReply));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    const cJSON *individual = J::object(data, "individual");
    const cJSON *individualUsedItem = J::member(individual, "used");
    const cJSON *usedItem = J::member(data, "used");
    const cJSON *noLimitItem = J::member(data, "nolimit");
    const char *missing = nullptr;
    if (data == nullptr)
        missing = ": missing data field in json object";
    else if (individual == nullptr)
        missing = ": missing individual field in json object";
    else if (individualUsedItem == nullptr)
        missing = ": missing \"individual used\" field in json object";
    else if (usedItem == nullptr)
        missing = ": missing \"used\" field in json object";
    else if (noLimitItem == nullptr)
        missing = ": missing \"nolimit\" field in json object";
    else if (J::number(individualUsedItem) < 0 || J::number(usedItem) < 0)
        missing = ": negative used space in json object";
    // The negative test is the last in the chain because it reads items the earlier tests have
    // shown to exist. Without it, -1 would become 18446744073709551615 in the unsigned outputs.
    if (missing != nullptr) {
        LOG(ERROR) << op << missing;
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const bool unlimited = J::isTrue(noLimitItem);
    const cJSON *quotaItem = J::member(data, "quota");
    // The quota matters only for a limited account, so its absence is an error just in that case.
    if (!unlimited && quotaItem == nullptr) {
        LOG(ERROR) << op << ": missing \"quota\" field in json object";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    individualUsed = static_cast<uint64_t>(J::number(individualUsedItem));
    used = static_cast<uint64_t>(J::number(usedItem));
    noLimit = unlimited;
    // For an unlimited account quota stays 0 even if the reply carries a value, so callers must
    // look at noLimit before using it.
    if (!unlimited)
        quota = J::number(quotaItem);
    status = ESMP_OK;
    return true;
}

bool DVMediaJsonParser::parseCurrentSubscription(const std::string &reply, Subscription &subscription,
                                                 ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseCurrentSubscription";
    // An error reply does not write the status with this envelope, so the caller should set it
    // beforehand and read the last error after a false return.
    const J::Tree tree(beginReply(op, reply, &status, kErrorReplyUntouched));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const cJSON *current = J::object(data, "subscription");
    if (current == nullptr) {
        LOG(ERROR) << op << ": Missing '" << "subscription" << "' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const char *plan = J::text(J::member(current, "plan"));
    if (plan == nullptr) {
        LOG(ERROR) << op << ": Missing 'plan' field in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // Stored before "status" is checked, so a reply lacking that key fails with the new plan
    // already in place beside the old state.
    subscription.plan = plan;
    const char *state = J::text(J::member(current, "status"));
    if (state == nullptr) {
        LOG(ERROR) << op << ": Missing '" << "status" << "' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    subscription.status = state;
    // Optional: when absent, the date already in the record stays, so a reused record can carry
    // one over from an earlier reply.
    if (const char *deleteDate = J::text(J::member(current, "deletedate")))
        subscription.deleteDate = deleteDate;
    return true;
}

bool DVMediaJsonParser::parseSubscriptionPlans(const std::string &reply,
                                               std::vector<SubscriptionPlan> &plans, ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseSubscriptionPlans";
    // Has to come before beginReply, which treats an empty text as a failure, while here it means
    // that there are no plans.
    if (reply.empty()) {
        LOG(DEBUG) << op << ": empty JSON message";
        status = ESMP_OK;
        return true;
    }
    const J::Tree tree(beginReply(op, reply, &status, kErrorReplyUntouched));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    const cJSON *list = J::array(data, "plans");
    // A missing "data" and a missing "plans" share one status; only the log line tells them apart.
    if (list == nullptr) {
        LOG(ERROR) << op << (data == nullptr ? ": missing data field in json object"
                                             : ": Missing 'plans' field in response!");
        status = ESMP_MISSING_FIELD;
        return false;
    }
    for (const cJSON *element = list->child; element != nullptr; element = element->next) {
        const char *name = J::text(J::member(element, "name"));
        if (name == nullptr) {
            LOG(ERROR) << op << ": Missing 'name' field in plan, plan skipped";
            continue;
        }
        SubscriptionPlan plan;
        plan.name = name;
        // When the key is absent, the plan keeps the value a new SubscriptionPlan starts with.
        if (const cJSON *licenses = J::member(element, "maxlicenses"))
            plan.maxLicenses = static_cast<int32_t>(J::number(licenses));
        plans.push_back(plan);
    }
    return true;
}

bool DVMediaJsonParser::parseGetUserRoles(const std::string &reply, std::set<std::string> &roles,
                                          ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseGetUserRoles";
    const J::Tree tree(beginReply(op, reply, &status, kErrorReplyUntouched));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    const cJSON *list = J::array(data, "roles");
    if (list == nullptr) {
        if (data == nullptr)
            LOG(ERROR) << op << ": missing data field in json object";
        else
            LOG(ERROR) << op << ": Missing '" << "roles" << "' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    for (const cJSON *element = list->child; element != nullptr; element = element->next) {
        // Roles go into a set the caller may already have filled: repeated names collapse into one
        // and earlier entries stay. An element without a text name is logged but does not fail the
        // reply.
        if (const char *name = J::text(J::member(element, "name")))
            roles.insert(name);
        else
            LOG(ERROR) << op << ": could not get role name item";
    }
    return true;
}

bool DVMediaJsonParser::parseServerInfoJson(const std::string &reply, ServerInfo &info,
                                            ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseServerInfoJson";
    // This envelope looks for no error object, so a reply holding just "error" parses as success
    // and changes nothing in info. The last error is still cleared by beginReply.
    const J::Tree tree(beginReply(op, reply, &status, kNoErrorObject));
    if (!tree)
        return false;
    if (const char *version = J::text(J::member(tree.get(), "sapiversion")))
        info.sapiVersion = version;
    if (const char *endpoint = J::text(J::member(tree.get(), "sapi.upload.endpoint")))
        info.uploadEndpoint = endpoint;
    const cJSON *types = J::object(J::object(tree.get(), "mediainfo"), "supportedtypes");
    // The type lists are optional, so their absence is a success; the version and endpoint read
    // above are kept.
    if (types == nullptr)
        return true;
    // Pairs each JSON key with the list it fills, so that one loop serves the three kinds; a new
    // kind needs just a row here and a field in ServerInfo.
    const std::pair<const char *, std::vector<std::string> *> lists[] = {
        {"video", &info.videoExtensions},
        {"audio", &info.audioExtensions},
        {"picture", &info.pictureExtensions},
    };
    for (const auto &list : lists) {
        const cJSON *value = J::member(types, list.first);
        if (value == nullptr)
            continue;
        // Emptied so that a second parse replaces the extensions instead of adding to them. An
        // absent key was passed over above and keeps its list; a present value that is not an
        // array leaves the list empty.
        list.second->clear();
        if (value->kind != cJSON_Array)
            continue;
        for (const cJSON *element = value->child; element != nullptr; element = element->next) {
            const char *extension = J::text(element);
            // An empty extension would be stored as a lone "."; a normal one such as "mp4" becomes
            // ".mp4".
            if (extension != nullptr && *extension != '\0')
                list.second->push_back(std::string(".") + extension);
        }
    }
    return true;
}

// --- link and validation replies ------------------------------------------------------------------

bool DVMediaJsonParser::parseGetMediaLinkResponse(const std::string &reply, std::string &url,
                                                  ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseGetMediaLinkResponse";
    const J::Tree tree(beginReply(op, reply, &status, kErrorReplyUntouched));
    if (!tree)
        return false;
    const cJSON *success = J::member(tree.get(), "success");
    // Only the presence of "success" counts; its value is logged and does not affect the result.
    if (success == nullptr) {
        LOG(ERROR) << op << ": Missing 'success' field in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    LOG(DEBUG) << op << ": json message status description: " << J::textOr(success);
    const char *link = J::text(J::member(tree.get(), "url"));
    if (link == nullptr) {
        LOG(ERROR) << op << ": Missing 'url' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    url = link;
    return true;
}

// Sorts elements into three groups: those lacking a basic key fail the reply, those lacking folder
// data are skipped, and the rest are appended. The order of the tests matters, since an element
// lacking both "url" and "folderid" fails the reply instead of being skipped.
bool DVMediaJsonParser::parseGetFolderLinksResponse(const std::string &reply,
                                                    std::vector<FolderLink> &links, ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseGetFolderLinksResponse";
    const J::Tree tree(beginReply(op, reply, &status, kLinkReply));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    const cJSON *list = J::array(data, "links");
    if (list == nullptr) {
        LOG(ERROR) << op << (data == nullptr ? ": missing data field in json object"
                                             : ": no links field in JSON object");
        status = ESMP_MISSING_FIELD;
        return false;
    }
    for (const cJSON *element = list->child; element != nullptr; element = element->next) {
        const cJSON *id = J::member(element, "id");
        const cJSON *name = J::member(element, "name");
        const cJSON *url = J::member(element, "url");
        const cJSON *password = J::member(element, "password");
        if (id == nullptr || name == nullptr || url == nullptr || password == nullptr) {
            LOG(ERROR) << op << ": malformed link JSON object";
            status = ESMP_MISSING_FIELD;
            return false;
        }
        const cJSON *folderId = J::member(element, "folderid");
        const cJSON *folderName = J::member(element, "foldername");
        // Skipped without a log line, unlike the element with a mistyped name or url below.
        if (folderId == nullptr || folderName == nullptr)
            continue;
        // Guards the direct reads of ->text below. The two ids are left out because they are read
        // as numbers.
        if (J::text(name) == nullptr || J::text(url) == nullptr || J::text(folderName) == nullptr) {
            LOG(ERROR) << op << ": link JSON object with a name or url that is not text, skipped";
            continue;
        }
        FolderLink link;
        link.folderName = folderName->text;
        // The id arrives as a number but is kept as text, so 42 is stored as "42".
        link.folderId = std::to_string(J::number(folderId));
        link.name = name->text;
        link.permissions.expires = static_cast<uint32_t>(J::number(J::member(element, "expires")));
        // The reply's "password" is read as a flag saying whether one is set; the password text
        // itself is not filled in.
        link.permissions.hasPassword = J::isTrue(password);
        link.id = J::number(id);
        link.url = url->text;
        links.push_back(std::move(link));
    }
    return true;
}

bool DVMediaJsonParser::parseSaveFolderLinkResponse(const std::string &reply, LinkInfo &link,
                                                    ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseSaveFolderLinkResponse";
    const J::Tree tree(beginReply(op, reply, &status, kErrorReplyUntouched));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // Presence is enough here as well; the value is not examined.
    if (J::member(data, "success") == nullptr) {
        LOG(ERROR) << op << ": Missing 'success' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const cJSON *id = J::member(data, "id");
    if (id == nullptr) {
        LOG(INFO) << op << ": Missing 'id' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    const char *url = J::text(J::member(data, "url"));
    if (url == nullptr) {
        LOG(INFO) << op << " Missing 'url' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // Both fields are written after the last check, so a failed reply leaves the link unchanged.
    link.id = J::number(id);
    link.url = url;
    return true;
}

bool DVMediaJsonParser::parseDeleteFolderLinkResponse(const std::string &reply, ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseDeleteFolderLinkResponse";
    const J::Tree tree(beginReply(op, reply, &status, kLinkReply));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    if (data == nullptr) {
        LOG(ERROR) << op << ": missing data field in json object";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    // Neither value is read, so a "deletedcount" of 0 still returns true; callers learn that the
    // reply was well formed, not how many links were removed.
    if (J::member(data, "success") == nullptr || J::member(data, "deletedcount") == nullptr) {
        LOG(ERROR) << op << ": Missing 'success' or 'deletedcount' in response!";
        status = ESMP_MISSING_FIELD;
        return false;
    }
    return true;
}

bool DVMediaJsonParser::parseGetValidationResponse(const std::string &reply,
                                                   std::map<std::string, std::string> &states,
                                                   ESMPStatus &status)
{
    static const char *const op = "Nembrik::DVMediaJsonParser::parseGetValidationResponse";
    // With no search for an error object, an error reply ends at the test for "ids" below and gets
    // ESMP_MISSING_FIELD.
    const J::Tree tree(beginReply(op, reply, &status, kNoErrorObject));
    if (!tree)
        return false;
    const cJSON *data = J::object(tree.get(), "data");
    const cJSON *ids = J::array(data, "ids");
    if (ids == nullptr) {
        LOG(ERROR) << op << (data == nullptr ? ": Missing 'data' field in response!"
                                             : ": Missing 'ids' field in response!");
        status = ESMP_MISSING_FIELD;
        return false;
    }
    for (const cJSON *element = ids->child; element != nullptr; element = element->next) {
        const cJSON *id = J::member(element, "id");
        const char *state = J::text(J::member(element, "status"));
        // Passed over silently; an item missing from the map afterwards is the caller's sign that
        // no state was read for it.
        if (id == nullptr || state == nullptr)
            continue;
        // The numeric id becomes the text key, so {"id":7,"status":"V"} stores "V" under "7". The
        // map is not cleared first, so entries from earlier calls stay unless their id comes
        // again.
        states[std::to_string(J::number(id))] = state;
    }
    return true;
}

} // namespace Nembrik
