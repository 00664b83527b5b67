/*
 * Builds the description of a remote source, either from moved-in arguments or as an inclusive
 * default whose extension list holds one empty string.
 */
#include "dovaris/DVSyncSourceInfo.h"

#include <utility>

namespace Nembrik {

DVSyncSourceInfo::DVSyncSourceInfo() : m_extensions{std::string()}, m_inclusive(true) {}

DVSyncSourceInfo::DVSyncSourceInfo(std::string name, std::string listKey,
                                   std::vector<std::string> extensions, bool inclusive)
    : m_name(std::move(name)), m_listKey(std::move(listKey)), m_extensions(std::move(extensions)),
      m_inclusive(inclusive)
{
}

} // namespace Nembrik
