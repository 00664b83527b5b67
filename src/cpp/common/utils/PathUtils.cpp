/*
 * Compares and cuts "/"-separated paths as plain text, without asking the file system. Comparisons
 * go through withTrailingSlash, so "a/b" and "a/b/" count as one path while "a/bc" is not taken
 * for a child of "a/b". The list functions apply isSubPath or isSamePath entry by entry and stop
 * at the first hit.
 */
#include "utils/PathUtils.h"

#include "utils/StringUtils.h"

namespace Nembrik {

std::string PathUtils::withTrailingSlash(const std::string &path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    // An empty path becomes "/", so isSamePath treats "" and "/" as equal.
    return path + '/';
}

std::string PathUtils::removeTrailingSlashes(const std::string &path)
{
    return StringUtils::trimRight(path, '/');
}

std::string PathUtils::getParentPath(const std::string &path)
{
    const std::size_t pos = path.rfind('/');
    if (pos == std::string::npos)
        return path;
    return path.substr(0, pos);
}

bool PathUtils::isSubPath(const std::string &folder, const std::string &path)
{
    const std::string folderSlash = withTrailingSlash(folder);
    const std::string pathSlash = withTrailingSlash(path);
    // The size test keeps a folder from lying inside itself: "a/b" and "a/b/" both end up four
    // bytes long.
    return pathSlash.size() > folderSlash.size()
           && pathSlash.compare(0, folderSlash.size(), folderSlash) == 0;
}

bool PathUtils::isSamePath(const std::string &a, const std::string &b)
{
    return withTrailingSlash(a) == withTrailingSlash(b);
}

bool PathUtils::isUnderAnyFolder(const std::string &path, const std::vector<std::string> &folders)
{
    for (const std::string &folder : folders) {
        if (isSubPath(folder, path))
            return true;
    }
    return false;
}

bool PathUtils::containsPath(const std::string &path, const std::vector<std::string> &paths)
{
    for (const std::string &entry : paths) {
        if (isSamePath(entry, path))
            return true;
    }
    return false;
}

bool PathUtils::containsPathOrDescendant(const std::string &path,
                                         const std::vector<std::string> &paths)
{
    for (const std::string &entry : paths) {
        // Here path is the folder and the entry the candidate, the reverse of isUnderAnyFolder.
        if (isSamePath(entry, path) || isSubPath(path, entry))
            return true;
    }
    return false;
}

} // namespace Nembrik
