/*
 * Answers permission questions by walking the stored records and comparing their paths with the
 * one asked about. The queries only read the record list, which the constructor or an assignment
 * replaces as a whole.
 */
#include "sync/reconcile/SharedFolderHelper.h"

#include "utils/PathUtils.h"

using Nembrik::PathUtils;

namespace Sync {

SharedFolderHelper::SharedFolderHelper(const std::vector<FolderPermissions> &permissions)
    : m_permissions(permissions)
{
}

SharedFolderHelper &SharedFolderHelper::operator=(const std::vector<FolderPermissions> &permissions)
{
    m_permissions = permissions;
    return *this;
}

// Unlike the other queries, this one looks at all records, so their order has no effect. With /a
// read-only and /a/b writable, /a/b/c still counts as read-only.
bool SharedFolderHelper::isInReadOnlyFolder(const std::string &path) const
{
    std::vector<std::string> readOnly;
    for (const FolderPermissions &record : m_permissions) {
        if (record.access == 0)
            readOnly.push_back(record.path);
    }
    return PathUtils::isUnderAnyFolder(path, readOnly);
}

FolderPermissions SharedFolderHelper::getPermissionsForPath(const std::string &path) const
{
    FolderPermissions result;
    result.path = path;
    for (const FolderPermissions &record : m_permissions) {
        if (record.path == path)
            return record;
        if (PathUtils::isSubPath(record.path, path)) {
            result.access = record.access;
            result.shareAllowed = record.shareAllowed;
            result.linkAllowed = record.linkAllowed;
            return result;
        }
    }
    return result;
}

bool SharedFolderHelper::isLinkAllowed(const std::string &path) const
{
    for (const FolderPermissions &record : m_permissions) {
        // With /a listed before /a/b, a question about /a/b/c is answered by /a.
        if (PathUtils::isSubPath(record.path, path) || PathUtils::isSamePath(record.path, path))
            return record.linkAllowed;
    }
    return true;
}

bool SharedFolderHelper::isShareAllowed(const std::string &path) const
{
    for (const FolderPermissions &record : m_permissions) {
        // The test runs in both directions: with only /a/b listed, /a and /a/b/c both give false,
        // while /a/b itself gives its own shareAllowed.
        if (PathUtils::isSubPath(record.path, path) || PathUtils::isSubPath(path, record.path))
            return false;
        if (PathUtils::isSamePath(record.path, path))
            return record.shareAllowed;
    }
    return true;
}

} // namespace Sync
