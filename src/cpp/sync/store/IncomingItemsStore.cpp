#include "sync/store/IncomingItemsStore.h"

#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncableItem.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/store/HeldServerFileRecord.h"
#include "sync/utils/SyncUtils.h"
#include "utils/Logging.h"

#include <memory>
#include <utility>

using Nembrik::DVStoreEntry;

namespace Sync {

namespace {

constexpr int32_t DeletedStatus = static_cast<int32_t>(Nembrik::EItemInfoStatus::DeletedOnServer);

using EntryVector = std::vector<std::unique_ptr<Nembrik::DVSyncableItem>>;

std::vector<DVStoreEntry *> pointers(const EntryVector &list)
{
    std::vector<DVStoreEntry *> out;
    out.reserve(list.size());
    for (const auto &entry : list)
        out.push_back(entry.get());
    return out;
}

// Where a clone waits in this batch: its list and position.
struct Queued
{
    EntryVector *list;
    std::size_t index;
};

} // namespace

CacheSyncItem *findItemByGuid(ItemType type, const std::string &guid, const GuidIndex &index)
{
    if (guid.empty())
        return nullptr;
    const auto range = index.equal_range(guid);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second && it->second->getType() == type)
            return it->second;
    }
    return nullptr;
}

IncomingItemsStore::IncomingItemsStore(Nembrik::FileSystemStoreInterface *store) : m_store(store) {}

void IncomingItemsStore::beginBatch()
{
    if (m_store)
        m_store->beginBatch();
}

bool IncomingItemsStore::commitBatch()
{
    return !m_store || m_store->commitBatch();
}

bool IncomingItemsStore::endBatch()
{
    return !m_store || m_store->endBatch();
}

void IncomingItemsStore::discardBatch()
{
    if (m_store)
        m_store->discardBatch();
}

bool IncomingItemsStore::clear()
{
    return m_store && m_store->clear();
}

SyncItemMultiList<RemoteSyncItem> IncomingItemsStore::getItems()
{
    SyncItemMultiList<RemoteSyncItem> items;
    if (!m_store) {
        LOG(ERROR) << "Sync::IncomingItemsStore::getItems: no store";
        return items;
    }
    using List = SyncItemMultiList<RemoteSyncItem>;
    items.merge(SyncUtils::convertItemList<List, Nembrik::DVSyncableItem, RemoteSyncItem>(
        m_store->getAllFolders(), ItemType::Dir));
    // A pass holds every file record until its change is carried out: the addresses are held
    // as shared patterns.
    Nembrik::DVStoreEntryList files;
    for (std::unique_ptr<DVStoreEntry> &entry : m_store->getAllItems().takeAll()) {
        if (auto *record = dynamic_cast<Nembrik::DVSyncItemInfo *>(entry.get())) {
            entry.release();
            files.push_back(HeldServerFileRecord::hold(std::unique_ptr<Nembrik::DVSyncItemInfo>(record)));
        } else {
            files.push_back(std::move(entry));
        }
    }
    items.merge(SyncUtils::convertItemList<List, Nembrik::DVSyncItemInfo, RemoteSyncItem>(
        files, ItemType::File));
    for (RemoteSyncItem *item : items.getAllItems())
        item->setDeleted(item->getStatus() == DeletedStatus);
    return items;
}

bool IncomingItemsStore::removeItem(const RemoteSyncItem &item)
{
    if (!item.getEntry()) {
        LOG(ERROR) << "Sync::IncomingItemsStore::removeItem" << ": wrong item - no store item set";
        return false;
    }
    if (!m_store)
        return false;
    return item.isFile() ? m_store->removeItem(item.getEntry())
                         : m_store->removeFolder(item.getEntry());
}

bool IncomingItemsStore::removeItems(const std::vector<RemoteSyncItem *> &items)
{
    std::vector<unsigned int> folderIds;
    std::vector<unsigned int> fileIds;
    for (const RemoteSyncItem *item : items) {
        if (!item || !item->getEntry())
            continue;
        const auto id = static_cast<unsigned int>(item->getId());
        if (item->isFolder())
            folderIds.push_back(id);
        else if (item->isFile())
            fileIds.push_back(id);
    }
    const bool folders = removeFoldersByIds(folderIds);
    const bool files = removeFilesByIds(fileIds);
    return folders && files;
}

