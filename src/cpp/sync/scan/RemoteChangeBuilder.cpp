#include "sync/scan/RemoteChangeBuilder.h"

#include "sync/filters/ExcludedFilter.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/PathReconstruction.h"
#include "sync/items/SyncConstants.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <cstdlib>
#include <regex>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace Sync {

namespace {

using Nembrik::LogUtils;
using PathReconstruction::RemotePathResolver;

constexpr std::size_t kLoggedListLimit = 100;

/*
 * The name rules of the local scan's filters (folder and file name patterns; on Linux the
 * hidden-items rule is the same dot-name test), applied to server items so that both sides
 * leave the same items alone.
 */
class LocalNameRules
{
public:
    LocalNameRules()
        : m_folders(ItemType::Dir, Nembrik::SyncConstants::getExcludedFolderPatterns()),
          m_files(ItemType::File, Nembrik::SyncConstants::getExcludedFilePatterns())
    {
    }

    bool excludes(ItemType type, const std::string &name) const
    {
        return (type == ItemType::Dir ? m_folders : m_files).matchesName(name);
    }

private:
    ExcludedFilter m_folders;
    ExcludedFilter m_files;
};

const LocalNameRules &localNameRules()
{
    static const LocalNameRules rules;
    return rules;
}

std::string guidList(const std::vector<RemoteSyncItem *> &items)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < items.size() && i < kLoggedListLimit; ++i)
        out << (i ? ", " : "") << items[i]->getGuid();
    if (items.size() > kLoggedListLimit)
        out << ", ...";
    return out.str();
}

std::string guidNameList(const std::vector<RemoteSyncItem *> &items)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < items.size() && i < kLoggedListLimit; ++i)
        out << (i ? ", (" : "(") << items[i]->getGuid() << " : "
            << LogUtils::obfuscatePath(items[i]->getName()) << ")";
    if (items.size() > kLoggedListLimit)
        out << ", ...";
    return out.str();
}

/// The cache items under the guids that the server items carry, and no others: a pass with few
/// server changes indexes few of the cache's items.
GuidIndex indexNamedItems(const SyncItemMultiList<RemoteSyncItem> &serverItems,
                          const SyncItemList<CacheSyncItem> &cacheItems)
{
    std::unordered_set<std::string> guids;
    guids.reserve(serverItems.size());
    for (const auto &entry : serverItems) {
        if (!entry.second->getGuid().empty())
            guids.insert(entry.second->getGuid());
    }
    GuidIndex index;
    for (const auto &entry : cacheItems) {
        std::string guid = entry.second->getGuid();
        if (guids.count(guid) != 0)
            index.emplace(std::move(guid), entry.second.get());
    }
    return index;
}

} // namespace

struct RemoteChangeBuilder::Places
{
    Places(std::pmr::memory_resource *memory, const std::string &rootPath)
        : cachedFolders(memory), remoteFolders(memory),
          resolver(remoteFolders, cachedFolders, rootPath, memory)
    {
    }

    PathReconstruction::GuidMap cachedFolders;
    PathReconstruction::GuidMap remoteFolders;
    std::string rootGuid;
    RemotePathResolver resolver;   // over the two maps above
};

RemoteChangeBuilder::RemoteChangeBuilder(std::string rootPath, IncomingItemsStoreInterface *incomingStore)
    : m_rootPath(std::move(rootPath)), m_incomingStore(incomingStore),
      m_excludedFolders(m_scratch.resource())
{
}

