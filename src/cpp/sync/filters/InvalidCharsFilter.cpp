#include "sync/filters/InvalidCharsFilter.h"

#include "utils/FileSystem.h"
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
    std::string parent = Nembrik::PathUtils::getParentPath(path);
    while (!parent.empty()) {
        if (!Nembrik::PathUtils::isSubPath(m_rootFolder, parent))
            return false;
        if (hasInvalidChars(Nembrik::FileSystem::getFileName(parent)))
            return true;
        const std::string up = Nembrik::PathUtils::getParentPath(parent);
        if (up == parent)
            return false; // no "/" left
        parent = up;
    }
    return false;
}

} // namespace Sync
