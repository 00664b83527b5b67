#pragma once

// Root-relative form of local paths, as the item caches and the history file store them: the
// path below the root folder prefixed by "./". Paths are "/"-separated UTF-8, compared byte-wise.
//
// A root is always read as ending with "/" (one is appended when missing), so that a sibling
// folder whose name begins with the root's name ("<root>x/a") is not taken for a folder below
// the root. For a configured root, which ends with "/" already, this changes nothing. An empty
// root means "no root": both conversions return the path unchanged.

#include <string>

namespace KEP {

/// "./" + the rest for a path below root; "./" for the root itself (with or without its trailing
/// "/"); any other path unchanged.
std::string toRelativePath(const std::string &rootFolderPath, const std::string &path);

/// root + the rest for a path beginning with "./"; the root itself comes back without its
/// trailing "/" (a root made only of "/" stays whole); any other path unchanged.
std::string toAbsolutePath(const std::string &rootFolderPath, const std::string &path);

/// The two conversions bound to one root folder path.
class RootRelativePaths
{
public:
    explicit RootRelativePaths(std::string rootFolderPath);

    std::string toRelativePath(const std::string &path) const;
    std::string toAbsolutePath(const std::string &path) const;
    /// The root as given, with a trailing "/" (empty when no root was given).
    const std::string &getRootFolderPath() const { return m_root; }

private:
    std::string m_root;   // ends with "/" unless empty
};

} // namespace KEP
