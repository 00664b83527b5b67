// Path reconstruction and the remote change builder over hostile server records: any names
// (empty, ".", "..", with "/" or NUL), guids that collide, parents that loop or are missing,
// several root records, deleted placeholders. Every path the builder sets or a change carries
// stays inside the root folder: the root itself, or the root, "/" and safe names.

#include "FuzzSupport.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/scan/PathReconstruction.h"
#include "sync/scan/RemoteChangeBuilder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Sync;

namespace {

const std::string kRoot = "/home/u/Box";

bool insideRoot(const std::string &path)
{
    if (path == kRoot)
        return true;
    if (path.compare(0, kRoot.size() + 1, kRoot + "/") != 0)
        return false;
    std::size_t start = kRoot.size() + 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!PathReconstruction::isSafeName(name))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

/// Empty paths mean "not placed"; anything else must lie inside the root.
void checkPath(const std::string &path)
{
    if (!path.empty() && !insideRoot(path)) {
        std::fprintf(stderr, "path outside the root: \"%s\"\n", path.c_str());
        FUZZ_CHECK(insideRoot(path));
    }
}

class NoStore : public IncomingItemsStoreInterface
{
public:
    bool clear() override { return true; }
    bool removeItem(const RemoteSyncItem &) override { return true; }
    bool removeItems(const std::vector<RemoteSyncItem *> &) override { return true; }
    bool updateItems(SyncItemMultiList<RemoteSyncItem> &&) override { return true; }
    SyncItemMultiList<RemoteSyncItem> getItems() override { return {}; }
    bool removeFoldersByIds(const std::vector<unsigned int> &) override { return true; }
    bool removeFilesByIds(const std::vector<unsigned int> &) override { return true; }
};

const char *const kGuids[] = {"root", "A", "B", "C", "D", "E", "F", "", "root2"};

std::string guid(FuzzedDataProvider &in)
{
    return kGuids[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kGuids) - 1)];
}

std::string name(FuzzedDataProvider &in)
{
    static const char *const kNames[] = {"a", "..", ".", "", "a/b", "../..", "/etc", "root", "x\\y", ".hidden"};
    if (in.ConsumeBool())
        return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    return in.ConsumeRandomLengthString(16);
}

std::unique_ptr<Nembrik::DVSyncableItem> record(FuzzedDataProvider &in, ItemType &type)
{
    const int kind = in.ConsumeIntegralInRange(0, 2); // 0 folder, 1 file, 2 root folder
    std::unique_ptr<Nembrik::DVSyncableItem> entry;
    if (kind == 1) {
        type = ItemType::File;
        auto file = std::make_unique<Nembrik::DVSyncItemInfo>();
        file->setRemoteItemEtag(in.ConsumeBool() ? "e1" : "e2");
        entry = std::move(file);
    } else {
        type = ItemType::Dir;
        auto folder = std::make_unique<Nembrik::DVFolderItemInfo>();
        folder->setType(kind == 2 ? 1 : 0);
        entry = std::move(folder);
    }
    entry->setGuid(guid(in));
    entry->setName(name(in));
    entry->setParentGuid(guid(in));
    entry->setServerLastUpdate(in.ConsumeIntegralInRange<int64_t>(0, 3));
    return entry;
}

/// One record of the input: a server record, a cache row or a deletion placeholder.
struct Record
{
    int where = 0; // 0 server, 1 cache, 2 deleted placeholder
    ItemType type = ItemType::File;
    std::string guid;
    std::unique_ptr<Nembrik::DVSyncableItem> entry; // none for a placeholder
};

std::vector<Record> readRecords(FuzzedDataProvider &in)
{
    std::vector<Record> records;
    for (int i = 0; i < 24 && in.remaining_bytes() > 0; ++i) {
        Record r;
        r.where = in.ConsumeIntegralInRange(0, 2);
        if (r.where == 2) {
            r.type = in.ConsumeBool() ? ItemType::Dir : ItemType::File;
            r.guid = guid(in);
            records.push_back(std::move(r));
            continue;
        }
        r.entry = record(in, r.type);
        r.guid = r.entry->getGuid();
        if (r.where == 1) {
            // The cache is the client's own: its rows lie inside the root under their own names,
            // and only the root folder's row is of the root kind.
            if (auto *folder = dynamic_cast<Nembrik::DVFolderItemInfo *>(r.entry.get()))
                folder->setType(0);
            if (!PathReconstruction::isSafeName(r.entry->getName()))
                r.entry->setName("c" + std::to_string(i));
        }
        records.push_back(std::move(r));
    }
    return records;
}

