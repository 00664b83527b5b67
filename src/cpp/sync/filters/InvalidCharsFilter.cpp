/*
 * Tests a name for control characters and the configured pattern, and applies the same test to the
 * folders above a path, leaving the walk and the remembered verdicts to FolderVerdicts.
 */
#include "sync/filters/InvalidCharsFilter.h"

#include "utils/PathUtils.h"

namespace Sync {

namespace {

bool hasControlCharacter(const std::string &name)
{
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F)
            return true;
    }
    return false;
}

} // namespace

InvalidCharsFilter::InvalidCharsFilter(std::string pattern, std::string rootFolder)
    : m_pattern(std::move(pattern))
    , m_rootFolder(std::move(rootFolder))
{
    // An empty regex would be found in any name, so an empty pattern is not compiled and
    // hasInvalidChars skips the search.
    if (!m_pattern.empty())
        m_expression.assign(m_pattern, std::regex::ECMAScript | std::regex::icase);
}

bool InvalidCharsFilter::hasInvalidChars(const std::string &name) const
{
    if (name.empty())
        return false;
    if (hasControlCharacter(name))
        return true;
    return !m_pattern.empty() && std::regex_search(name, m_expression);
}

bool InvalidCharsFilter::isInInvalidFolder(const std::string &path) const
{
    const std::string root = Nembrik::PathUtils::withTrailingSlash(m_rootFolder);
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    const std::size_t slash = path.rfind('/');
    // With root "/r/", "/r/a/b" has "/r/a" judged; in "/r/a" the last slash is at 2, below 3, so
    // no folder lies between.
    return slash >= root.size()
        && m_folders.isMarked(path.substr(0, slash), root.size(),
                              [this](const std::string &name) { return hasInvalidChars(name); });
}

} // namespace Sync
