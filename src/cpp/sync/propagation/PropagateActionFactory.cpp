#include "sync/propagation/PropagateActionFactory.h"

namespace Sync {

PropagateActionFactory::PropagateActionFactory(Nembrik::FileSystemStoreInterface *store,
                                               const std::string &spoolDir, EventSender *eventSender,
                                               QuotaHandler &quotaHandler,
                                               const MediaRequestManagerFactory &requestManagerFactory,
                                               const SharedFolderHelper &sharedFolderHelper,
                                               IncomingItemsStore *incomingStore)
    : m_store(store),
      m_spoolDir(spoolDir),
      m_eventSender(eventSender),
      m_quotaHandler(quotaHandler),
      m_requestManagerFactory(requestManagerFactory),
      m_sharedFolderHelper(sharedFolderHelper),
      m_incomingStore(incomingStore)
{
}

std::unique_ptr<PropagateAction> PropagateActionFactory::getPropagateAction(const ChangeSyncItem &) const
{
    return nullptr;
}

} // namespace Sync