SyncItemMultiList<ChangeSyncItem>
RemoteChangeBuilder::build(SyncItemMultiList<RemoteSyncItem> &serverItems,
                           const SyncItemList<CacheSyncItem> &cacheItems)
{
    // Nothing changed on the server: nothing to pair, so the cache is not indexed either.
    if (serverItems.empty())
        return {};
    if (!m_places)
        prepare(serverItems, cacheItems);
    const GuidIndex cacheByGuid = indexNamedItems(serverItems, cacheItems);
    RemotePathResolver &resolver = m_places->resolver;

    // A first pass makes a change of every server item.
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.reserve(serverItems.size());
    std::vector<RemoteSyncItem *> uncachedDeletions;
    std::vector<RemoteSyncItem *> pruned;
    std::vector<RemoteSyncItem *> withoutPath;
    std::vector<RemoteSyncItem *> refused;

    for (auto it = serverItems.begin(); it != serverItems.end();) {
        const auto current = it++;
        // An item that makes a change is taken out of the list; the object stays where it is.
        RemoteSyncItem &remote = *current->second;
        const auto take = [&serverItems, current] { return serverItems.take(current); };
        const CacheSyncItem *cached = findItemByGuid(remote.getType(), remote.getGuid(), cacheByGuid);

        if (isRootRecord(remote)) {
            LOG(INFO) << "Record of the root folder (GUID: " << remote.getGuid()
                      << ") is not a change";
            remote.setPath(m_rootPath);
            pruned.push_back(&remote);
            continue;
        }
        if (remote.isDeleted()) {
            if (cached != nullptr)
                changes.add(createItem(ChangeType::Deleted, take(), cached));
            else
                uncachedDeletions.push_back(&remote);
            continue;
        }
        if (remote.getName().empty()) {
            LOG(ERROR) << "Skipping item - name is empty. GUID: " << remote.getGuid();
            continue;
        }
        if (remote.getPath().empty()) {
            RemotePathResolver::Failure failure = RemotePathResolver::Failure::None;
            const std::string path = resolver.resolve(remote, &failure);
            // Unknown parents are the server's normal "outside the known tree"; anything
            // else is refused.
            if (failure != RemotePathResolver::Failure::None
                && failure != RemotePathResolver::Failure::UnknownParent) {
                refused.push_back(&remote);
                continue;
            }
            remote.setPath(path);
        }
        if (remote.getPath().empty()) {
            if (cached != nullptr) {
                // Moved on the server to a place outside the known tree: removed locally.
                remote.setDeleted(true);
                changes.add(createItem(ChangeType::Deleted, take(), cached));
            } else {
                withoutPath.push_back(&remote);
            }
            continue;
        }

        std::unique_ptr<ChangeSyncItem> change;
        if (cached == nullptr) {
            change = createItem(ChangeType::Created, take(), nullptr);
        } else if ((remote.getName() == cached->getName() || isStoredUnderLocalName(*cached))
                   && remote.getParentGuid() == cached->getParentGuid()
                   && cached->getServerLastUpdate() != 0
                   && std::llabs(remote.getServerLastUpdate() - cached->getServerLastUpdate()) <= 1
                   && isETagEqual(*cached, remote) && isSharingEqual(*cached, remote)) {
            pruned.push_back(&remote);
            continue;
        } else {
            change = createItem(ChangeType::Modified, take(), cached);
        }
        if (change && isExcludedByName(remote)) {
            LOG(INFO) << "Remote item " << LogUtils::obfuscatePath(remote.getPath())
                      << " filtered by name";
            change->setSelectiveSyncChange(true);
            change->setTargetStatus(Nembrik::EItemInfoStatus::Excluded);
        }
        changes.add(std::move(change));
    }

    if (!uncachedDeletions.empty()) {
        LOG(INFO) << "Ignore delete of " << uncachedDeletions.size() << " items: ["
                  << guidList(uncachedDeletions) << "] because they not found in cache";
        if (m_incomingStore != nullptr)
            m_incomingStore->removeItems(uncachedDeletions);
    }
    if (!pruned.empty()) {
        LOG(INFO) << "Pruning " << pruned.size() << " items: [" << guidList(pruned)
                  << "] because last server update is equal";
        if (m_incomingStore != nullptr)
            m_incomingStore->removeItems(pruned);
    }
    if (!withoutPath.empty()) {
        LOG(INFO) << "Skipping " << withoutPath.size()
                  << " items - local path cannot be reconstructed. [" << guidNameList(withoutPath)
                  << "]";
        if (m_incomingStore != nullptr)
            m_incomingStore->removeItems(withoutPath);
    }
    if (!refused.empty()) {
        // Kept in the remote-changes cache: a later server change may make them placeable.
        LOG(ERROR) << "Sync::RemoteChangeBuilder::build: refusing " << refused.size()
                   << " server items with an unsafe name, a looping parent chain or an overlong path, no local "
                      "change made: ["
                   << guidNameList(refused) << "]";
    }
    return changes;
}

RemoteChangeBuilder::Placement::Placement(RemoteChangeBuilder &builder,
                                          const SyncItemList<CacheSyncItem> &cacheItems)
    : m_builder(builder), m_cacheItems(cacheItems)
{
}

void RemoteChangeBuilder::Placement::placeFolders(const SyncItemMultiList<RemoteSyncItem> &items)
{
    m_builder.prepare(items, m_cacheItems);
}

void RemoteChangeBuilder::Placement::placeFile(RemoteSyncItem &file)
{
    m_builder.placeFile(file);
}

RemoteChangeBuilder::~RemoteChangeBuilder() = default;

void RemoteChangeBuilder::prepare(const SyncItemMultiList<RemoteSyncItem> &serverItems,
                                  const SyncItemList<CacheSyncItem> &cacheItems)
{
    m_places = std::make_unique<Places>(m_scratch.resource(), m_rootPath);
    for (const auto &entry : cacheItems) {
        CacheSyncItem *item = entry.second.get();
        if (item->isFolder() && !item->getGuid().empty())
            m_places->cachedFolders.emplace(item->getGuid(), item);
        if (item->isMagicFolder())
            m_places->rootGuid = item->getGuid();
    }
    // Deletion placeholders carry no name or parent: they never stand for a folder's place.
    for (const auto &entry : serverItems) {
        RemoteSyncItem *item = entry.second.get();
        if (item->isFolder() && !item->isDeleted() && !item->getGuid().empty()
            && !(isRootRecord(*item) && !item->isMagicFolder()))
            m_places->remoteFolders.emplace(item->getGuid(), item);
    }
}

