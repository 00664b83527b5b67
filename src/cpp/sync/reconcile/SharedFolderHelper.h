#pragma once

// Path questions on the permission records of the shared folders. Records are read in the order
// given and the first that matches decides. Paths are "/"-separated and compared byte-wise.

#include "dovaris/FolderPermissions.h"

#include <string>
#include <vector>

namespace Sync {

class SharedFolderHelper
{
public:
    SharedFolderHelper() = default;
    explicit SharedFolderHelper(const std::vector<FolderPermissions> &permissions);
    SharedFolderHelper &operator=(const std::vector<FolderPermissions> &permissions);

    /// True for paths strictly below a read-only folder (not for the folder itself).
    bool isInReadOnlyFolder(const std::string &path) const;
    /// The record of the path itself; else what it inherits from the first folder containing it
    /// (access and permissions, no guid, no share type, no link); else read-write, all allowed.
    FolderPermissions getPermissionsForPath(const std::string &path) const;
    /// The first containing (or same) folder's linkAllowed; true when none.
    bool isLinkAllowed(const std::string &path) const;
    /// False when the path lies below or above a listed folder; the folder's own shareAllowed
    /// when it is listed; true otherwise.
    bool isShareAllowed(const std::string &path) const;

    const std::vector<FolderPermissions> &getPermissions() const { return m_permissions; }

private:
    std::vector<FolderPermissions> m_permissions;
};

} // namespace Sync
