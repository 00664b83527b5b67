#pragma once

// Minimal version of the propagate-action factory: keeps its collaborators and has no action for
// any change.

#include "sync/propagation/PropagateAction.h"

#include <memory>
#include <string>

class EventSender;

namespace Nembrik {
class FileSystemStoreInterface;
}

namespace Sync {

class ChangeSyncItem;
class IncomingItemsStore;
class MediaRequestManagerFactory;
class QuotaHandler;
class SharedFolderHelper;

class PropagateActionFactoryInterface
{
public:
    virtual ~PropagateActionFactoryInterface() = default;
    /// Null when no action fits.
    virtual std::unique_ptr<PropagateAction> getPropagateAction(const ChangeSyncItem &change) const = 0;
};

class PropagateActionFactory : public PropagateActionFactoryInterface
{
public:
    /// Everything but the spool path is borrowed.
    PropagateActionFactory(Nembrik::FileSystemStoreInterface *store, const std::string &spoolDir,
                           EventSender *eventSender, QuotaHandler &quotaHandler,
                           const MediaRequestManagerFactory &requestManagerFactory,
                           const SharedFolderHelper &sharedFolderHelper,
                           IncomingItemsStore *incomingStore);

    std::unique_ptr<PropagateAction> getPropagateAction(const ChangeSyncItem &change) const override;

private:
    Nembrik::FileSystemStoreInterface *m_store;
    std::string m_spoolDir;
    EventSender *m_eventSender;
    QuotaHandler &m_quotaHandler;
    const MediaRequestManagerFactory &m_requestManagerFactory;
    const SharedFolderHelper &m_sharedFolderHelper;
    IncomingItemsStore *m_incomingStore;
};

} // namespace Sync