/// The server records as the remote-changes store hands them to a pass: none without a guid,
/// one per kind and guid (a later record takes the place of an earlier one), cache rows as they
/// are. Null when that is the input itself.
std::unique_ptr<std::vector<Record>> asTheStoreKeepsThem(const std::vector<Record> &records)
{
    std::vector<Record> kept;
    std::map<std::pair<ItemType, std::string>, std::size_t> slot;
    bool changed = false;
    for (const Record &r : records) {
        Record copy{r.where, r.type, r.guid, r.entry ? std::unique_ptr<Nembrik::DVSyncableItem>(r.entry->clone()) : nullptr};
        if (r.where == 1) {
            kept.push_back(std::move(copy));
            continue;
        }
        if (r.guid.empty()) {
            changed = true;
            continue;
        }
        const auto [at, added] = slot.emplace(std::make_pair(r.type, r.guid), kept.size());
        if (added) {
            kept.push_back(std::move(copy));
        } else {
            kept[at->second] = std::move(copy);
            changed = true;
        }
    }
    return changed ? std::make_unique<std::vector<Record>>(std::move(kept)) : nullptr;
}

/*
 * Builds the remote changes of the records against their cache, as a pass does, and checks
 * that every path stays inside the root, the paths rebuilt below folders the server moved too.
 */
void buildAndCheck(const std::vector<Record> &records)
{
    SyncItemList<CacheSyncItem> cache;
    {
        auto root = std::make_unique<Nembrik::DVFolderItemInfo>();
        root->setType(1);
        root->setGuid("root");
        root->setName("root");
        auto item = std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(root));
        item->setPath(kRoot);
        cache.add(std::move(item));
    }
    SyncItemMultiList<RemoteSyncItem> server;
    for (const Record &r : records) {
        if (r.where == 2) {
            auto placeholder = std::make_unique<RemoteSyncItem>(r.type, r.guid);
            placeholder->setDeleted(true);
            server.add("", std::move(placeholder));
            continue;
        }
        std::unique_ptr<Nembrik::DVSyncableItem> entry(r.entry->clone());
        if (r.where == 0) {
            server.add("", std::make_unique<RemoteSyncItem>(r.type, std::move(entry)));
            continue;
        }
        const std::string path = kRoot + "/" + entry->getName();
        auto item = std::make_unique<CacheSyncItem>(r.type, std::move(entry));
        item->setPath(path);
        cache.add(std::move(item));
    }

    // The resolver alone, over the same records.
    PathReconstruction::GuidMap primary, secondary;
    for (RemoteSyncItem *item : server.getAllItems())
        if (item->isFolder() && !item->isDeleted())
            primary[std::pmr::string(item->getGuid())] = item;
    for (CacheSyncItem *item : cache.getAllItems())
        if (item->isFolder())
            secondary[std::pmr::string(item->getGuid())] = item;
    PathReconstruction::RemotePathResolver resolver(primary, secondary, kRoot);
    for (RemoteSyncItem *item : server.getAllItems())
        if (!item->isDeleted())
            checkPath(resolver.resolve(*item));

    NoStore store;
    RemoteChangeBuilder builder(kRoot, &store);
    SyncItemMultiList<ChangeSyncItem> changes = builder.build(server, cache);
    for (RemoteSyncItem *item : server.getAllItems())
        checkPath(item->getPath());
    for (ChangeSyncItem *change : changes.getAllItems()) {
        checkPath(change->getPath());
        if (change->getRemoteItem() != nullptr)
            checkPath(change->getRemoteItem()->getPath());
    }

    // The paths rebuilt below folders the server moved, as the reconciliation does.
    std::vector<ChangeSyncItem *> moved;
    for (ChangeSyncItem *change : changes.getAllItems())
        if (change->isFolder() && change->getChangeType() == ChangeType::Modified && SyncItemUtils::isRemotelyMoved(*change))
            moved.push_back(change);
    // Records that repeat a folder's guid with other parents can close a loop through the moved
    // folders: the rebuild refuses what would then leave the root.
    if (!moved.empty()) {
        SyncItemMultiList<ChangeSyncItem> local;
        PathReconstruction::rebuildPathesForChangeItems({}, moved, local, changes, cache, kRoot);
        for (ChangeSyncItem *change : changes.getAllItems())
            checkPath(change->getPath());
    }
}

} // namespace

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::vector<Record> records = readRecords(in);
    // The records as they come (a hostile reply), then as a pass gets them through the store.
    const std::unique_ptr<std::vector<Record>> stored = asTheStoreKeepsThem(records);
    buildAndCheck(records);
    if (stored)
        buildAndCheck(*stored);
    return 0;
}
