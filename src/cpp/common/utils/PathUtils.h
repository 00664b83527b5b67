#pragma once

// Folder-prefix tests on "/"-separated UTF-8 paths. Comparisons are byte-wise and case-sensitive;
// a trailing "/" does not count for equality.

#include <string>
#include <vector>

namespace Nembrik {

class PathUtils
{
public:
    /// The path with "/" appended unless it already ends with one.
    static std::string withTrailingSlash(const std::string &path);
    /// The path without its trailing run of "/".
    static std::string removeTrailingSlashes(const std::string &path);
    /// The text before the last "/": "a/b/c" -> "a/b", "/a" -> "", "a" -> "a" (no "/").
    static std::string getParentPath(const std::string &path);

    /// True when path lies strictly inside folder: "a/b/c" is inside "a/b", while "a/b" and
    /// "a/bc" are not.
    static bool isSubPath(const std::string &folder, const std::string &path);
    /// Equal once both carry a trailing "/".
    static bool isSamePath(const std::string &a, const std::string &b);
    /// isSubPath(folder, path) for some folder of the list.
    static bool isUnderAnyFolder(const std::string &path, const std::vector<std::string> &folders);
    /// Some entry of the list is the same path.
    static bool containsPath(const std::string &path, const std::vector<std::string> &paths);
    /// Some entry of the list is the same path or lies inside it.
    static bool containsPathOrDescendant(const std::string &path,
                                         const std::vector<std::string> &paths);
};

} // namespace Nembrik
