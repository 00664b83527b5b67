#pragma once

#include <cstdint>
#include <string>

namespace Nembrik {
class DVFolderItemInfo;
}

namespace Sync {

/// The sharing permissions of one cached folder, a plain value.
struct FolderPermissions
{
    std::string path;            // the folder's local path
    std::string guid;            // the folder's server id
    int32_t shareType = 0;       // "share_type": 0 plain, 1 shared, 2 shared by link
    int32_t access = 1;          // "access": 0 read-only, 1 read-write
    bool shareAllowed = true;    // "share_allowed"
    bool linkAllowed = true;     // "link_allowed"
    bool hasLink = false;        // "link_id" is not -1
};

/// The record of a folder entry: path and guid texts (empty when absent) and the entry's sharing
/// accessors (absent fields read as DVFolderItemInfo gives them).
FolderPermissions makeFolderPermissions(const Nembrik::DVFolderItemInfo &folder);

} // namespace Sync
