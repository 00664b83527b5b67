/*
 * Translates between the statuses stored for cached folders and the enabled, disabled or invalid
 * state of the selective-sync list. Reading turns each usable store entry into a row; writing
 * looks each row up by its path, works out the new status from the stored one and the wanted
 * state, and hands the changed entries to the store in one batch. Paths must therefore come back
 * just as they were listed.
 */
#include "core/selectiveSync/FoldersStoreDataHandler.h"

#include "dovaris/DVStoreInterface.h"
#include "dovaris/EItemInfoStatus.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <memory>

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;

namespace {

const char *const kStatus = "status";
const char *const kPath = "local_item_path";

constexpr int32_t value(EItemInfoStatus status) { return static_cast<int32_t>(status); }

// Reenabled is what updateItems writes when a folder is switched back on, so it has to count as
// enabled next to Synced.
bool isEnabled(int32_t status)
{
    return status == value(EItemInfoStatus::Synced) || status == value(EItemInfoStatus::Reenabled);
}

// Both statuses show as disabled, but updateItems writes only Disabled. A folder that is already
// SelectiveSyncDisabled keeps that status unless override is set.
bool isDisabled(int32_t status)
{
    return status == value(EItemInfoStatus::Disabled)
           || status == value(EItemInfoStatus::SelectiveSyncDisabled);
}

} // namespace

FoldersStoreDataHandler::FoldersStoreDataHandler(Nembrik::DVStoreInterface *folderStore)
    : m_folderStore(folderStore)
{
}

bool FoldersStoreDataHandler::getItems(std::vector<SelectiveSyncItemInfo> &rows, bool override)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const char *const method = "FoldersStoreDataHandler::getItems";
    if (!m_folderStore) {
        LOG(ERROR) << method << ": folders item source is unset";
        return false;
    }
    Nembrik::DVStoreEntryList entries;
    if (!m_folderStore->getAllEntries({kStatus, "name", "type", kPath}, "", false, nullptr, entries)) {
        LOG(ERROR) << method << ": error querying folders local cache store";
        return false;
    }
    for (const Nembrik::DVStoreEntry *entry : entries) {
        if (!entry) {
            LOG(ERROR) << method << ": error reading folder item infor from local cache";
            continue;
        }
        // Type 1 marks the root folder, which is listed only on override.
        if (entry->getIntProperty("type") == 1 && !override) {
            LOG(DEBUG) << method << ": skipping root folder entry";
            continue;
        }
        SelectiveSyncItemInfo row;
        row.path = entry->getStringProperty(kPath);
        row.name = entry->getStringProperty("name");
        const int32_t status = entry->getIntProperty(kStatus);
        const std::string shown = LogUtils::obfuscatePath(row.path);
        if (isEnabled(status)) {
            LOG(INFO) << "Adding " << shown << " to enabled items list";
            row.state = SelectiveSyncItemInfo::Enabled;
        } else if (isDisabled(status)) {
            LOG(INFO) << "Adding " << shown << " to disabled items list";
            row.state = SelectiveSyncItemInfo::Disabled;
        } else if (status == value(EItemInfoStatus::InvalidChars)) {
            LOG(INFO) << "Adding " << shown << " to invalid items list";
            row.state = SelectiveSyncItemInfo::Invalid;
        } else {
            // A status outside the three groups gives no row and does not fail the call; the rows
            // already in the vector are kept.
            LOG(WARNING) << "Filtering out " << shown << " from selective sync items list (status: "
                         << status << ")";
            continue;
        }
        rows.push_back(row);
    }
    return true;
}

bool FoldersStoreDataHandler::updateItems(const std::vector<SelectiveSyncItemInfo> &rows, bool override)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const char *const method = "FoldersStoreDataHandler::updateItems";
    if (!m_folderStore) {
        LOG(ERROR) << method << ": folders item source is unset";
        return false;
    }
    std::vector<std::unique_ptr<Nembrik::DVStoreEntry>> changed;
    for (const SelectiveSyncItemInfo &row : rows) {
        std::unique_ptr<Nembrik::DVStoreEntry> entry = m_folderStore->getEntry(kPath, row.path);
        // An unknown path is logged and skipped. The other rows are still written, and the call
        // can return true.
        if (!entry) {
            LOG(ERROR) << method << ": can't find folder item " << LogUtils::obfuscatePath(row.path)
                       << " in cache";
            continue;
        }
        const int32_t status = entry->getIntProperty(kStatus);
        int32_t target = status;
        // Override ignores the stored status: an Enabled row turns even a Synced folder into
        // Reenabled. A row in the Invalid state asks for no status and is skipped.
        if (override) {
            if (row.state == SelectiveSyncItemInfo::Disabled)
                target = value(EItemInfoStatus::Disabled);
            else if (row.state == SelectiveSyncItemInfo::Enabled)
                target = value(EItemInfoStatus::Reenabled);
            else
                continue;
        } else if (isEnabled(status)) {
            // A row that repeats the current choice leaves target equal to status. Example: Synced
            // with an Enabled row stays Synced and is dropped below, while Synced with a Disabled
            // row becomes Disabled.
            if (row.state == SelectiveSyncItemInfo::Disabled)
                target = value(EItemInfoStatus::Disabled);
        } else if (isDisabled(status)) {
            if (row.state == SelectiveSyncItemInfo::Enabled)
                target = value(EItemInfoStatus::Reenabled);
        } else {
            LOG(WARNING) << method << ": discarding folder item with status " << status;
            continue;
        }
        // With override an entry is written even if its status stays the same.
        if (target == status && !override)
            continue;
        entry->setIntProperty(kStatus, target);
        changed.push_back(std::move(entry));
    }
    if (changed.empty())
        return true;
    // The batch holds bare pointers; the entries stay owned by changed, which must outlive the
    // updateEntries call.
    std::vector<Nembrik::DVStoreEntry *> batch;
    for (const auto &entry : changed)
        batch.push_back(entry.get());
    if (!m_folderStore->updateEntries(batch)) {
        LOG(ERROR) << method << ": error update folder item in store";
        return false;
    }
    return true;
}
