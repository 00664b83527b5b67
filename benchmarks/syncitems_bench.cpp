// Path-keyed item lists at the size of a large account: building a list from items in scan
// order (not sorted), the full match of every local item against the cache, and the selective-
// sync pass over as many folder changes. Each should grow as n log n: compare 10000 and 100000.
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/utils/SyncUtils.h"
#include "utils/Logging.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Sync;

namespace {

/// The selective-sync pass logs one line per disabled folder; the figures are about the lists.
const bool loggingOff = [] {
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    return true;
}();

/// n file paths below a root in a three-level tree, shuffled like a directory walk's output.
std::vector<std::string> makePaths(int count)
{
    std::vector<std::string> paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths.push_back("/home/user/Root/Photos " + std::to_string(i / 1000) + "/Album " +
                        std::to_string(i / 50) + "/IMG_" + std::to_string(100000 + i) + ".JPG");
    }
    std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
    return paths;
}

std::unique_ptr<LocalSyncItem> localItem(const std::string &path)
{
    auto item = std::make_unique<LocalSyncItem>(ItemType::File);
    item->setPath(path);
    item->setName(path.substr(path.rfind('/') + 1));
    item->setSize(123456);
    item->setModificationTime(1700000000);
    return item;
}

std::unique_ptr<CacheSyncItem> cacheItem(const std::string &path, int i)
{
    auto entry = std::make_unique<Nembrik::DVSyncItemInfo>();
    entry->setLocalItemPath(path);
    entry->setName(path.substr(path.rfind('/') + 1));
    entry->setGuid("guid-" + std::to_string(i));
    entry->setSize(123456);
    return std::make_unique<CacheSyncItem>(ItemType::File, std::move(entry));
}

void BM_BuildLocalList(benchmark::State &state)
{
    const std::vector<std::string> paths = makePaths(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SyncItemList<LocalSyncItem> list;
        for (const std::string &path : paths)
            list.add(localItem(path));
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildLocalList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// Every local item looked up in the cache list by path, both sides marked, then the unmatched
/// items of both lists collected; the lists are built outside the timing.
void BM_MatchLocalAgainstCache(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> paths = makePaths(count);
    SyncItemList<LocalSyncItem> local;
    SyncItemList<CacheSyncItem> cache;
    for (int i = 0; i < count; ++i) {
        // One local item in ten is new and one cache entry in ten is gone.
        if (i % 10 != 0)
            local.add(localItem(paths[i]));
        else
            local.add(localItem(paths[i] + ".new"));
        if (i % 10 != 1)
            cache.add(cacheItem(paths[i], i));
    }
    for (auto _ : state) {
        for (const auto &entry : local) {
            CacheSyncItem *cached = cache.get(entry.first);
            entry.second->setMatched(cached != nullptr);
            if (cached != nullptr)
                cached->setMatched(true);
        }
        benchmark::DoNotOptimize(local.getUnmatchedItems().size());
        benchmark::DoNotOptimize(cache.getUnmatchedItems().size());
        state.PauseTiming();
        for (const auto &entry : cache)
            entry.second->setMatched(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MatchLocalAgainstCache)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// Folder changes (none selected, none cached) with one cached folder disabled: every change
/// walks its ancestors in step 3.
void BM_SelectiveSyncFolders(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    SyncItemMultiList<ChangeSyncItem> changes;
    SyncItemList<CacheSyncItem> cache;
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        const std::string path = "/home/user/Root/A" + std::to_string(i / 1000) + "/B" +
            std::to_string(i / 50) + "/C" + std::to_string(i);
        entry->setLocalItemPath(path);
        entry->setGuid("folder-" + std::to_string(i));
        auto change = std::make_unique<ChangeSyncItem>(
            ItemType::Dir, std::make_unique<RemoteSyncItem>(ItemType::Dir, std::move(entry)),
            std::unique_ptr<CacheSyncItem>());
        change->setChangeKind({ChangeType::Created, ChangeLocation::Remote});
        changes.add(std::move(change));
    }
    auto disabled = std::make_unique<Nembrik::DVFolderItemInfo>();
    disabled->setLocalItemPath("/home/user/Root/A0");
    disabled->setGuid("disabled");
    disabled->setStatus(13);
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(disabled)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncUtils::getSelectiveSyncFoldersGuid(changes, cache, {}).size());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SelectiveSyncFolders)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
