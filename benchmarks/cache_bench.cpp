// The cache as a sync pass sees it: loading 100,000 cached items once (FsStoreHelper::getCacheItems
// over the decorated stores), and re-pathing a moved folder with 10,000 children in one statement
// per table.
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/store/FsStoreHelper.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

const std::string Root = "/home/u/Sync/";

struct Cache
{
    QTemporaryDir dir;
    std::unique_ptr<FileSystemStore> store;

    explicit Cache(int files, int folders, const std::string &folderPath)
    {
        const auto db = [this](const char *table) { return dir.filePath(table).toStdString() + ".db"; };
        store = std::make_unique<FileSystemStore>(
            std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
                std::make_unique<DVFolderItemsStore>("folder_items", db("folder_items")), Root),
            std::make_unique<DVItemsStoreLocalPathDecorator>(
                std::make_unique<DVItemsStore>("media_items", db("media_items")), Root));
        std::vector<std::unique_ptr<DVStoreEntry>> owned;
        std::vector<DVStoreEntry *> entries;
        for (int i = 0; i < folders; ++i) {
            auto folder = std::make_unique<DVFolderItemInfo>();
            folder->setGuid("d" + std::to_string(i));
            folder->setLocalItemPath(folderPath + "/" + std::to_string(i));
            folder->setStatus(EItemInfoStatus::Synced);
            entries.push_back(folder.get());
            owned.push_back(std::move(folder));
        }
        store->addFolders(entries);
        entries.clear();
        for (int i = 0; i < files; ++i) {
            auto item = std::make_unique<DVSyncItemInfo>();
            const std::string name = "file" + std::to_string(i) + ".jpg";
            item->setGuid("f" + std::to_string(i));
            item->setName(name);
            item->setSize(100000 + i);
            item->setCreationDate(1700000000000LL + i);
            item->setModificationDate(1700000000000LL + i);
            item->setStatus(EItemInfoStatus::Synced);
            item->setParentGuid("d" + std::to_string(i % (folders ? folders : 1)));
            item->setRemoteItemEtag("etag" + std::to_string(i));
            item->setChecksum("0123456789abcdef0123456789abcdef");
            item->setValidationStatus(1);
            item->setLocalItemPath(folderPath + "/" + std::to_string(i % (folders ? folders : 1)) + "/" + name);
            entries.push_back(item.get());
            owned.push_back(std::move(item));
        }
        store->addItems(entries);
    }
};

void BM_LoadCacheItems(benchmark::State &state)
{
    const int files = static_cast<int>(state.range(0));
    Cache cache(files - files / 100, files / 100, Root + "Photos");
    for (auto _ : state) {
        Sync::SyncItemList<Sync::CacheSyncItem> items = Sync::FsStoreHelper(cache.store.get()).getCacheItems();
        benchmark::DoNotOptimize(items.size());
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_LoadCacheItems)->Arg(100000)->Unit(benchmark::kMillisecond);

// A folder of 10,000 children (files and sub-folders) moved there and back in a cache that also
// holds 90,000 other items.
void BM_MoveFolderChildren(benchmark::State &state)
{
    const int children = static_cast<int>(state.range(0));
    Cache cache(children - children / 100, children / 100, Root + "A");
    std::vector<std::unique_ptr<DVStoreEntry>> owned;
    std::vector<DVStoreEntry *> entries;
    for (int i = 0; i < 90000; ++i) {
        auto item = std::make_unique<DVSyncItemInfo>();
        item->setGuid("o" + std::to_string(i));
        item->setLocalItemPath(Root + "Other/" + std::to_string(i));
        entries.push_back(item.get());
        owned.push_back(std::move(item));
    }
    cache.store->addItems(entries);
    Sync::FsStoreHelper helper(cache.store.get());
    bool forward = true;
    for (auto _ : state) {
        const bool ok = forward ? helper.updateChildrenWithParentPath(Root + "A", Root + "Z")
                                : helper.updateChildrenWithParentPath(Root + "Z", Root + "A");
        if (!ok)
            state.SkipWithError("move failed");
        forward = !forward;
    }
    state.SetItemsProcessed(state.iterations() * children);
}
BENCHMARK(BM_MoveFolderChildren)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
