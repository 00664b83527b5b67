/*
 * Copies the sharing fields of one folder entry into a plain value that holds its own texts.
 */
#include "dovaris/FolderPermissions.h"

#include "dovaris/DVFolderItemInfo.h"

namespace Sync {

FolderPermissions makeFolderPermissions(const Nembrik::DVFolderItemInfo &folder)
{
    FolderPermissions permissions;
    permissions.path = folder.getLocalItemPath();
    permissions.guid = folder.getGuid();
    permissions.shareType = folder.getShareType();
    permissions.access = folder.getAccess();
    permissions.shareAllowed = folder.isShareAllowed();
    permissions.linkAllowed = folder.isLinkAllowed();
    // Only -1 means no link: a link id of 0 gives true.
    permissions.hasLink = folder.getLinkId() != -1;
    return permissions;
}

} // namespace Sync
