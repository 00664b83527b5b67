/*
 * Asks the server for the validation state of the items the store lists as pending, saves what
 * changed and reports each new state as a history event. One call of update makes the whole round:
 * it sends the guids with their parent guids, applies the answers to the items in memory and
 * stores the changed ones together. If the request fails, the round ends before any item is
 * touched. The event for an item is built from the item itself, so the new state must be set
 * first.
 */
#include "sync/validation/ValidationStatusHandler.h"

#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <map>

namespace Nembrik {

// Takes over the request manager. Both pointers are used without a test, so neither may be null.
ValidationStatusHandler::ValidationStatusHandler(FileSystemStoreInterface *store,
                                                 std::unique_ptr<DVMediaRequestManager> requestManager)
    : m_store(store), m_requestManager(std::move(requestManager))
{
}

// Defaulted here, where DVMediaRequestManager is a complete type, because std::unique_ptr needs
// that to delete it.
ValidationStatusHandler::~ValidationStatusHandler() = default;

bool ValidationStatusHandler::hasItemsPendingValidation()
{
    return !m_store->getItemsPendingValidation().empty();
}

DVRequestStatus ValidationStatusHandler::update(std::vector<HistoryEvent> &events)
{
    // Cleared before any return, so after an early exit or a failure the caller finds no events
    // from an earlier call.
    events.clear();
    ItemsList<DVSyncItemInfo> pending = m_store->getItemsPendingValidation();
    LOG(INFO) << "Checking for items validation status for media (" << pending.size() << " items in cache)";
    if (pending.empty())
        return DVRequestStatus::Success;

    // Keyed by guid, so items sharing one are asked about once, with the parent of the last; the
    // count logged below can be smaller than the number pending.
    std::map<std::string, std::string> request;
    for (DVSyncItemInfo *item : pending)
        if (item)
            request[item->getGuid()] = item->getParentGuid();
    // Only the count: the list grows with every pending upload.
    LOG(INFO) << "Checking items status for " << request.size() << " items";

    std::map<std::string, std::string> states;
    const DVRequestStatus status = m_requestManager->getValidationStatus(request, states);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "Nembrik::ValidationStatusHandler::update: error performing items validation checks ("
                   << status << ")";
        return status;
    }

    // These pointers come from pending, which must stay unchanged until updateItems has run.
    std::vector<DVStoreEntry *> changed;
    for (DVSyncItemInfo *item : pending) {
        if (!item)
            continue;
        const auto state = states.find(item->getGuid());
        // An item the server does not mention is stored as local only but gets no event, and its
        // validation status stays as it was.
        if (state == states.end()) {
            LOG(ERROR) << "Item with guid " << item->getGuid()
                       << " not present in validation response, set it as local only";
            item->setStatus(EItemInfoStatus::LocalOnly);
            changed.push_back(item);
            continue;
        }
        const int32_t before = item->getValidationStatus();
        // Only the first character of the answer counts; an empty answer is passed on as a NUL
        // character.
        item->setValidationStatusCode(state->second.empty() ? '\0' : state->second.front());
        const int32_t after = item->getValidationStatus();
        // An unchanged status is neither stored nor reported, so repeated checks of an item still
        // being scanned do not repeat its event.
        if (after == before)
            continue;
        changed.push_back(item);
        events.push_back(createValidationHistoryEvent(*item));
        // Content the server rejects stays on this device only, while a failed upload is
        // registered as a failure. Other states need no step beyond the new validation status.
        switch (static_cast<ItemValidationStatus>(after)) {
        case ItemValidationStatus::Copyrighted:
        case ItemValidationStatus::Illicit:
        case ItemValidationStatus::VirusFound:
            item->setStatus(EItemInfoStatus::LocalOnly);
            break;
        case ItemValidationStatus::UploadFailed:
            Sync::StoreItemsUtils::registerUploadFailure(*item);
            break;
        default:
            break;
        }
    }
    // A storing error is only logged: the return value reflects the server request, and the events
    // are still handed over.
    if (!changed.empty() && !m_store->updateItems(changed))
        LOG(ERROR) << "Nembrik::ValidationStatusHandler::update: error storing the validation statuses";
    return DVRequestStatus::Success;
}

HistoryEvent ValidationStatusHandler::createValidationHistoryEvent(const DVSyncItemInfo &item) const
{
    HistoryEvent event(item.getGuid(), item.getLocalItemPath(), HistoryEvent::Validated);
    const std::string prefix = "Item " + LogUtils::obfuscatePath(item.getLocalItemPath()) + " with guid " + item.getGuid();
    const int32_t validation = item.getValidationStatus();
    int result = 4;
    switch (static_cast<ItemValidationStatus>(validation)) {
    case ItemValidationStatus::Scanning:
        LOG(INFO) << prefix << " is being scanned for virus by server";
        result = 16;
        break;
    case ItemValidationStatus::Accepted:
        LOG(INFO) << prefix << " successfully uploaded";
        result = 1;
        break;
    case ItemValidationStatus::Copyrighted:
        LOG(INFO) << prefix << " has been marked as copyrighted content by server";
        result = 18;
        break;
    case ItemValidationStatus::Illicit:
        LOG(INFO) << prefix << " has been marked as illicit content by server";
        result = 6;
        break;
    case ItemValidationStatus::VirusFound:
        LOG(INFO) << prefix << " has been found positive by server AV scan";
        result = 5;
        break;
    case ItemValidationStatus::UploadFailed:
        LOG(INFO) << prefix << " failed to upload, try again";
        result = 4;
        break;
    // A status without a case of its own gets the same result as a failed upload, and its number
    // is logged so that it can be identified.
    default:
        LOG(ERROR) << prefix << " with validation status " << validation;
        result = 4;
        break;
    }
    event.setResult(result);
    return event;
}

} // namespace Nembrik
