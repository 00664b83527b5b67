/*
 * Copies a source record through its abstract base; properties come along only when other is a
 * SyncSourceConfig.
 */
#include "client/SyncSourceConfig.h"

namespace Nembrik {

SyncSourceConfig::SyncSourceConfig(const AbstractSyncSourceConfig &other)
    : m_name(other.getName()), m_lastSyncServerTime(other.getLastSyncServerTime())
{
    if (const auto *source = dynamic_cast<const SyncSourceConfig *>(&other))
        replaceProperties(source->copyProperties());
}

} // namespace Nembrik
