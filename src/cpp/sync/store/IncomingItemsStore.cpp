/*
 * Holds server changes between the moment they arrive and the moment they are carried out. Reading
 * loads folders first, marks the deleted ones, offers them to the optional placer, and then
 * rewraps each file record into its compact held form. Writing reads the stored items back,
 * indexes them by guid, reduces repeated records to one per item, and sends the rest to the store
 * as four bulk calls. No method opens a batch by itself, so a caller that wants writes grouped
 * brackets them with beginBatch and its counterparts.
 */
#include "sync/store/IncomingItemsStore.h"

#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncableItem.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "sync/store/HeldServerFileRecord.h"
#include "sync/utils/SyncUtils.h"
#include "utils/Logging.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

using Nembrik::DVStoreEntry;

namespace Sync {

namespace {

// Used in both directions: updateItems writes it for items flagged deleted, and readItems turns it
// back into the flag. The two must stay on the same value or deletions are lost on reload.
constexpr int32_t DeletedStatus = static_cast<int32_t>(Nembrik::EItemInfoStatus::DeletedOnServer);

using EntryVector = std::vector<std::unique_ptr<Nembrik::DVSyncableItem>>;

// The result only borrows: the list must stay alive and unchanged until the store call that
// receives the pointers has returned. Order is kept.
std::vector<DVStoreEntry *> pointers(const EntryVector &list)
{
    std::vector<DVStoreEntry *> out;
    out.reserve(list.size());
    for (const auto &entry : list)
        out.push_back(entry.get());
    return out;
}

} // namespace

CacheSyncItem *findItemByGuid(ItemType type, const std::string &guid, const GuidIndex &index)
{
    // Items without a guid are indexed under "", so without this test an empty guid would match an
    // unrelated item of the same type.
    if (guid.empty())
        return nullptr;
    const auto range = index.equal_range(guid);
    // Equal keys of a multimap keep their insertion order, so among several items of one type the
    // earliest indexed wins. A file and a folder sharing the guid are told apart by the type test.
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
    // Without a store there is nothing to commit, which counts as success here, whereas clear()
    // and the removals of actual items report failure in that state.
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
    return readItems(nullptr);
}

SyncItemMultiList<RemoteSyncItem> IncomingItemsStore::getPlacedItems(FilePlacer &placer)
{
    return readItems(&placer);
}

SyncItemMultiList<RemoteSyncItem> IncomingItemsStore::readItems(FilePlacer *placer)
{
    SyncItemMultiList<RemoteSyncItem> items;
    if (!m_store) {
        LOG(ERROR) << "Sync::IncomingItemsStore::getItems: no store";
        return items;
    }
    const auto markDeleted = [](RemoteSyncItem &item) {
        item.setDeleted(item.getStatus() == DeletedStatus);
    };
    using List = SyncItemMultiList<RemoteSyncItem>;
    items.merge(SyncUtils::convertItemList<List, Nembrik::DVSyncableItem, RemoteSyncItem>(
        m_store->getAllFolders(), ItemType::Dir));
    // The list holds just the folders at this point; files are marked one by one in the loop
    // below.
    for (RemoteSyncItem *item : items.getAllItems())
        markDeleted(*item);
    // Must come after the marking and before the first file, because a placer may work out file
    // paths from the folders it was shown.
    if (placer)
        placer->placeFolders(items);
    // A pass holds every file record until its change is carried out: the addresses are held
    // as shared patterns, in a copy of the record made once the record has its path.
    Nembrik::DVStoreEntryList files = m_store->getAllItems();
    items.reserve(items.size() + files.size());
    for (std::unique_ptr<DVStoreEntry> &entry : files.takeAll()) {
        if (!entry)
            continue;
        // The cast is tested while entry still owns the object, so a record of the wrong type is
        // freed with its list and merely skipped.
        auto *record = dynamic_cast<Nembrik::DVSyncItemInfo *>(entry.get());
        if (record == nullptr) {
            LOG(ERROR) << "Sync::IncomingItemsStore::getItems: store item has invalid type";
            continue;
        }
        // Ownership passes to the RemoteSyncItem built next; keeping it here as well would free
        // the record twice.
        entry.release();
        auto read = std::make_unique<RemoteSyncItem>(ItemType::File,
                                                     std::unique_ptr<Nembrik::DVSyncableItem>(record));
        // Keyed by the path it was stored with, as every item of the list.
        const std::string key = read->getPath();
        // Marked before placement so that placeFile can see the deletion. The key was copied even
        // earlier, because placeFile may change the path.
        markDeleted(*read);
        if (placer)
            placer->placeFile(*read);
        // The record is taken out of its temporary item so it can be held with its final path. The
        // static_cast below relies on the entry still being a DVSyncItemInfo after placeFile.
        std::unique_ptr<Nembrik::DVSyncableItem> placed = read->takeEntry();
        read.reset();
        auto item = std::make_unique<RemoteSyncItem>(
            ItemType::File,
            HeldServerFileRecord::hold(std::unique_ptr<Nembrik::DVSyncItemInfo>(
                static_cast<Nembrik::DVSyncItemInfo *>(placed.release()))));
        // This is a new item object, so the flag set on the temporary one did not come along and
        // is derived from the status again.
        markDeleted(*item);
        items.add(key, std::move(item));
    }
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
    // Whatever is not a file goes to the folder removal.
    return item.isFile() ? m_store->removeItem(item.getEntry())
                         : m_store->removeFolder(item.getEntry());
}

bool IncomingItemsStore::removeItems(const std::vector<RemoteSyncItem *> &items)
{
    std::vector<unsigned int> folderIds;
    std::vector<unsigned int> fileIds;
    for (const RemoteSyncItem *item : items) {
        // Skipped items do not count as failures: a list of nothing but null pointers returns
        // true, even without a store.
        if (!item || !item->getEntry())
            continue;
        const auto id = static_cast<unsigned int>(item->getId());
        if (item->isFolder())
            folderIds.push_back(id);
        else if (item->isFile())
            fileIds.push_back(id);
    }
    // Both results are stored before they are combined; calling the second inside the && would
    // skip the files whenever the folders fail.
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
    // The index built below keeps raw pointers into this list, so it has to outlive every lookup.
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
    // The records of this call in order; of those for one item (type and guid) the last is
    // stored, at the place of the first, with the id the first was given.
    struct Pending
    {
        // Becomes null when a later record of the same item replaces it, or when it moves to one
        // of the bulk lists.
        std::unique_ptr<Nembrik::DVSyncableItem> entry;
        ItemType type;
    };
    std::vector<Pending> pending;
    pending.reserve(items.size());
    while (!items.empty()) {
        // Taking the item out makes it end with this turn of the loop, so a skipped item is
        // dropped as well and the loop still terminates.
        const std::unique_ptr<RemoteSyncItem> taken = items.take(items.begin());
        const RemoteSyncItem &item = *taken;
        if (item.getGuid().empty()) {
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
        // The flag lives on the item, which is about to go away, so it is written into the
        // record's status.
        if (item.isDeleted())
            clone->setStatus(DeletedStatus);
        pending.push_back(Pending{std::move(clone), item.getType()});
    }

    // Records of one item lie together in this order, in the order they came; no copy of a guid
    // (a first pass brings every item of the account).
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(pending.size(), kNone);   // the next record of the same item
    std::vector<bool> later(pending.size(), false);         // not the first record of its item
    {
        // These views point into the records' own strings. The block ends before the next loop
        // starts changing and freeing records, so none of them can dangle.
        std::vector<std::string_view> guids;
        guids.reserve(pending.size());
        for (const Pending &record : pending)
            guids.push_back(record.entry->findStringProperty("guid").value_or(std::string_view()));
        std::vector<std::size_t> order(pending.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // std::sort is not stable, so the index breaks ties and keeps arrival order. With file A,
        // file B, file A at 0, 1, 2 the order becomes 0, 2, 1, giving next[0] = 2 and later[2] =
        // true.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (pending[a].type != pending[b].type)
                return pending[a].type < pending[b].type;
            const int byGuid = guids[a].compare(guids[b]);
            return byGuid != 0 ? byGuid < 0 : a < b;
        });
        for (std::size_t j = 1; j < order.size(); ++j) {
            const std::size_t before = order[j - 1], at = order[j];
            if (pending[before].type == pending[at].type && guids[before] == guids[at]) {
                next[before] = at;
                later[at] = true;
            }
        }
    }

    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (later[i])
            continue;
        const std::string guid = pending[i].entry->getGuid();
        const bool folder = pending[i].type == ItemType::Dir;
        const CacheSyncItem *match = findItemByGuid(pending[i].type, guid, index);
        if (match != nullptr) {
            LOG(INFO) << "Checking remote item " << guid;
            // The cached row's id makes the bulk update hit that row.
            pending[i].entry->setId(match->getId());
        } else {
            LOG(INFO) << "New remote item" << guid << ", add to cache";
        }
        std::size_t last = i;
        // Hands the id down the chain and frees each replaced record. For 0 -> 2 -> 5 with id 7 on
        // record 0, record 2 gets 7, then record 5 gets 7, and only 5 is stored. If a record has
        // no id, the next one is left as it came.
        for (std::size_t k = next[i]; k != kNone; k = next[k]) {
            if (pending[last].entry->hasProperty("id"))
                pending[k].entry->setId(pending[last].entry->getId());
            pending[last].entry.reset();
            last = k;
        }
        // The match found for the first record decides for the last one too, since they share type
        // and guid.
        EntryVector &list = match != nullptr ? (folder ? folderUpdates : fileUpdates)
                                             : (folder ? folderAdds : fileAdds);
        list.push_back(std::move(pending[last].entry));
    }
    pending = std::vector<Pending>();

    LOG(DEBUG) << "Number of folders to add to incoming cache: " << folderAdds.size();
    // Each outcome is kept in its own variable so that one failure does not stop the later writes.
    // What succeeded before a failure is not undone here.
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
