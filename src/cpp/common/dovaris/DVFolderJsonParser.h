#pragma once

// Item parser of the folder source: the inherited list, change and save-folder operations yield
// DVFolderItemInfo entries; formatItem builds the save-folder body.

#include "dovaris/DVItemJsonParser.h"

#include <memory>
#include <string>

namespace Nembrik {

class DVFolderItemInfo;

class DVFolderJsonParser : public DVItemJsonParser
{
public:
    DVFolderJsonParser() = default;
    ~DVFolderJsonParser() override = default;

    /// A new DVFolderItemInfo with its defaults (type 0, access 1, share type 0, share and link
    /// allowed, link id -1).
    std::unique_ptr<DVSyncableItem> createEntry() override;
    /// One folder element into a DVFolderItemInfo: "id" (number, required) -> guid, "name",
    /// "magic", "date", "parentid", "devicename", "access", "shareallowed", "linkallowed",
    /// "type", "linkid"; absent keys keep the entry's values. Refused (logged, entry unchanged)
    /// without an integer "id" or with a name "." or "..".
    bool parseSourceItem(const cJSON *element, DVStoreEntryTmpl<FakeMutex> *entry) override;

    /// Save-folder body {"data":{["id"],"name",["parentid"],"magic","creationdate",
    /// "modificationdate",["devicename"]}}; dates as local-time text ("" when they cannot be
    /// converted). False for no folder or when the tree cannot be built.
    bool formatItem(const DVFolderItemInfo *folder, std::string &out);
};

} // namespace Nembrik
