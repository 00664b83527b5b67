#pragma once

// Minimal version of the remote scanner: asks the server for the pending changes since the
// given time and reports the server time of the answer; it fetches no item records.

#include "dovaris/DVRequestStatus.h"
#include "sync/RemoteSyncItem.h"
#include "sync/SyncItemList.h"

#include <cstdint>

class ClientConfig;
class EventSender;

namespace Sync {

class RemoteScanner
{
public:
    /// The configuration is borrowed.
    explicit RemoteScanner(ClientConfig &config);
    virtual ~RemoteScanner() = default;

    void setEventSender(EventSender *eventSender) { m_eventSender = eventSender; }
    void setFirstSync(bool firstSync) { m_firstSync = firstSync; }

    /// since: Unix seconds of the last pass.
    Nembrik::DVRequestStatus scan(int64_t since, SyncItemMultiList<RemoteSyncItem> &items,
                                  int64_t &serverTime);

private:
    ClientConfig &m_config;
    EventSender *m_eventSender = nullptr;
    bool m_firstSync = false;
};

} // namespace Sync
