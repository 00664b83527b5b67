#pragma once

#include "dovaris/LinkPermissions.h"

#include <cstdint>
#include <string>

namespace Nembrik {

/// One shared-folder link as the server lists it.
struct FolderLink {
    std::string folderName;
    std::string folderId;        // decimal text of the folder's numeric id
    std::string name;            // the link's own name
    LinkPermissions permissions; // password always "" when parsed
    int64_t id = 0;              // link id
    std::string url;
};

} // namespace Nembrik
