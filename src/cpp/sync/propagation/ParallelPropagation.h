#pragma once

#include "dovaris/DVRequestStatus.h"
#include "sync/propagation/ErrorItem.h"

#include <vector>

class EventSender;

namespace Nembrik {
class FileSystemStoreInterface;
class SyncManagerConfig;
}

namespace Sync {

class ChangeSyncItem;
class IncomingItemsStoreInterface;
class PropagateActionFactoryInterface;

/*
 * The transfer loops of a propagation run: uploads, then downloads, one file at a time on the
 * calling thread: changes that rename or move a server file first (a new file may take the name
 * one frees), then smallest first. A failure is recorded and the loop goes on, unless the status
 * ends the sync (SyncUtils::isEndSyncError), which is returned at once. A cancel request seen
 * before a transfer ends the loop with Success; the caller decides what a cancel means for the
 * run. A failed write of the cache, when one is given, ends the loop with InternalError. The
 * changes are neither tested for nor marked as processed here. The caches given take each loop's
 * writes in batches (TransferWriteBatch).
 */
class ParallelPropagation
{
public:
    /// All are borrowed; the event sender is kept for the actions' sake, not used here.
    ParallelPropagation(const PropagateActionFactoryInterface &factory, EventSender &eventSender,
        Nembrik::SyncManagerConfig &config, Nembrik::FileSystemStoreInterface *cache = nullptr,
        IncomingItemsStoreInterface *incoming = nullptr);

    Nembrik::DVRequestStatus uploadFiles(std::vector<ChangeSyncItem *> changes,
        std::vector<ErrorItem> &errors);
    Nembrik::DVRequestStatus downloadFiles(std::vector<ChangeSyncItem *> changes,
        std::vector<ErrorItem> &errors);

private:
    Nembrik::DVRequestStatus transfer(std::vector<ChangeSyncItem *> &changes,
        std::vector<ErrorItem> &errors, bool upload);

    const PropagateActionFactoryInterface &m_factory;
    EventSender &m_eventSender;
    Nembrik::SyncManagerConfig &m_config;
    Nembrik::FileSystemStoreInterface *m_cache;
    IncomingItemsStoreInterface *m_incoming;
};

} // namespace Sync
