// Local paths of deep server folder chains: the remote change builder over chains of nested
// folders (each with one file at the bottom), first as new items, then against a cache that
// knows every folder; and the reconciler's test of every path of a chain for a folder with an
// invalid name. Time per item should grow no more than linearly with its depth (the length of
// its path).
// Run: build/bench/pathreconstruction_bench
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "sync/scan/RemoteChangeBuilder.h"
#include "utils/Logging.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

using namespace Sync;

namespace {

const std::string kRoot = "/sync/Box";

void quietLog()
{
    static QTemporaryDir dir;
    static const bool once = [] {
        configureLogging(dir.path().toStdString() + "/bench.log");
        setLogDebugEnabled(false);
        return true;
    }();
    (void)once;
}

template <class Entry>
std::unique_ptr<Entry> entry(const std::string &guid, const std::string &parent, const std::string &name)
{
    auto e = std::make_unique<Entry>();
    e->setGuid(guid);
    e->setParentGuid(parent);
    e->setName(name);
    e->setServerLastUpdate(1700000000);
    return e;
}

/// chains of depth nested folders below the root, one file in each deepest folder; the folders
/// are listed deepest first, the order in which nothing is known yet when it is reached.
SyncItemMultiList<RemoteSyncItem> serverChains(int chains, int depth)
{
    SyncItemMultiList<RemoteSyncItem> items;
    auto root = entry<Nembrik::DVFolderItemInfo>("root", "", "Box");
    root->setType(1);
    items.add(std::make_unique<RemoteSyncItem>(ItemType::Dir, std::move(root)));
    for (int c = 0; c < chains; ++c) {
        const std::string prefix = "c" + std::to_string(c) + "-";
        items.add(std::make_unique<RemoteSyncItem>(
            ItemType::File, entry<Nembrik::DVSyncItemInfo>(prefix + "file", prefix + std::to_string(depth - 1), "f")));
        for (int d = depth - 1; d >= 0; --d) {
            const std::string parent = d == 0 ? "root" : prefix + std::to_string(d - 1);
            items.add(std::make_unique<RemoteSyncItem>(
                ItemType::Dir, entry<Nembrik::DVFolderItemInfo>(prefix + std::to_string(d), parent, d == 0 ? prefix : "a")));
        }
    }
    return items;
}

/// The cache after those chains were synced: every folder with its path.
SyncItemList<CacheSyncItem> cachedChains(int chains, int depth)
{
    SyncItemList<CacheSyncItem> cache;
    auto root = entry<Nembrik::DVFolderItemInfo>("root", "", "Box");
    root->setType(1);
    root->setLocalItemPath(kRoot);
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(root)));
    for (int c = 0; c < chains; ++c) {
        const std::string prefix = "c" + std::to_string(c) + "-";
        std::string path = kRoot;
        for (int d = 0; d < depth; ++d) {
            const std::string name = d == 0 ? prefix : "a";
            path += "/" + name;
            const std::string parent = d == 0 ? "root" : prefix + std::to_string(d - 1);
            auto folder = entry<Nembrik::DVFolderItemInfo>(prefix + std::to_string(d), parent, name);
            folder->setLocalItemPath(path);
            cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(folder)));
        }
    }
    return cache;
}

/// Builds the changes of 4 chains of range(0) folders; range(1) 1: the cache knows them.
void Chains(benchmark::State &state)
{
    quietLog();
    const int depth = static_cast<int>(state.range(0));
    const SyncItemList<CacheSyncItem> cache = state.range(1) ? cachedChains(4, depth) : cachedChains(0, 0);
    for (auto _ : state) {
        state.PauseTiming();
        SyncItemMultiList<RemoteSyncItem> items = serverChains(4, depth);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RemoteChangeBuilder(kRoot, nullptr).build(items, cache));
    }
    state.SetItemsProcessed(state.iterations() * 4 * (depth + 1));
}
BENCHMARK(Chains)
    ->ArgNames({"depth", "cached"})
    ->ArgsProduct({{500, 1000, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

/// The invalid-name test of the folders above each item of one chain of range(0) folders.
void InvalidFolderTest(benchmark::State &state)
{
    const int depth = static_cast<int>(state.range(0));
    std::vector<std::string> paths;
    std::string path = kRoot;
    for (int d = 0; d < depth; ++d)
        paths.push_back(path += "/a");
    for (auto _ : state) {
        const InvalidCharsFilter filter("[\\\\/:*?\"<>|]", kRoot);   // one per pass
        for (const std::string &item : paths)
            benchmark::DoNotOptimize(filter.isInInvalidFolder(item));
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(InvalidFolderTest)->ArgName("depth")->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
