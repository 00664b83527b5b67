#include "sync/QuotaHandler.h"

#include "client/SyncManagerConfig.h"
#include "sync/ChangeSyncItem.h"

namespace Sync {

QuotaHandler::QuotaHandler(Nembrik::SyncManagerConfig &config) : m_config(config) {}

bool QuotaHandler::fitsInTheCloud(const ChangeSyncItem &) const
{
    return true;
}

bool QuotaHandler::fitsOnLocalStorage(const ChangeSyncItem &) const
{
    return true;
}

void QuotaHandler::updateQuotaWithItem(const ChangeSyncItem &change) const
{
    const int64_t size = change.getSize() > 0 ? change.getSize() : 0;
    m_config.setUserUsedSpace(m_config.getUserUsedSpace() + static_cast<uint64_t>(size));
    m_config.setGroupUsedSpace(m_config.getGroupUsedSpace() + static_cast<uint64_t>(size));
}

} // namespace Sync
