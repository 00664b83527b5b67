/*
 * Converts folders in both directions: a server element into a DVFolderItemInfo, and a record into
 * the body that saves a folder. The inherited list loop calls createEntry and then
 * parseSourceItem, so the two must agree on the record type. Parsing makes its refusals before the
 * first setter runs. The directions use different date keys: one "date" number is read, while two
 * local-time texts are written.
 */
#include "dovaris/DVFolderJsonParser.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVJsonReader.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"
#include "utils/TimeUtils.h"

#include <limits>

namespace Nembrik {

namespace {

using J = DVJsonReader;

std::string localTime(int64_t seconds)
{
    // The conversion takes 32 bits, so larger values would wrap: 4294967296 would be shown as
    // second 0. Such values and negative ones give "" instead.
    if (seconds < 0 || seconds > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return std::string();
    return TimeUtils::unixTimeLocalToString(static_cast<uint32_t>(seconds));
}

} // namespace

std::unique_ptr<DVSyncableItem> DVFolderJsonParser::createEntry()
{
    return std::make_unique<DVFolderItemInfo>();
}

bool DVFolderJsonParser::parseSourceItem(const cJSON *element, DVStoreEntryTmpl<FakeMutex> *entry)
{
    static const char *const op = "Nembrik::DVFolderJsonParser::parseSourceItem";
    // The cast gives null for a null entry as well as for a record of another type, so one test
    // covers both.
    auto *folder = dynamic_cast<DVFolderItemInfo *>(entry);
    if (folder == nullptr) {
        LOG(ERROR) << op << ": Cannot parse folder because the result item is null";
        return false;
    }
    const cJSON *id = J::member(element, "id");
    if (id == nullptr) {
        LOG(ERROR) << op << ": missing \"guid\" field in json object";
        return false;
    }
    // A folder id is a number; any other value would give every such folder the guid "0".
    if (id->kind != cJSON_Int64) {
        LOG(ERROR) << op << ": invalid \"guid\" field in json object";
        return false;
    }
    const std::string guid = std::to_string(id->int64Value);
    // A missing name, or one that is not a string, does not refuse the folder; the entry then
    // keeps its name. A given name is converted to its local form first, so the refusal check
    // judges the text that would be stored.
    const cJSON *nameItem = J::member(element, "name");
    const bool named = nameItem != nullptr && nameItem->kind == cJSON_String;
    const std::string name = named ? FileSystem::toLocalFileName(J::textOr(nameItem)) : std::string();
    const char *why = named ? J::nameRefusal(name) : nullptr;
    if (why != nullptr) {
        LOG(ERROR) << op << ": refused folder " << guid << " named " << LogUtils::obfuscatePath(name)
                   << ": " << why;
        return false;
    }

    folder->setGuid(guid);
    if (named)
        folder->setName(name);
    // Type is written for every accepted element, and any non-zero "magic" counts as 1.
    folder->setType(J::number(J::member(element, "magic")) != 0 ? 1 : 0);
    if (const cJSON *date = J::member(element, "date")) {
        // One date fills three fields in two units: 1500 is stored as creation and modification
        // date in milliseconds, and as server update 1 in seconds.
        const int64_t ms = J::number(date);
        folder->setCreationDate(ms);
        folder->setModificationDate(ms);
        folder->setServerLastUpdate(ms / 1000);
    }
    // Formatted the same way as the guid above, so a child's parent guid equals its parent's guid
    // as text.
    if (const cJSON *parent = J::member(element, "parentid"))
        folder->setParentGuid(std::to_string(J::number(parent)));
    if (const char *device = J::text(J::member(element, "devicename")))
        folder->setDeviceName(device);
    // An unknown word is only logged; the entry keeps the access it had, which is 1 for a new
    // record. "type" below is handled alike.
    if (const char *access = J::text(J::member(element, "access"))) {
        const std::string value = access;
        if (value == "readonly")
            folder->setAccess(0);
        else if (value == "readwrite")
            folder->setAccess(1);
        else
            LOG(WARNING) << op << ": A folder don't have access permissions";
    }
    if (const cJSON *share = J::member(element, "shareallowed"))
        folder->setShareAllowed(J::number(share) != 0);
    if (const cJSON *link = J::member(element, "linkallowed"))
        folder->setLinkAllowed(J::number(link) != 0);
    if (const char *type = J::text(J::member(element, "type"))) {
        const std::string value = type;
        if (value == "share")
            folder->setShareType(1);
        else if (value == "link")
            folder->setShareType(2);
        else if (value == "plain")
            folder->setShareType(0);
        else
            LOG(WARNING) << op << ": A folder doesn't have share type";
    }
    // Keeps the low 32 bits and reads them as signed: 7 stays 7, and 4294967295 becomes -1, the
    // value for no link.
    if (const cJSON *linkId = J::member(element, "linkid"))
        folder->setLinkId(static_cast<int32_t>(static_cast<uint32_t>(J::number(linkId))));
    return true;
}

bool DVFolderJsonParser::formatItem(const DVFolderItemInfo *folder, std::string &out)
{
    if (folder == nullptr)
        return false;
    J::Tree root(cJSON_CreateObject());
    cJSON *data = cJSON_CreateObject();
    if (!root || data == nullptr) {
        // Until it is attached to root, data has no owner and must be deleted by hand;
        // cJSON_Delete accepts null, so it does not matter which of the two creations failed.
        cJSON_Delete(data);
        LOG(ERROR) << "error creating JSON object";
        return false;
    }
    // From here root owns data and what is added to it, so releasing root frees the whole tree.
    cJSON_AddItemToObject(root.get(), "data", data);
    const std::string guid = folder->getGuid();
    // A folder that has no guid yet is sent without "id" rather than with a made-up number.
    if (!guid.empty())
        cJSON_AddItemToObject(data, "id", cJSON_CreateInt64(J::toInt64(guid)));
    cJSON_AddItemToObject(data, "name", cJSON_CreateString(folder->getName().c_str()));
    const std::string parent = folder->getParentGuid();
    if (!parent.empty())
        cJSON_AddItemToObject(data, "parentid", cJSON_CreateInt64(J::toInt64(parent)));
    cJSON_AddItemToObject(data, "magic", folder->isMagic() ? cJSON_CreateTrue() : cJSON_CreateFalse());
    cJSON_AddItemToObject(data, "creationdate",
                          cJSON_CreateString(localTime(folder->getCreationTime()).c_str()));
    cJSON_AddItemToObject(data, "modificationdate",
                          cJSON_CreateString(localTime(folder->getModificationTime()).c_str()));
    const std::string device = folder->getDeviceName();
    if (!device.empty())
        cJSON_AddItemToObject(data, "devicename", cJSON_CreateString(device.c_str()));
    // An empty text means printing failed. By then out has already been overwritten.
    out = StringUtils::printJson(root.get());
    return !out.empty();
}

} // namespace Nembrik
