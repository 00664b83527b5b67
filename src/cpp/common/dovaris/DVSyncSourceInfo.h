#pragma once

#include <string>
#include <vector>

namespace Nembrik {

/// One remote source of the service: its name in request paths, the JSON key under which replies
/// list its items, and its file extensions (lower case, with the dot). Inclusive: the source takes
/// the items whose extension is listed; otherwise the items whose extension is not listed.
class DVSyncSourceInfo
{
public:
    /// Empty name and list key, one empty-string extension, inclusive.
    DVSyncSourceInfo();
    DVSyncSourceInfo(std::string name, std::string listKey, std::vector<std::string> extensions,
                     bool inclusive);

    std::string getName() const { return m_name; }
    std::string getListKey() const { return m_listKey; }
    std::vector<std::string> getExtensions() const { return m_extensions; }
    bool isInclusive() const { return m_inclusive; }

private:
    std::string m_name;
    std::string m_listKey;
    std::vector<std::string> m_extensions;
    bool m_inclusive = true;
};

} // namespace Nembrik