bool IncomingItemsStore::removeFoldersByIds(const std::vector<unsigned int> &ids)
{
    if (ids.empty())
        return true;
    return m_store && m_store->removeFolders(ids);
}

bool IncomingItemsStore::removeFilesByIds(const std::vector<unsigned int> &ids)
{
    if (ids.empty())
        return true;
    return m_store && m_store->removeItems(ids);
}

bool IncomingItemsStore::updateItems(SyncItemMultiList<RemoteSyncItem> &&items)
{
    if (!m_store) {
        LOG(ERROR) << "Sync::IncomingItemsStore::updateItems: no store";
        return false;
    }
    const SyncItemMultiList<RemoteSyncItem> existing = getItems();
    LOG(INFO) << "Number of items in incoming store: " << existing.size();

    EntryVector folderAdds;
    EntryVector fileAdds;
    EntryVector folderUpdates;
    EntryVector fileUpdates;

    GuidIndex index;
    if (!existing.empty()) {
        LOG(INFO) << "Converting items list to multimap...";
        index = buildGuidIndex(existing);
        LOG(INFO) << "Checking remote items...";
    }
    // Records queued in this call, by type and guid: a later record for the same item replaces
    // the earlier clone, so one batch never stores an item twice.
    std::map<std::pair<ItemType, std::string>, Queued> queued;

    while (!items.empty()) {
        const std::unique_ptr<RemoteSyncItem> taken = items.take(items.begin());
        const RemoteSyncItem &item = *taken;
        const std::string guid = item.getGuid();
        if (guid.empty()) {
            LOG(ERROR) << "Found item with empty guid in tmp remote changes cache: "
                       << item.getName();
            continue;
        }
        std::unique_ptr<Nembrik::DVSyncableItem> clone = taken->takeEntry();
        if (!clone)
            continue;
        // A held record keeps its address apart from its fields: its clone has it among them.
        if (dynamic_cast<const HeldServerFileRecord *>(clone.get()))
            clone.reset(clone->clone());
        if (item.isDeleted())
            clone->setStatus(DeletedStatus);

        const auto key = std::make_pair(item.getType(), guid);
        const auto waiting = queued.find(key);
        if (waiting != queued.end()) {
            auto &slot = (*waiting->second.list)[waiting->second.index];
            if (slot->hasProperty("id"))
                clone->setId(slot->getId());
            slot = std::move(clone);
            continue;
        }

        const bool folder = item.isFolder();
        if (const CacheSyncItem *match = findItemByGuid(item.getType(), guid, index)) {
            LOG(INFO) << "Checking remote item " << guid;
            clone->setId(match->getId());
            EntryVector &list = folder ? folderUpdates : fileUpdates;
            queued.emplace(key, Queued{&list, list.size()});
            list.push_back(std::move(clone));
        } else {
            LOG(INFO) << "New remote item" << guid << ", add to cache";
            EntryVector &list = folder ? folderAdds : fileAdds;
            queued.emplace(key, Queued{&list, list.size()});
            list.push_back(std::move(clone));
        }
    }

    LOG(DEBUG) << "Number of folders to add to incoming cache: " << folderAdds.size();
    const bool foldersAdded = m_store->addFolders(pointers(folderAdds));
    LOG(DEBUG) << "Number of files to add to incoming cache: " << fileAdds.size();
    const bool filesAdded = m_store->addItems(pointers(fileAdds));
    LOG(DEBUG) << "Number of folders to update to incoming cache: " << folderUpdates.size();
    const bool foldersUpdated = m_store->updateFolders(pointers(folderUpdates));
    LOG(DEBUG) << "Number of files to update to incoming cache: " << fileUpdates.size();
    const bool filesUpdated = m_store->updateItems(pointers(fileUpdates));
    return foldersAdded && filesAdded && foldersUpdated && filesUpdated;
}

} // namespace Sync