bool RemoteChangeBuilder::isRootRecord(const RemoteSyncItem &item) const
{
    // Once cached, the root folder is the root whatever the server sends for it again: a record
    // of its own (a new update time, another root-type record) or its guid on a plain folder
    // record. Such a record is never a change and never a place: items below it are placed at
    // the root. Before, its record is the Created change that puts it in the cache.
    const std::string &rootGuid = m_places->rootGuid;
    return !rootGuid.empty() && item.isFolder()
           && (item.isMagicFolder() || item.getGuid() == rootGuid);
}

void RemoteChangeBuilder::placeFile(RemoteSyncItem &file)
{
    // What build would place; the rest (and a file that cannot be placed) it meets as it is.
    if (!m_places || file.isDeleted() || file.getName().empty() || !file.getPath().empty())
        return;
    RemotePathResolver::Failure failure = RemotePathResolver::Failure::None;
    const std::string path = m_places->resolver.resolve(file, &failure);
    if (failure == RemotePathResolver::Failure::None)
        file.setPath(path);
}

std::unique_ptr<ChangeSyncItem> RemoteChangeBuilder::createItem(ChangeType type,
                                                                std::unique_ptr<RemoteSyncItem> remoteItem,
                                                                const CacheSyncItem *cacheItem) const
{
    if (remoteItem == nullptr) {
        LOG(ERROR) << "Sync::RemoteChangeBuilder::createItem: cannot create change item: remote "
                      "item is null";
        return nullptr;
    }
    const ItemType itemType = cacheItem != nullptr ? cacheItem->getType() : remoteItem->getType();
    std::unique_ptr<CacheSyncItem> cache = cacheItem != nullptr ? cacheItem->clone() : nullptr;
    if (type == ChangeType::Deleted && cache)
        remoteItem->setName(cache->getName());
    auto change = std::make_unique<ChangeSyncItem>(itemType, std::move(remoteItem), std::move(cache));
    change->setChangeKind(ChangeKind{type, ChangeLocation::Remote});
    change->followRemoteParentGuid();
    return change;
}

bool RemoteChangeBuilder::isSharingEqual(const CacheSyncItem &cacheItem,
                                         const RemoteSyncItem &remoteItem) const
{
    const Nembrik::DVFolderItemInfo *cached = cacheItem.getFolderItemInfo();
    const Nembrik::DVFolderItemInfo *remote = remoteItem.getFolderItemInfo();
    if (cached == nullptr || remote == nullptr)
        return true;
    return cached->getShareType() == remote->getShareType()
           && cached->getAccess() == remote->getAccess();
}

bool RemoteChangeBuilder::isStoredUnderLocalName(const CacheSyncItem &cacheItem)
{
    // A download that found its path taken stored the file under a clash-free name: the name
    // differs from the server's until this device's next pass renames the server item, and
    // that difference is no change of the server's.
    return cacheItem.getType() == ItemType::File
        && cacheItem.getStatus() == static_cast<int32_t>(Nembrik::EItemInfoStatus::WrittenLocally);
}

bool RemoteChangeBuilder::isETagEqual(const CacheSyncItem &cacheItem,
                                      const RemoteSyncItem &remoteItem) const
{
    if (remoteItem.isFolder())
        return true;
    const Nembrik::DVSyncItemInfo *cached = cacheItem.getSyncItemInfo();
    const Nembrik::DVSyncItemInfo *remote = remoteItem.getSyncItemInfo();
    if (cached != nullptr && remote != nullptr
        && cached->getRemoteItemEtag() != remote->getRemoteItemEtag()) {
        LOG(INFO) << "ETags for item: " << cacheItem.getGuid() << " is different";
        return false;
    }
    return true;
}

bool RemoteChangeBuilder::isExcludedByName(const RemoteSyncItem &item) const
{
    if (item.isMagicFolder())
        return false;
    const LocalNameRules &rules = localNameRules();
    if (rules.excludes(item.getType(), item.getName()))
        return true;
    // The folders between the root and the item.
    const std::string path = item.getPath();
    if (path.size() <= m_rootPath.size() + 1 || path.compare(0, m_rootPath.size(), m_rootPath) != 0
        || path[m_rootPath.size()] != '/')
        return false;
    const std::size_t slash = path.rfind('/');
    return slash > m_rootPath.size() && isExcludedFolder(path.substr(0, slash));
}

bool RemoteChangeBuilder::isExcludedFolder(const std::string &folder) const
{
    return m_excludedFolders.isMarked(folder, m_rootPath.size() + 1, [](const std::string &name) {
        return localNameRules().excludes(ItemType::Dir, name);
    });
}

} // namespace Sync
