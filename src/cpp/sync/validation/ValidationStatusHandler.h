#pragma once

#include "dovaris/DVRequestStatus.h"
#include "event/HistoryEvent.h"

#include <memory>
#include <vector>

namespace Nembrik {

class DVMediaRequestManager;
class DVSyncItemInfo;
class FileSystemStoreInterface;

/// Polls the server's verdict on uploaded files that wait for it (validation status scanning or
/// awaiting), stores the new statuses in the items cache and reports each change as a history
/// event. Keeps no state between calls; one call at a time.
class ValidationStatusHandler
{
public:
    /// The store is borrowed and must outlive the handler; the request manager is taken over.
    ValidationStatusHandler(FileSystemStoreInterface *store, std::unique_ptr<DVMediaRequestManager> requestManager);
    virtual ~ValidationStatusHandler();

    virtual bool hasItemsPendingValidation();
    /// Asks for the pending files and updates the changed ones: copyrighted, illicit and
    /// virus-found files and files the reply leaves out become local only, a failed upload
    /// counts as an upload failure. A failed request is returned with nothing changed.
    virtual DVRequestStatus update(std::vector<HistoryEvent> &events);
    /// The validation event of the file, its result code chosen by the validation status.
    HistoryEvent createValidationHistoryEvent(const DVSyncItemInfo &item) const;

private:
    FileSystemStoreInterface *m_store;
    std::unique_ptr<DVMediaRequestManager> m_requestManager;
};

} // namespace Nembrik
