/*
 * Converts local paths to and from the "./" form below a root folder. The free functions and the
 * class share relativeTo and absoluteTo, which need a root from normalizedRoot; the class
 * normalizes once, in its constructor, the free functions on each call.
 */
#include "dovaris/RootRelativePaths.h"

#include <utility>

namespace KEP {

namespace {

std::string normalizedRoot(std::string root)
{
    if (!root.empty() && root.back() != '/')
        root += '/';
    return root;
}

std::string withoutTrailingSlashes(const std::string &path)
{
    const std::size_t last = path.find_last_not_of('/');
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string relativeTo(const std::string &root, const std::string &path)
{
    // An empty root is a prefix of every path, so without this return the next test would put "./"
    // before all of them.
    if (root.empty())
        return path;
    // With root "/a/", "/a/b" becomes "./b", while "/ab" fails here and stays as it is.
    if (path.compare(0, root.size(), root) == 0)
        return "./" + path.substr(root.size());
    if (path == withoutTrailingSlashes(root))
        return "./";
    return path;
}

std::string absoluteTo(const std::string &root, const std::string &path)
{
    if (root.empty() || path.compare(0, 2, "./") != 0)
        return path;
    std::string result = root + path.substr(2);
    // For root "/a/", "./" gives "/a/" and is cut to "/a"; for "/" the trimmed text is empty, so
    // "/" is kept.
    if (result == root) {
        const std::string trimmed = withoutTrailingSlashes(result);
        if (!trimmed.empty())
            result = trimmed;
    }
    return result;
}

} // namespace

std::string toRelativePath(const std::string &rootFolderPath, const std::string &path)
{
    return relativeTo(normalizedRoot(rootFolderPath), path);
}

std::string toAbsolutePath(const std::string &rootFolderPath, const std::string &path)
{
    return absoluteTo(normalizedRoot(rootFolderPath), path);
}

RootRelativePaths::RootRelativePaths(std::string rootFolderPath)
    : m_root(normalizedRoot(std::move(rootFolderPath)))
{
}

std::string RootRelativePaths::toRelativePath(const std::string &path) const
{
    return relativeTo(m_root, path);
}

std::string RootRelativePaths::toAbsolutePath(const std::string &path) const
{
    return absoluteTo(m_root, path);
}

} // namespace KEP
